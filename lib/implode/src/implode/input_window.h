// The compressor's input: the bytes read so far that a copy may still reach
// or start from, in one buffer, and the position numbers that name them.
//
// The input is read in blocks of 4096 bytes (whatever counts the callback
// gives, so the output does not depend on them) to the end of the buffer;
// when a block would not fit, everything older than the last MAX_DISTANCE
// bytes before the next position to code is dropped from the front. 16 zero
// bytes always follow the data: the word compares of the match finder may
// look there.
#ifndef IMPLODE_IMPLODE_INPUT_WINDOW_H
#define IMPLODE_IMPLODE_INPUT_WINDOW_H

#include "common/sizes.h"
#include "common/tables.h"
#include "implode/implode.h"
#include "implode/match_finder.h"
#include "implode/tuning.h"

#include <cstdint>
#include <cstring>

namespace implode::detail {

// The history a copy may reach, a block to parse and the bytes its copies
// reach ahead, twice over, and the next block read.
inline constexpr unsigned BUF_SIZE = MAX_DISTANCE + CHUNK + 2 * MAX_MATCH + IO_BLOCK;

struct input_window {
    context_read_fn read;
    void* context;            // handed to the callback
    bool eof;                 // the callback has returned 0
    std::uint32_t base;       // position of buf[0]
    std::uint32_t end;        // position just past the last byte read
    std::uint32_t pos;        // next position to code
    std::uint32_t rebase_at;  // base at which positions are renumbered
    std::uint8_t buf[BUF_SIZE + 16];
};

[[gnu::always_inline]] inline const std::uint8_t* at(const input_window& in, std::uint32_t p) {
    return in.buf + (p - in.base);
}

// Reads one block of up to 4096 bytes to the end of the buffer; asks again for
// the rest after a short count, and stops for good after a count of 0.
static void read_block(input_window& in) {
    std::uint8_t* dst = in.buf + (in.end - in.base);
    unsigned got = 0;
    while (got < IO_BLOCK) {
        const std::size_t n = in.read(in.context, dst + got, IO_BLOCK - got);
        if (n == 0) {
            in.eof = true;
            break;
        }
        got += n < IO_BLOCK - got ? static_cast<unsigned>(n) : IO_BLOCK - got;
    }
    in.end += got;
    std::memset(in.buf + (in.end - in.base), 0, 16); // word compares may look past the end
}

// Makes every position number smaller, keeping all distances, long before the
// 32-bit numbers could wrap; returns the amount subtracted. The shift is a
// whole multiple of ORIGIN, which the match finder's tables need.
static std::uint32_t rebase(input_window& in, match_finder& mf) {
    const std::uint32_t shift = (in.base - ORIGIN) & ~(ORIGIN - 1);
    mf_rebase(mf, shift);
    in.base -= shift;
    in.end -= shift;
    in.pos -= shift;
    return shift;
}

// Makes the input up to `upto` (or to its end) present in the buffer, keeping
// the last MAX_DISTANCE bytes before pos. `upto` is renumbered with the
// positions.
static void fill(input_window& in, match_finder& mf, std::uint32_t upto) {
    while (!in.eof && in.end < upto) {
        if (in.end - in.base + IO_BLOCK > BUF_SIZE) {
            const std::uint32_t keep_from = in.pos - MAX_DISTANCE > in.base ? in.pos - MAX_DISTANCE : in.base;
            std::memmove(in.buf, in.buf + (keep_from - in.base), in.end - keep_from);
            in.base = keep_from;
            if (in.base >= in.rebase_at)
                upto -= rebase(in, mf);
        }
        read_block(in);
    }
}

} // namespace implode::detail

#endif
