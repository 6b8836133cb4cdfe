// The status line's text: sizes, percentages, time left, totals that are
// unknown or passed, and what is left off when the terminal is narrow.
#include "failure/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::uint64_t MAX = UINT64_MAX;

struct status_case {
    std::uint64_t done;
    std::uint64_t total;
    bool known;
    std::uint64_t elapsed_ms;
    std::size_t width;
    const char* text;
};

TEST(StatusText, SaysHowFarTheRunHasComeInTheRoomItHas) {
    const status_case cases[] = {
        // 35,000 bytes a millisecond: 600 MB to go take 17.2 s, shown as 18.
        {420000000, 1020000000, true, 12000, 60, "zorbek: 41% of 1.02 GB, 18 s left"},
        {420000000, 1020000000, true, 12000, 33, "zorbek: 41% of 1.02 GB, 18 s left"},
        // Narrower: the time goes first, then the total, then everything.
        {420000000, 1020000000, true, 12000, 32, "zorbek: 41% of 1.02 GB"},
        {420000000, 1020000000, true, 12000, 11, "zorbek: 41%"},
        {420000000, 1020000000, true, 12000, 10, ""},
        // From 100 s on, minutes, rounded up: 180 s.
        {1000000, 10000000, true, 20000, 60, "zorbek: 10% of 10.0 MB, 3 min left"},
        // A millisecond exactly: still 1 s.
        {1000, 2000, true, 1, 60, "zorbek: 50% of 2.00 KB, 1 s left"},
        // Nothing done yet, or less than a byte a millisecond: no guess.
        {0, 1000000, true, 5000, 60, "zorbek: 0% of 1.00 MB"},
        {500, 1000000, true, 1000, 60, "zorbek: 0% of 1.00 MB"},
        {500, 1000000, true, 0, 60, "zorbek: 0% of 1.00 MB"},
        // A total that is only a hint, reached or passed: 100% and no time.
        {1000000, 1000000, true, 5000, 60, "zorbek: 100% of 1.00 MB"},
        {1500000, 1000000, true, 5000, 60, "zorbek: 100% of 1.00 MB"},
        {7, 0, true, 5000, 60, "zorbek: 100% of 0 B"},
        // Totals too large to multiply by 100.
        {MAX / 4, MAX, true, 1000, 60, "zorbek: 25% of 18.4 EB, 3 s left"},
        // No total: the bytes so far, in three digits, cut rather than rounded.
        {5242880, 0, false, 3000, 60, "zorbek: 5.24 MB so far"},
        {5242880, 0, false, 3000, 15, "zorbek: 5.24 MB"},
        {5242880, 0, false, 3000, 14, ""},
        {999, 0, false, 3000, 60, "zorbek: 999 B so far"},
        {1000, 0, false, 3000, 60, "zorbek: 1.00 KB so far"},
        {99999, 0, false, 3000, 60, "zorbek: 99.9 KB so far"},
        {102345678, 0, false, 3000, 60, "zorbek: 102 MB so far"},
        {MAX, 0, false, 3000, 60, "zorbek: 18.4 EB so far"},
    };
    for (const status_case& c : cases) {
        char text[progress::STATUS_ROOM];
        const std::size_t n = progress::format_status(text, c.width, c.done, c.total, c.known, c.elapsed_ms);
        EXPECT_EQ(std::string(text, n), c.text) << c.done << " of " << c.total << " in " << c.width;
    }
}

} // namespace
