// What the compact pair promises beyond the contracts that the compressor's,
// explode's and the interface's tests check for both pairs: the coder's
// segments are coded apart, and the compact decoder behaves exactly as the
// default one, on damaged streams too.
#include "implode/implode.h"

#include "byte_callbacks.h"
#include "datagen.h"
#include "library_calls.h"
#include "reference_explode.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using implode::result;

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Two inputs that agree from 4096 bytes before a segment boundary on, and
// differ before that: their tokens from the boundary on must be the same, and
// none may cross it. The second segment copies from the history before it.
TEST(CompactImplode, SegmentsAreCodedApart) {
    const std::size_t boundary = implode::IMPLODE_SEGMENT_SIZE;
    const bytes history = test::datagen(4096, test::data_kind::text, 1);
    const bytes after = concat({test::datagen(60000, test::data_kind::text, 2),
                                test::datagen(30000, test::data_kind::mixed, 3)});
    const bytes first = concat({test::datagen(boundary - 4096, test::data_kind::mixed, 4), history, after});
    const bytes second = concat({test::datagen(boundary - 4096, test::data_kind::text, 5), history, after});
    for (unsigned mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        std::vector<std::vector<test::reference_token>> from_boundary;
        for (const bytes* input : {&first, &second}) {
            const test::coded c = test::implode_bytes(*input, mode, 4096, {}, {}, test::coder::compact);
            ASSERT_EQ(c.status, result::ok);
            const test::coded back = test::explode_bytes(c.bytes, {}, {}, test::decoder::compact);
            ASSERT_TRUE(test::same_bytes(*input, back.bytes));
            std::vector<test::reference_token> tail;
            for (const test::reference_token& t : test::reference_tokens(c.bytes.data(), c.bytes.size())) {
                ASSERT_FALSE(t.at < boundary && t.at + t.length > boundary) << "a token crosses at " << t.at;
                if (t.at >= boundary)
                    tail.push_back(t);
            }
            from_boundary.push_back(tail);
        }
        ASSERT_EQ(from_boundary[0].size(), from_boundary[1].size());
        bool reaches_back = false;
        for (std::size_t i = 0; i < from_boundary[0].size(); ++i) {
            const test::reference_token &a = from_boundary[0][i], &b = from_boundary[1][i];
            ASSERT_TRUE(a.at == b.at && a.length == b.length && a.distance == b.distance) << "token " << i;
            reaches_back = reaches_back || a.at < boundary + a.distance;
        }
        EXPECT_TRUE(reaches_back);
    }
}

// One expansion, all that it shows a caller.
struct expansion {
    result status;
    bytes output;
    implode::explode_totals totals;
    std::vector<unsigned> writes;
};

expansion expand(const bytes& input, test::decoder decoder, const test::split& pattern) {
    const bool compact = decoder == test::decoder::compact;
    const test::work_area work(compact ? implode::EXPLODE_COMPACT_WORK_SIZE : implode::EXPLODE_WORK_SIZE, 5, 0x77);
    test::start_source(input.data(), input.size(), pattern);
    test::start_sink();
    test::endpoints ends{&test::current_source, &test::current_sink};
    expansion e;
    e.status = compact ? implode::explode_compact_with_context(test::context_read, test::context_write, &ends,
                                                               work.start, &e.totals)
                       : implode::explode_with_context(test::context_read, test::context_write, &ends, work.start,
                                                       &e.totals);
    e.output = test::current_sink.kept;
    e.writes = test::current_sink.counts;
    return e;
}

// Streams of both coders, then cut at many places, with bits flipped, with
// other headers and with bytes behind them: the compact decoder's result,
// output, write counts and totals are the default decoder's, whatever the
// read sizes.
TEST(CompactExplode, SameResultsOutputAndTotalsAsTheDefault) {
    std::vector<bytes> streams;
    for (test::coder coder : {test::coder::standard, test::coder::compact})
        for (unsigned mode : {0u, 1u}) {
            const bytes input = concat({test::datagen(9000, test::data_kind::text, mode + 1),
                                        test::datagen(20000, test::data_kind::mixed, mode + 2),
                                        test::datagen(6000, test::data_kind::runs, mode + 3),
                                        test::datagen(3000, test::data_kind::random, mode + 4)});
            streams.push_back(test::implode_bytes(input, mode, mode == 0 ? 4096 : 1024, {}, {}, coder).bytes);
        }
    test::rng r(2024);
    std::vector<bytes> cases;
    for (const bytes& s : streams) {
        cases.push_back(concat({s, {0x00, 0x06, 0x01, 0xFF, 0x55}}));
        for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{4095},
                                std::size_t{4096}, std::size_t{4097}, s.size() / 2, s.size() - 1})
            cases.push_back(bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut)));
        for (unsigned i = 0; i < 40; ++i) {
            bytes damaged = s;
            damaged[2 + r.below(static_cast<unsigned>(s.size() - 2))] ^= static_cast<std::uint8_t>(1u << r.below(8));
            cases.push_back(damaged);
        }
        const std::uint8_t headers[][2] = {{2, 6}, {0, 7}, {1, 4}};
        for (const auto& header : headers) {
            bytes other = s;
            other[0] = header[0];
            other[1] = header[1];
            cases.push_back(other);
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const test::split& pattern : {test::split{}, test::split_from_byte(static_cast<std::uint8_t>(i))}) {
            SCOPED_TRACE(testing::Message() << "case " << i << ", pieces up to " << pattern.max_piece);
            const expansion want = expand(cases[i], test::decoder::standard, pattern);
            const expansion got = expand(cases[i], test::decoder::compact, pattern);
            ASSERT_EQ(got.status, want.status);
            ASSERT_TRUE(test::same_bytes(want.output, got.output));
            EXPECT_EQ(got.writes, want.writes);
            EXPECT_EQ(got.totals.input_used, want.totals.input_used);
            EXPECT_EQ(got.totals.output_size, want.totals.output_size);
        }
    }
}

} // namespace
