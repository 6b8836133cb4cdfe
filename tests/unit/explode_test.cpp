// Unit tests of explode: known answers, header results and their order,
// truncation at every cut, hand-built streams over every code, odd read sizes,
// and the counts the callbacks see. Each runs for both decoders, the default
// one and the compact one, which must behave alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library_calls.h"
#include "datagen.h"
#include "reference_explode.h"
#include "same_bytes.h"
#include "test_bit_writer.h"

#include "implode/implode.h"
#include "common/tables.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using implode::result;

// ---- Running explode over a byte vector --------------------------------------
struct run_result {
    result status;
    bytes output;
};

// The decoder of the test that runs (the tests' parameter).
test::decoder under_test = test::decoder::standard;

class Explode : public testing::TestWithParam<test::decoder> {
protected:
    void SetUp() override { under_test = GetParam(); }
};

// Expands `input` with a work area full of junk (it need not be cleared) at an
// odd address (it need not be aligned); the first read gives at most
// first_max bytes, every later one at most later_max. The adapter checks the
// callback contract; the counts written are in test::current_sink.counts.
run_result run(const bytes& input, unsigned first_max = 4096, unsigned later_max = 4096) {
    const test::split pattern{first_max, later_max >= 4096 ? 0 : later_max, input.size()};
    const test::coded c = test::explode_bytes(input, pattern, {}, under_test);
    return {c.status, c.bytes};
}

bytes text(const char* s) { return bytes(s, s + std::strlen(s)); }

// ---- A token-level stream writer and the meaning of its tokens --------------
// Builds a stream from tokens with the format's codes, and alongside it the
// output a decoder must give (a distance before the start reads zeros) and,
// for every token, where its bits end and how much output it completes.
struct stream_builder {
    test::bit_writer w;
    unsigned ascii;
    unsigned k; // dictionary code
    bytes expected;
    std::vector<std::size_t> token_end_bit;
    std::vector<std::size_t> token_output;

    stream_builder(unsigned literal_mode, unsigned dict_code) : ascii(literal_mode), k(dict_code) {
        w.byte(static_cast<std::uint8_t>(literal_mode)).byte(static_cast<std::uint8_t>(dict_code));
    }
    void close_token() {
        token_end_bit.push_back(w.bit_count());
        token_output.push_back(expected.size());
    }
    stream_builder& literal(std::uint8_t b) {
        w.put(0, 1); // flag: literal
        if (ascii)
            w.put(implode::detail::ascii_code[b], implode::detail::ascii_code_bits[b]); // ASCII code
        else
            w.put(b, 8); // the byte, LSB first
        expected.push_back(b);
        close_token();
        return *this;
    }
    void put_length(unsigned length) {
        unsigned s = 15;
        while (implode::detail::length_base[s] > length)
            --s;
        w.put(implode::detail::length_code[s], implode::detail::length_code_bits[s]); // length code
        w.put(length - implode::detail::length_base[s], implode::detail::length_extra_bits[s]); // extra
    }
    stream_builder& match(unsigned length, unsigned distance) {
        EXPECT_TRUE(length >= 2 && length <= 518 && distance >= 1 &&
                    distance <= (length == 2 ? 256u : 64u << k))
            << "no code for length " << length << " distance " << distance;
        w.put(1, 1); // flag: match
        put_length(length);
        const unsigned low_bits = length == 2 ? 2 : k;
        const unsigned d = distance - 1;
        const unsigned high = d >> low_bits;
        w.put(implode::detail::distance_code[high], implode::detail::distance_code_bits[high]); // code
        w.put(d & ((1u << low_bits) - 1), low_bits); // low distance bits
        for (unsigned i = 0; i < length; ++i) {
            const std::size_t pos = expected.size();
            expected.push_back(pos >= distance ? expected[pos - distance] : 0);
        }
        close_token();
        return *this;
    }
    stream_builder& end() {
        w.put(1, 1);                                  // flag
        w.put(implode::detail::length_code[15], 7);   // length symbol 15
        w.put(255, 8);                                // extra bits 255: end code
        close_token();
        return *this;
    }
    const bytes& stream() const { return w.bytes; }
};

// The reference decoder of the test support, over a whole stream.
run_result reference_explode(const bytes& in) {
    const test::reference_output r = test::reference_explode(in.data(), in.size());
    return {r.status, r.out.kept};
}

// ---- Known answers ------------------------------------------------------------
struct known_answer {
    const char* name;
    bytes input;
    result expected;
    bytes output;
};

const bytes zeros3 = {0, 0, 0};

std::vector<known_answer> known_answers() {
    bytes run519(519, 0x5A); // 'Z', then 518 copies at distance 1
    return {
        {"empty stream", {0x00, 0x06, 0x01, 0xFF}, result::ok, {}},
        {"empty stream, ASCII, dictionary 1024", {0x01, 0x04, 0x01, 0xFF}, result::ok, {}},
        {"empty stream and a byte after it", {0x00, 0x06, 0x01, 0xFF, 0x00}, result::ok, {}},
        {"'A' in binary mode", {0x00, 0x06, 0x82, 0x02, 0xFE, 0x01}, result::ok, text("A")},
        {"'A' in ASCII mode", {0x01, 0x06, 0xE2, 0x80, 0x7F}, result::ok, text("A")},
        {"ABABAB: overlapping match", {0x00, 0x06, 0x82, 0x08, 0xCD, 0x41, 0xC0, 0x3F}, result::ok,
         text("ABABAB")},
        {"AIAI: dictionary 1024, overlapping match", {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}, result::ok,
         text("AIAIAIAIAIAIA")},
        {"match of length 518", {0x00, 0x06, 0xB4, 0x02, 0xFC, 0x07, 0x02, 0xFE, 0x01}, result::ok,
         run519},
        {"bytes after the end code", {0x00, 0x06, 0x82, 0x02, 0xFE, 0x01, 0x58, 0x59, 0x5A}, result::ok,
         text("A")},
        {"first token a match: zeros", {0x00, 0x06, 0x1F, 0x08, 0xF8, 0x07}, result::ok, zeros3},
        {"cut inside the end code", {0x00, 0x06, 0x82, 0x02, 0xFE}, result::truncated, text("A")},
        // Header results: 3 (first read under 5 bytes), then 1, then 2.
        {"no bytes", {}, result::short_input, {}},
        {"one byte", {0x00}, result::short_input, {}},
        {"header only", {0x00, 0x06}, result::short_input, {}},
        {"three bytes", {0x00, 0x06, 0x01}, result::short_input, {}},
        {"four bytes, not the end code", {0x00, 0x06, 0x82, 0x02}, result::short_input, {}},
        {"four bytes, end code, bad header", {0x02, 0x07, 0x01, 0xFF}, result::short_input, {}},
        {"four bytes, end code, bad mode", {0x02, 0x06, 0x01, 0xFF}, result::short_input, {}},
        {"four bytes, end code, bad dictionary", {0x00, 0x03, 0x01, 0xFF}, result::short_input, {}},
        {"dictionary code 7", {0x00, 0x07, 0x01, 0xFF, 0x00}, result::bad_dictionary, {}},
        {"dictionary code 3", {0x00, 0x03, 0x01, 0xFF, 0x00}, result::bad_dictionary, {}},
        {"both bad: dictionary first", {0x02, 0x07, 0x01, 0xFF, 0x00}, result::bad_dictionary, {}},
        {"literal mode 2", {0x02, 0x06, 0x01, 0xFF, 0x00}, result::bad_literal_mode, {}},
        {"literal mode 0xFF", {0xFF, 0x05, 0x82, 0x02, 0xFE, 0x01}, result::bad_literal_mode, {}},
    };
}

TEST_P(Explode, KnownAnswers) {
    for (const known_answer& c : known_answers()) {
        SCOPED_TRACE(c.name);
        const run_result r = run(c.input);
        EXPECT_EQ(r.status, c.expected);
        EXPECT_EQ(r.output, c.output);
        if (c.expected != result::ok && c.expected != result::truncated) {
            EXPECT_TRUE(test::current_sink.counts.empty()) << "a write before a header result";
        }
        // The reference decoder agrees, which checks the checker.
        const run_result ref = reference_explode(c.input);
        EXPECT_EQ(ref.status, c.expected);
        EXPECT_EQ(ref.output, c.output);
    }
}

TEST_P(Explode, EmptyStreamUnderEveryValidHeader) {
    for (unsigned mode : {0u, 1u})
        for (unsigned dict : {4u, 5u, 6u}) {
            const run_result r = run({static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(dict), 0x01, 0xFF});
            EXPECT_EQ(r.status, result::ok);
            EXPECT_TRUE(r.output.empty());
        }
}

// The header results wait for 5 bytes, however the reads split them: a pipe
// may hand over one byte at a time. Only an input that ends first is short.
TEST_P(Explode, HeaderResultsWaitForFiveBytes) {
    const bytes a = {0x00, 0x06, 0x82, 0x02, 0xFE, 0x01}; // 'A'
    const struct {
        const char* name;
        bytes input;
        unsigned first, later; // read sizes: the first, then at most this
        result expected;
        bytes output;
    } cases[] = {
        {"stream, first read of 1", a, 1, 1, result::ok, text("A")},
        {"stream, first read of 4", a, 4, 4096, result::ok, text("A")},
        {"empty stream read as 1 + 3", {0x00, 0x06, 0x01, 0xFF}, 1, 4096, result::ok, {}},
        {"empty stream a byte at a time", {0x01, 0x04, 0x01, 0xFF}, 1, 1, result::ok, {}},
        {"three bytes read as 1 + 2", {0x00, 0x06, 0x01}, 1, 4096, result::short_input, {}},
        {"four bytes, not the end code, a byte at a time", {0x00, 0x06, 0x82, 0x02}, 1, 1,
         result::short_input, {}},
        {"dictionary code 7 read as 2 + 3", {0x00, 0x07, 0x01, 0xFF, 0x00}, 2, 4096, result::bad_dictionary, {}},
        {"literal mode 2 read as 3 + 1 + 1", {0x02, 0x06, 0x01, 0xFF, 0x00}, 3, 1, result::bad_literal_mode, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run(c.input, c.first, c.later);
        EXPECT_EQ(r.status, c.expected);
        EXPECT_EQ(r.output, c.output);
    }
}

// ---- Hand-built streams over every code ---------------------------------------

// Output of the stream must be what the builder says, whole and byte by byte.
// (Streams of more than about 2 KiB go through the fast loops; shorter ones,
// and the last bytes of every stream, through the slow one.)
void expect_expands(const stream_builder& b) {
    const run_result whole = run(b.stream());
    ASSERT_EQ(whole.status, result::ok);
    EXPECT_TRUE(test::same_bytes(b.expected, whole.output));
    const run_result trickle = run(b.stream(), 5, 1);
    EXPECT_EQ(trickle.status, result::ok);
    EXPECT_TRUE(test::same_bytes(b.expected, trickle.output));
}

// Varied history so a wrong distance shows.
void prime(stream_builder& b, std::size_t count, std::uint64_t seed) {
    test::rng r(seed);
    for (std::size_t i = 0; i < count; ++i)
        b.literal(static_cast<std::uint8_t>(r.next() >> 56));
}

TEST_P(Explode, EveryLengthAndExtraBits) {
    for (unsigned mode : {0u, 1u}) {
        stream_builder b(mode, 6);
        prime(b, 600, 7);
        for (unsigned length = 2; length <= implode::detail::MAX_MATCH; ++length)
            b.match(length, 1 + (length * 37) % 256); // length 2 needs distance <= 256
        b.end();
        expect_expands(b);
    }
}

TEST_P(Explode, EveryDistanceForEveryDictionary) {
    for (unsigned k : {4u, 5u, 6u}) {
        SCOPED_TRACE(k);
        stream_builder b(0, k);
        prime(b, 64u << k, k);
        for (unsigned distance = 1; distance <= 256; ++distance)
            b.match(2, distance); // 2 low bits whatever the dictionary
        for (unsigned distance = 1; distance <= (64u << k); ++distance)
            b.match(3 + distance % 20, distance); // k low bits
        b.end();
        expect_expands(b);
    }
}

// Overlapping copies: every distance below 40 with short, medium and
// the longest lengths (the copies repeat a pattern there).
TEST_P(Explode, CloseDistances) {
    stream_builder b(0, 6);
    prime(b, 3000, 3); // long enough a stream for the fast loops
    for (unsigned distance = 1; distance < 40; ++distance)
        for (unsigned length : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 65u, 200u, 518u}) {
            b.match(length, distance);
            b.literal(static_cast<std::uint8_t>(distance * 7 + length)); // breaks the pattern
        }
    b.end();
    expect_expands(b);
}

TEST_P(Explode, EveryLiteralInBothModes) {
    for (unsigned mode : {0u, 1u}) {
        stream_builder b(mode, 5);
        for (unsigned round = 0; round < 8; ++round) { // long enough for the fast loops
            for (unsigned v = 0; v < 256; ++v)
                b.literal(static_cast<std::uint8_t>(v));
            for (unsigned v = 256; v-- > 0;)
                b.literal(static_cast<std::uint8_t>(v));
        }
        b.end();
        expect_expands(b);
    }
}

TEST_P(Explode, DistancesBeforeTheStartReadZeros) {
    stream_builder b(0, 6);
    b.literal('A').match(4, 2);     // 41 00 41 00 41: one zero from before the start
    b.match(518, 4096);             // 518 zeros, all from before the start
    b.literal('B').match(10, 3000); // from before the start again
    b.end();
    expect_expands(b);
    EXPECT_EQ(bytes(b.expected.begin(), b.expected.begin() + 5), (bytes{0x41, 0, 0x41, 0, 0x41}));
}

// Random tokens: long outputs (many flushes of the window), short and long
// overlapping copies, every mode and dictionary code.
TEST_P(Explode, RandomTokenStreams) {
    for (unsigned mode : {0u, 1u})
        for (unsigned k : {4u, 5u, 6u}) {
            SCOPED_TRACE(mode * 10 + k);
            stream_builder b(mode, k);
            test::rng r(mode * 100 + k);
            while (b.expected.size() < 150000) {
                const unsigned pick = r.below(10);
                if (pick < 4) {
                    b.literal(static_cast<std::uint8_t>(r.below(4) == 0 ? r.next() >> 56 : 'a' + r.below(26)));
                } else if (pick < 6) {
                    b.match(2, 1 + r.below(256));
                } else if (pick < 8) {
                    b.match(3 + r.below(20), 1 + r.below(r.below(2) ? 16 : 64u << k));
                } else {
                    b.match(3 + r.below(516), 1 + r.below(r.below(2) ? 8 : 64u << k));
                }
            }
            b.end();
            expect_expands(b);
        }
}

// The fast loops take two tokens per refill of the bit buffer, and a match
// the token table leaves out refills on its own. Every order of the longest
// token the table decodes (18 bits with the 4 KiB dictionary), the longest
// token of all (30 bits) and a literal, at either place of a pair, with few
// enough bytes per token that the mixed loop stays on; then matches the table
// leaves out, of every length symbol with no and with all extra bits.
TEST_P(Explode, TokenPairsAndMatchesOutsideTheTable) {
    for (unsigned k : {4u, 5u, 6u})
        for (unsigned phase : {0u, 1u}) {
            SCOPED_TRACE(k * 10 + phase);
            stream_builder b(0, k);
            prime(b, 3000 + phase, 31 * k + phase);
            struct step {
                unsigned length; // 0: a literal
                unsigned distance;
            };
            const step kinds[] = {
                {0, 0},
                {6, 23u << k},   // head of 12 bits (4-bit length, 7-bit distance code), k low bits
                {264, 64u << k}, // 7-bit length code, 8 extra bits, 8-bit distance code, k low bits
                {3, 1},
            };
            test::rng r(k + phase);
            for (const step& first : kinds)
                for (const step& second : kinds) {
                    for (const step& t : {first, second}) {
                        if (t.length == 0)
                            b.literal(static_cast<std::uint8_t>(r.next() >> 56));
                        else
                            b.match(t.length, t.distance);
                    }
                    // Then the largest table token, which needs all its bits
                    // in the lookup after the pair, and about 2 bytes a
                    // token: an odd count of tokens in all, so the next pair
                    // falls the other way round.
                    b.match(6, 23u << k);
                    for (unsigned i = 0; i < 20; ++i)
                        b.match(3, 16 + r.below(1000)).literal(static_cast<std::uint8_t>(r.next() >> 56));
                }
            for (unsigned symbol = 0; symbol < 16; ++symbol) {
                const unsigned base = implode::detail::length_base[symbol];
                const unsigned top = base + (1u << implode::detail::length_extra_bits[symbol]) - 1;
                for (unsigned length : {base, top > 518 ? 518u : top}) {
                    b.match(length, length == 2 ? 256 : 64u << k);
                    b.match(length, length == 2 ? 1 + r.below(256) : 1 + r.below(64u << k));
                    for (unsigned i = 0; i < 12; ++i)
                        b.match(3, 16 + r.below(1000)).literal(static_cast<std::uint8_t>(r.next() >> 56));
                }
            }
            b.end();
            expect_expands(b);
        }
}

// Long stretches of literals with a rare match, and the switches between
// them and match-heavy stretches (the decoder picks its loop by what it has
// just seen, which must never change the output).
TEST_P(Explode, LiteralRunsAndSwitches) {
    for (unsigned mode : {0u, 1u}) {
        stream_builder b(mode, 6);
        test::rng r(77 + mode);
        for (unsigned block = 0; block < 40; ++block) {
            const unsigned kind = block % 4;
            for (unsigned i = 0; i < 700; ++i) {
                if (kind == 0 || (kind == 1 && r.below(50) != 0))
                    b.literal(static_cast<std::uint8_t>(r.next() >> 56));
                else if (kind == 2)
                    b.match(3 + r.below(60), 1 + r.below(4096));
                else
                    b.match(2 + r.below(7), 1 + r.below(200));
            }
        }
        b.end();
        expect_expands(b);
    }
}

// ---- Truncation -----------------------------------------------------------------

// Cut at every byte: 3 below 5 bytes, else 4 with exactly the complete tokens'
// output.
// Output of the tokens that end within the first `cut` bytes of b's stream.
std::size_t complete_output(const stream_builder& b, std::size_t cut) {
    std::size_t complete = 0;
    for (std::size_t t = 0; t < b.token_end_bit.size(); ++t)
        if (b.token_end_bit[t] <= cut * 8)
            complete = b.token_output[t];
    return complete;
}

void expect_truncations(const stream_builder& b) {
    const bytes& full = b.stream();
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        const run_result r = run(part);
        if (cut < 5) {
            EXPECT_EQ(r.status, result::short_input);
            EXPECT_TRUE(r.output.empty());
            continue;
        }
        EXPECT_EQ(r.status, result::truncated);
        ASSERT_EQ(r.output.size(), complete_output(b, cut));
        EXPECT_TRUE(test::starts_with(b.expected, r.output));
        const run_result trickle = run(part, 5, 1);
        EXPECT_EQ(trickle.status, result::truncated);
        EXPECT_EQ(trickle.output, r.output);
    }
}

TEST_P(Explode, TruncationAtEveryCut) {
    for (unsigned mode : {0u, 1u})
        for (unsigned k : {4u, 6u}) {
            stream_builder b(mode, k);
            b.literal('x').literal('y').match(2, 2).match(300, 1).literal(' ').match(5, 4);
            for (unsigned i = 0; i < 40; ++i)
                b.literal(static_cast<std::uint8_t>(0x30 + i * 5));
            b.match(518, 7).match(9, 50).literal(0xFF).end();
            expect_truncations(b);
        }
}

TEST_P(Explode, TruncationOfLongStream) {
    // Cuts around the refill points of a stream several reads long.
    stream_builder b(0, 6);
    test::rng random(99);
    while (b.w.bytes.size() < 20000) {
        if (random.below(3) == 0)
            b.match(3 + random.below(40), 1 + random.below(4096));
        else
            b.literal(static_cast<std::uint8_t>(random.next() >> 56));
    }
    b.end();
    const bytes& full = b.stream();
    for (std::size_t base : {4096u, 8192u, 12288u, 16384u})
        for (std::size_t cut = base - 12; cut <= base + 12; ++cut) {
            SCOPED_TRACE(cut);
            const run_result r = run(bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
            EXPECT_EQ(r.status, result::truncated);
            ASSERT_EQ(r.output.size(), complete_output(b, cut));
            EXPECT_TRUE(test::starts_with(b.expected, r.output));
        }
}

// ---- Arbitrary bytes ------------------------------------------------------------

// Random bytes behind every valid header: the same result and output as the
// bit-by-bit reference, whatever the read sizes (bytes stay within 4096 so
// the first read holds all; later reads come from the trickle case).
TEST_P(Explode, ArbitraryBytesMatchTheReference) {
    test::rng r(12345);
    for (unsigned round = 0; round < 600; ++round) {
        bytes in(2 + r.below(round < 300 ? 40 : 3000));
        for (auto& v : in)
            v = static_cast<std::uint8_t>(r.next() >> 56);
        in[0] = static_cast<std::uint8_t>(r.below(2));
        in[1] = static_cast<std::uint8_t>(4 + r.below(3));
        // Bias towards matches (flag bits set) now and then, for long outputs.
        if (round % 3 == 0)
            for (std::size_t i = 2; i < in.size(); ++i)
                in[i] = static_cast<std::uint8_t>(in[i] | 0x11);
        const run_result ref = reference_explode(in);
        const run_result got = run(in);
        ASSERT_EQ(got.status, ref.status) << round;
        ASSERT_TRUE(test::same_bytes(ref.output, got.output)) << round;
        const run_result odd = run(in, 5 + r.below(20), 1 + r.below(7));
        ASSERT_EQ(odd.status, in.size() < 5 ? result::short_input : ref.status) << round;
        if (in.size() >= 5) {
            ASSERT_TRUE(test::same_bytes(ref.output, odd.output)) << round;
        }
    }
}

// ---- Callback counts ---------------------------------------------------------------

TEST_P(Explode, CallbackCounts) {
    stream_builder b(0, 6);
    prime(b, 3000, 5);
    for (unsigned i = 0; i < 200; ++i)
        b.match(518, 1 + i);
    b.end();
    for (unsigned size_case = 0; size_case < 3; ++size_case) {
        const run_result r = size_case == 0 ? run(b.stream())
                             : size_case == 1 ? run(b.stream(), 5, 1)
                                              : run(b.stream(), 4096, 333);
        ASSERT_EQ(r.status, result::ok);
        EXPECT_TRUE(test::same_bytes(b.expected, r.output));
        // Pieces of 4096, then the rest (fewer than 4096, maybe 0).
        ASSERT_FALSE(test::current_sink.counts.empty());
        for (std::size_t i = 0; i + 1 < test::current_sink.counts.size(); ++i)
            EXPECT_EQ(test::current_sink.counts[i], 4096u);
        EXPECT_LT(test::current_sink.counts.back(), 4096u);
        EXPECT_EQ(test::current_sink.counts.size(), b.expected.size() / 4096 + 1);
    }
    // An output of exactly 4096 bytes ends with a 0-byte write.
    stream_builder exact(0, 6);
    exact.literal('q').match(518, 1);
    for (unsigned n = 519; n + 518 <= 4096; n += 518)
        exact.match(518, 1);
    exact.match(4096 - static_cast<unsigned>(exact.expected.size()), 1).end();
    ASSERT_EQ(exact.expected.size(), 4096u);
    const run_result r = run(exact.stream());
    EXPECT_EQ(r.status, result::ok);
    EXPECT_EQ(test::current_sink.counts, (std::vector<unsigned>{4096, 0}));
}

std::string decoder_name(const testing::TestParamInfo<test::decoder>& p) { return test::name_of(p.param); }

INSTANTIATE_TEST_SUITE_P(Decoders, Explode, testing::Values(test::decoder::standard, test::decoder::compact),
                         decoder_name);

} // namespace
