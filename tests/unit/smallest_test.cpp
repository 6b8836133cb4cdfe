// The smallest coder: the shortest stream there is for an input of one
// segment or less, and across segment boundaries a stream no longer than the
// standard coder's and within a few bytes per boundary of the shortest; the
// standard coder's contract (results, reads, writes, independence of the
// work area and of the read sizes); and the bound of the one-shot form.
#include "implode/implode.h"

#include "datagen.h"
#include "library_calls.h"
#include "optimal_size.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using implode::result;
constexpr std::size_t SEGMENT = implode::IMPLODE_SEGMENT_SIZE;

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

test::coded smallest(const bytes& in, unsigned mode, unsigned dict, const test::split& pattern = {},
                     const test::work_options& w = {}) {
    return test::implode_bytes(in, mode, dict, pattern, w, implode::coder::smallest);
}

// Copies of every length class, near and far: a repeat of the last 600
// bytes, then of one 3000 bytes back, then short echoes.
bytes echoes(std::size_t size, std::uint64_t seed) {
    test::rng r(seed);
    bytes out = test::datagen(700, test::data_kind::text, seed);
    while (out.size() < size) {
        const unsigned distance = 1 + r.below(out.size() < 4096 ? static_cast<unsigned>(out.size()) : 4096);
        for (unsigned n = 2 + r.below(r.below(4) == 0 ? 520 : 12); n > 0 && out.size() < size; --n)
            out.push_back(out[out.size() - distance]);
        if (r.below(3) == 0)
            out.push_back(static_cast<std::uint8_t>(r.next()));
    }
    return out;
}

TEST(Smallest, AtMostOneSegmentGivesTheShortestStream) {
    const struct {
        const char* name;
        bytes data;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"ABABAB", {'A', 'B', 'A', 'B', 'A', 'B'}},
        {"random 3000", test::datagen(3000, test::data_kind::random, 1)},
        {"zeros 20000", test::datagen(20000, test::data_kind::zeros)},
        {"runs 60000", test::datagen(60000, test::data_kind::runs, 2)},
        {"text 40000", test::datagen(40000, test::data_kind::text, 3)},
        {"echoes 50000", echoes(50000, 4)},
        {"mixed, a segment", test::datagen(SEGMENT, test::data_kind::mixed, 5)},
    };
    const struct {
        unsigned mode, dict;
    } settings[] = {{implode::LITERALS_BINARY, 4096}, {implode::LITERALS_ASCII, 4096},
                    {implode::LITERALS_BINARY, 1024}, {implode::LITERALS_ASCII, 2048}};
    for (const auto& in : inputs) {
        for (const auto& set : settings) {
            SCOPED_TRACE(testing::Message() << in.name << ", mode " << set.mode << ", dictionary " << set.dict);
            const test::coded c = smallest(in.data, set.mode, set.dict);
            ASSERT_EQ(c.status, result::ok);
            EXPECT_EQ(c.bytes.size(),
                      test::optimal_stream_bytes(in.data.data(), in.data.size(), set.mode, set.dict));
            EXPECT_EQ(c.bytes[0], set.mode);
            const test::coded back = test::explode_bytes(c.bytes);
            EXPECT_EQ(back.status, result::ok);
            EXPECT_TRUE(test::same_bytes(in.data, back.bytes));
        }
    }
}

// Tokens end at every segment boundary. Splitting the one token of the
// shortest stream that crosses a boundary costs at most a literal or a copy
// more (6 bytes in binary mode), and the standard coder, which breaks its
// tokens there too, is never shorter.
TEST(Smallest, AcrossSegmentsNoLongerThanTheStandardCoder) {
    const struct {
        const char* name;
        bytes data;
    } inputs[] = {
        {"echoes, three segments and some", echoes(3 * SEGMENT + 1234, 6)},
        {"zeros, two segments and one", test::datagen(2 * SEGMENT + 1, test::data_kind::zeros)},
        {"all kinds", concat({test::datagen(SEGMENT - 100, test::data_kind::text, 7),
                              test::datagen(300000, test::data_kind::runs, 8),
                              test::datagen(200000, test::data_kind::mixed, 9)})},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        const test::coded c = smallest(in.data, implode::LITERALS_BINARY, 4096);
        ASSERT_EQ(c.status, result::ok);
        const test::coded back = test::explode_bytes(c.bytes);
        EXPECT_EQ(back.status, result::ok);
        EXPECT_TRUE(test::same_bytes(in.data, back.bytes));
        const std::size_t boundaries = (in.data.size() - 1) / SEGMENT;
        const std::uint64_t optimum =
            test::optimal_stream_bytes(in.data.data(), in.data.size(), implode::LITERALS_BINARY, 4096);
        EXPECT_GE(c.bytes.size(), optimum);
        EXPECT_LE(c.bytes.size(), optimum + 6 * boundaries + 1);
        EXPECT_LE(c.bytes.size(), test::implode_bytes(in.data, implode::LITERALS_BINARY, 4096).bytes.size());
    }
}

TEST(Smallest, KeepsTheStandardCodersContract) {
    // Bad parameters: the standard coder's results, and no callback.
    for (const auto& [mode, dict, want] :
         {std::tuple{0u, 1000u, result::bad_dictionary}, std::tuple{2u, 3000u, result::bad_dictionary},
          std::tuple{2u, 4096u, result::bad_literal_mode}}) {
        EXPECT_EQ(smallest({1, 2, 3}, mode, dict).status, want);
        EXPECT_TRUE(test::current_source.asked.empty());
        EXPECT_TRUE(test::current_sink.counts.empty());
    }
    // Reads and writes as the standard coder's, and one stream whatever the
    // reads give, the work area's old bytes and its alignment.
    const bytes data = concat({test::datagen(SEGMENT + 5000, test::data_kind::mixed, 10),
                               test::datagen(SEGMENT, test::data_kind::random, 11)});
    const test::split trickle{100, 3000, 12};
    (void)test::implode_bytes(data, implode::LITERALS_ASCII, 2048, trickle);
    const std::vector<unsigned> standard_asked = test::current_source.asked;
    const test::coded first = smallest(data, implode::LITERALS_ASCII, 2048, trickle, {1, 0});
    EXPECT_EQ(test::current_source.asked, standard_asked);
    const std::vector<unsigned>& written = test::current_sink.counts;
    ASSERT_FALSE(written.empty());
    for (std::size_t i = 0; i + 1 < written.size(); ++i)
        EXPECT_EQ(written[i], 2048u);
    EXPECT_GT(written.back(), 0u);
    EXPECT_LE(written.back(), 2048u);
    EXPECT_TRUE(test::same_bytes(first.bytes, smallest(data, implode::LITERALS_ASCII, 2048, {}, {0, 0x77}).bytes));
}

// One-shot: the streaming call's stream, the bound met exactly where every
// byte must be a literal of the longest code, and a buffer a byte short of
// it refused.
TEST(Smallest, OneShotMeetsTheBound) {
    std::vector<char> work(implode::IMPLODE_SMALLEST_WORK_SIZE);
    const bytes literals = test::every_pair_once(0x80, 48, 30000); // 13-bit codes, no copy in 1024 bytes
    const bytes text = test::datagen(30000, test::data_kind::text, 14);
    for (const auto& [data, mode] :
         {std::pair{&text, implode::LITERALS_BINARY}, std::pair{&literals, implode::LITERALS_ASCII}}) {
        const bytes streamed = smallest(*data, mode, 1024).bytes;
        const std::size_t bound = implode::implode_bound(data->size(), mode);
        bytes out(bound);
        std::size_t size = 0;
        ASSERT_EQ(implode::implode_smallest_buffer(data->data(), data->size(), out.data(), out.size(), &size,
                                                   work.data(), mode, 1024),
                  result::ok);
        out.resize(size);
        EXPECT_TRUE(test::same_bytes(streamed, out));
        if (data == &literals) {
            EXPECT_EQ(size, bound);
            EXPECT_EQ(implode::implode_smallest_buffer(data->data(), data->size(), out.data(), bound - 1, &size,
                                                       work.data(), mode, 1024),
                      result::output_too_small);
            EXPECT_EQ(size, 0u);
        }
    }
}

} // namespace
