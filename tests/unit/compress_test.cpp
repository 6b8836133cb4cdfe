// The compressor's contract: argument results, exact streams where the format
// leaves an optimal coder no choice, determinism and the callback counts, for
// the default coder and the compact one (test::coders); and what each finds.
#include "implode/implode.h"

#include "library_calls.h"
#include "datagen.h"
#include "implode/costs.h"
#include "implode/internal.h"
#include "optimal_size.h"
#include "same_bytes.h"
#include "common/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr test::coder coders[] = {test::coder::standard, test::coder::compact};

// The streams of one implode call, and the counts its callbacks saw.
struct session {
    test::coder coder = test::coder::standard;
    std::vector<std::uint8_t> input;
    unsigned short_step = 0; // 0: every read as large as asked; else at most this much after the first
    std::vector<unsigned> asked, given, written;
    std::vector<std::uint8_t> output;
};

// rebase_at: 0 for the public entry point, else the renumbering threshold
// (the default coder only). `fill` seeds the old bytes of the work area (0:
// zeros), which is misaligned.
implode::result run(session& s, unsigned mode, unsigned dict, std::uint64_t fill = 0,
                    std::uint32_t rebase_at = 0) {
    const bool compact = s.coder == test::coder::compact;
    const test::work_area work(compact ? implode::IMPLODE_COMPACT_WORK_SIZE : implode::IMPLODE_WORK_SIZE, 3, fill);
    test::split pattern;
    if (s.short_step != 0)
        pattern = {s.short_step, s.short_step, s.short_step};
    test::start_source(s.input.data(), s.input.size(), pattern);
    test::start_sink();
    test::endpoints both{&test::current_source, &test::current_sink};
    const auto r = compact ? implode::implode_compact_with_context(test::context_read, test::context_write, &both,
                                                                   work.start, mode, dict)
                   : rebase_at == 0
                       ? implode::implode(test::read_callback, test::write_callback, work.start, mode, dict)
                       : implode::detail::implode_rebasing_at(test::context_read, test::context_write,
                                                              &both, work.start, mode, dict, rebase_at);
    s.asked = test::current_source.asked;
    s.given = test::current_source.given;
    s.written = test::current_sink.counts;
    s.output = test::current_sink.kept;
    return r;
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& in, unsigned mode = 0, unsigned dict = 4096,
                                   test::coder coder = test::coder::standard) {
    const test::coded c = test::implode_bytes(in, mode, dict, {}, {}, coder);
    EXPECT_EQ(c.status, implode::result::ok);
    return c.bytes;
}

std::vector<std::uint8_t> expand(const std::vector<std::uint8_t>& stream) {
    const test::coded c = test::explode_bytes(stream);
    EXPECT_EQ(c.status, implode::result::ok);
    return c.bytes;
}

std::vector<std::uint8_t> bytes(const char* text) {
    return {text, text + std::strlen(text)};
}

TEST(Compress, BadArgumentsReadAndWriteNothing) {
    struct row { unsigned mode, dict; implode::result expected; };
    const row rows[] = {
        {0, 0, implode::result::bad_dictionary},      {0, 1023, implode::result::bad_dictionary},
        {0, 8192, implode::result::bad_dictionary},   {2, 3000, implode::result::bad_dictionary},
        {2, 4096, implode::result::bad_literal_mode}, {7, 1024, implode::result::bad_literal_mode},
    };
    for (const test::coder coder : coders)
        for (const auto& r : rows) {
            session s;
            s.coder = coder;
            s.input = bytes("some input");
            EXPECT_EQ(run(s, r.mode, r.dict), r.expected) << r.mode << " " << r.dict << " " << test::name_of(coder);
            EXPECT_TRUE(s.asked.empty());
            EXPECT_TRUE(s.written.empty());
        }
}

TEST(Compress, ExactStreams) {
    struct row { const char* input; unsigned mode, dict; std::vector<std::uint8_t> stream; };
    const row rows[] = {
        {"", 0, 4096, {0x00, 0x06, 0x01, 0xFF}},
        {"", 1, 4096, {0x01, 0x06, 0x01, 0xFF}},
        {"", 0, 1024, {0x00, 0x04, 0x01, 0xFF}},
        {"", 1, 2048, {0x01, 0x05, 0x01, 0xFF}},
        {"A", 0, 4096, {0x00, 0x06, 0x82, 0x02, 0xFE, 0x01}},
        {"A", 1, 4096, {0x01, 0x06, 0xE2, 0x80, 0x7F}},
        {"ABABAB", 0, 4096, {0x00, 0x06, 0x82, 0x08, 0xCD, 0x41, 0xC0, 0x3F}},
    };
    for (const test::coder coder : coders)
        for (const auto& r : rows) {
            session s;
            s.coder = coder;
            s.input = bytes(r.input);
            ASSERT_EQ(run(s, r.mode, r.dict), implode::result::ok);
            EXPECT_EQ(s.output, r.stream)
                << '"' << r.input << "\" " << r.mode << " " << r.dict << " " << test::name_of(coder);
            EXPECT_EQ(s.written.size(), 1u);
        }
}

TEST(Compress, OutputDependsOnlyOnInputAndParameters) {
    const auto data = [] {
        auto d = test::datagen(30000, test::data_kind::mixed, 5);
        const auto t = test::datagen(20000, test::data_kind::text, 6);
        d.insert(d.end(), t.begin(), t.end());
        return d;
    }();
    for (const test::coder coder : coders)
        for (unsigned mode : {0u, 1u}) {
            session a;
            a.coder = coder;
            a.input = data;
            ASSERT_EQ(run(a, mode, 2048, 0), implode::result::ok);
            for (unsigned step : {0u, 1u, 333u}) {
                session b;
                b.coder = coder;
                b.input = data;
                b.short_step = step;
                ASSERT_EQ(run(b, mode, 2048, 0xA5), implode::result::ok);
                EXPECT_EQ(a.output, b.output) << "mode " << mode << " short reads " << step << " "
                                              << test::name_of(coder);
            }
        }
}

// Renumbering the positions every 64 KiB instead of after 3 GiB must not change
// a bit of the stream: not the reads past it (a crash), nor any match that the
// tree or the pair table find across it.
TEST(Compress, PositionRenumberingLeavesTheStreamAlone) {
    std::vector<std::uint8_t> data = test::datagen(400000, test::data_kind::mixed, 9);
    for (auto kind : {test::data_kind::zeros, test::data_kind::text, test::data_kind::runs}) {
        // A run longer than 65536 hands tree links down a long way.
        const auto part = test::datagen(kind == test::data_kind::zeros ? 140000 : 150000, kind, 4);
        data.insert(data.end(), part.begin(), part.end());
    }
    for (unsigned dict : {1024u, 4096u}) {
        session plain;
        plain.input = data;
        ASSERT_EQ(run(plain, 0, dict), implode::result::ok);
        session renumbered;
        renumbered.input = data;
        renumbered.short_step = 1500;
        ASSERT_EQ(run(renumbered, 0, dict, 0x5A, implode::detail::ORIGIN + 0x10000),
                  implode::result::ok);
        EXPECT_EQ(test::current_source.position, data.size());
        EXPECT_TRUE(test::same_bytes(renumbered.output, plain.output)) << "dict " << dict;
        // And the stream restores the input.
        EXPECT_TRUE(test::same_bytes(data, expand(renumbered.output))) << "dict " << dict;
    }
}

// A copy of two bytes beats two literals at every distance it can have, so the
// coder must find each one: here "ab", 200 bytes that repeat no pair, "ab",
// for thousands of pairs, so that no pair may shadow another one. (The
// compact coder keeps pairs by a hash, in 4 KiB, and misses a few.)
TEST(Compress, FindsEveryCopyOfTwoBytes) {
    std::vector<std::uint8_t> data;
    for (unsigned i = 0; i < 200; ++i)
        data.push_back(static_cast<std::uint8_t>(i));
    // Header, 202 literals of 9 bits, the copy of 2 at distance 202, the end code.
    const unsigned bits = 202 * 9 + 1 + 3 + implode::detail::distance_code_bits[201 >> 2] + 2 + 16;
    const std::size_t expected = 2 + (bits + 7) / 8;
    unsigned wrong = 0;
    for (unsigned a = 200; a < 256; ++a) {
        for (unsigned b = 200; b < 256; ++b) {
            std::vector<std::uint8_t> in{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
            in.insert(in.end(), data.begin(), data.end());
            in.push_back(static_cast<std::uint8_t>(a));
            in.push_back(static_cast<std::uint8_t>(b));
            wrong += compress(in).size() != expected;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A copy of 40 bytes found at some position may be cheaper started one byte
// later, after a copy of 3 from elsewhere that begins before it: that copy's
// first 2 bytes lie farther than 256 back, so a copy of 2 can't end there, and
// as literals they cost more. Each unit: B, gap, C + B[0], gap, C + B, gap,
// with C of 2 bytes, B of 40 and gaps of 300; nothing else repeats a pair.
// The stream must be as short as the format allows, and restore the input.
TEST(Compress, ALongCopyMayStartInsideAnEarlierOne) {
    std::vector<bool> used(1u << 16);
    test::rng r(12345);
    const auto fresh = [&](unsigned before) { // a byte that forms no pair seen before
        for (;;) {
            const unsigned b = r.below(256);
            if (!used[before << 8 | b]) {
                used[before << 8 | b] = true;
                return static_cast<std::uint8_t>(b);
            }
        }
    };
    std::vector<std::uint8_t> data{0};
    const auto gap = [&] {
        for (unsigned i = 0; i < 300; ++i)
            data.push_back(fresh(data.back()));
    };
    for (unsigned unit = 0; unit < 4; ++unit) {
        std::vector<std::uint8_t> c{fresh(data.back())}, b;
        c.push_back(fresh(c[0]));
        b.push_back(fresh(c[1]));
        while (b.size() < 40)
            b.push_back(fresh(b.back()));
        data.insert(data.end(), b.begin(), b.end());
        gap();
        data.insert(data.end(), c.begin(), c.end());
        data.push_back(b[0]);
        gap();
        data.insert(data.end(), c.begin(), c.end());
        data.insert(data.end(), b.begin(), b.end());
        gap();
    }
    for (const test::coder coder : coders) {
        const auto stream = compress(data, 0, 4096, coder);
        EXPECT_EQ(stream.size(), test::optimal_stream_bytes(data.data(), data.size(), 0, 4096)) << test::name_of(coder);
        EXPECT_TRUE(test::same_bytes(data, expand(stream)));
    }
}

// A copy of NICE bytes or more goes to the source that is longest, not to the
// nearest one the search meets: "head" (40 bytes) + "tail" (200) comes back
// after a nearer "head" with another tail, which took the first one's place.
// Every other byte is a literal: no pair of bytes repeats outside the copies.
// Bytes in which no pair repeats: rows t * r mod 256 for odd r.
std::vector<std::uint8_t> fresh_bytes(std::ptrdiff_t from, std::ptrdiff_t to) {
    std::vector<std::uint8_t> fresh;
    for (unsigned r = 1; r < 32; r += 2)
        for (unsigned t = 0; t < 256; ++t)
            fresh.push_back(static_cast<std::uint8_t>(t * r));
    return {fresh.begin() + from, fresh.begin() + to};
}

TEST(Compress, LongCopyFindsTheLongestSource) {
    const auto part = fresh_bytes;
    const auto head = part(100, 140), head_and_tail = part(100, 340);
    std::vector<std::uint8_t> in = part(0, 640); // ..., head, tail, gap
    in.insert(in.end(), head.begin(), head.end());
    const auto other = part(640, 1140); // another tail, gap
    in.insert(in.end(), other.begin(), other.end());
    in.insert(in.end(), head_and_tail.begin(), head_and_tail.end());
    using namespace implode::detail;
    const auto copy = [](unsigned length, unsigned distance) {
        return 1 + length_cost[length] + distance_cost(distance, 6);
    };
    const unsigned bits = 1140 * 9 + copy(40, 540) + copy(240, 1080) + 16;
    for (const test::coder coder : coders)
        EXPECT_LE(compress(in, 0, 4096, coder).size(), 2 + (bits + 7) / 8) << test::name_of(coder);
}

// A long copy is not taken where the copy from the next byte on reaches
// farther: "u" + 35 bytes of "v" (100 bytes) and then the whole of "v" come
// before "u" + "v", which is best coded as a literal and one copy of 100.
TEST(Compress, LongCopyGivesWayToOneFromTheNextByte) {
    const auto u = fresh_bytes(150, 151), v = fresh_bytes(1000, 1100);
    std::vector<std::uint8_t> in = fresh_bytes(0, 200);
    const auto add = [&](const std::vector<std::uint8_t>& more, std::size_t count) {
        in.insert(in.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(count));
    };
    add(u, 1);
    add(v, 35);
    add(fresh_bytes(2000, 2100), 100);
    add(fresh_bytes(1200, 1300), 100);
    add(v, 100); // its first 35 bytes a copy
    add(u, 1);
    add(v, 100);
    using namespace implode::detail;
    const auto copy = [](unsigned length, unsigned distance) {
        return 1 + length_cost[length] + distance_cost(distance, 6);
    };
    const unsigned bits = (200 + 36 + 200 + 65 + 1) * 9 + copy(35, 235) + copy(100, 101) + 16;
    for (const test::coder coder : coders)
        EXPECT_LE(compress(in, 0, 4096, coder).size(), 2 + (bits + 7) / 8) << test::name_of(coder);
}

TEST(Compress, CallbackCounts) {
    for (const test::coder coder : coders) {
        for (std::size_t size : {0u, 100u, 4096u, 50000u}) {
            SCOPED_TRACE(test::name_of(coder));
            session s;
            s.coder = coder;
            s.input = test::datagen(size, test::data_kind::random, 3);
            s.short_step = 1000;
            ASSERT_EQ(run(s, 0, 4096), implode::result::ok);
            // Each block is asked for as 4096, then the rest of it after short counts.
            unsigned in_block = 0;
            for (std::size_t i = 0; i < s.asked.size(); ++i) {
                EXPECT_EQ(s.asked[i], 4096u - in_block) << "read " << i;
                in_block = (in_block + s.given[i]) % 4096;
            }
            EXPECT_EQ(s.given.back(), 0u);
            EXPECT_EQ(test::current_source.position, size);
            // 2048-byte pieces, then the remainder; the header leads the first one.
            ASSERT_FALSE(s.written.empty());
            for (std::size_t i = 0; i + 1 < s.written.size(); ++i)
                EXPECT_EQ(s.written[i], 2048u);
            EXPECT_GT(s.written.back(), 0u);
            EXPECT_LE(s.written.back(), 2048u);
            EXPECT_EQ(s.output[0], 0x00);
            EXPECT_EQ(s.output[1], 0x06);
        }
    }
}

TEST(Compress, RepeatedDataShrinks) {
    for (const test::coder coder : coders) {
        SCOPED_TRACE(test::name_of(coder));
        const auto zeros = compress(std::vector<std::uint8_t>(100000, 0), 0, 4096, coder);
        EXPECT_LT(zeros.size(), 600u); // about 23 bits per 518 bytes
        const auto text = test::datagen(100000, test::data_kind::text, 2);
        EXPECT_LT(compress(text, 0, 4096, coder).size(), text.size() / 2);
        const auto noise = test::datagen(100000, test::data_kind::random, 2);
        EXPECT_LE(compress(noise, 0, 4096, coder).size(), noise.size() * 9 / 8 + 8);
    }
}

} // namespace
