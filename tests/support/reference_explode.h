// A plain reference decoder of the implode stream, written bit by bit from
// the format's rules with none of explode's speed work: the yardstick that
// explode's tests and its fuzz target compare it with, on any input.
//
// It reads the whole input as explode would with one first read of up to
// 4096 bytes, applies a token only when all its bits are present, copies
// zeros from before the start of the output, and gives the same results in
// the same order (short input, then dictionary, then literal mode).
#ifndef ZORBEK_TEST_REFERENCE_EXPLODE_H
#define ZORBEK_TEST_REFERENCE_EXPLODE_H

#include "byte_callbacks.h"
#include "check.h"

#include "implode/implode.h"
#include "common/tables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace test {

// A prefix code looked up by (length, value as read): -1 where no symbol has it.
struct prefix_code {
    unsigned max_bits = 0;
    std::vector<std::vector<int>> symbol_of; // [bits][value]
};

template <std::size_t N>
inline prefix_code make_prefix_code(const std::array<std::uint16_t, N>& codes,
                                     const std::array<std::uint8_t, N>& bits) {
    prefix_code c;
    for (std::size_t s = 0; s < N; ++s)
        c.max_bits = bits[s] > c.max_bits ? bits[s] : c.max_bits;
    c.symbol_of.resize(c.max_bits + 1);
    for (unsigned b = 0; b <= c.max_bits; ++b)
        c.symbol_of[b].assign(std::size_t{1} << b, -1);
    for (std::size_t s = 0; s < N; ++s)
        c.symbol_of[bits[s]][codes[s]] = static_cast<int>(s);
    return c;
}

struct bit_source {
    const std::uint8_t* data;
    std::size_t size;     // bytes
    std::size_t next = 0; // next bit
    // One bit, or -1 past the end.
    TEST_UNTRACED int bit() {
        if (next >= size * 8)
            return -1;
        const int b = (data[next / 8] >> (next % 8)) & 1;
        ++next;
        return b;
    }
    // n plain bits, LSB first, or -1 when the input ends inside them.
    TEST_UNTRACED long field(unsigned n) {
        long value = 0;
        for (unsigned i = 0; i < n; ++i) {
            const int b = bit();
            if (b < 0)
                return -1;
            value |= long{b} << i;
        }
        return value;
    }
    // One symbol of a prefix code, or -1 when the input ends inside it.
    TEST_UNTRACED int symbol(const prefix_code& code) {
        unsigned value = 0;
        for (unsigned n = 1; n <= code.max_bits; ++n) {
            const int b = bit();
            if (b < 0)
                return -1;
            value |= static_cast<unsigned>(b) << (n - 1);
            const int s = code.symbol_of[n][value];
            if (s >= 0)
                return s;
        }
        TEST_CHECK(false, "a fixed code is incomplete");
        return -1;
    }
};

struct reference_output {
    implode::result status = implode::result::ok;
    sink out;
    std::size_t stream_length = 0; // result ok: header to the end code's last byte
};

// The output side of the reference: a history of the last 4096 bytes, zeros
// before the output starts.
struct reference_window {
    std::array<std::uint8_t, 4096> history{};
    std::uint64_t produced = 0;
    TEST_UNTRACED void emit(sink& out, std::uint8_t byte) {
        history[produced % history.size()] = byte;
        ++produced;
        sink_bytes(out, &byte, 1);
    }
    TEST_UNTRACED void copy(sink& out, unsigned distance, unsigned length) {
        for (unsigned i = 0; i < length; ++i)
            emit(out, produced >= distance ? history[(produced - distance) % history.size()] : 0);
    }
};

// The result and output (hashed, and its first `keep` bytes kept) of the
// stream in data[0..size).
TEST_UNTRACED inline reference_output reference_explode(const std::uint8_t* data, std::size_t size,
                                                 std::size_t keep = std::numeric_limits<std::size_t>::max()) {
    namespace d = implode::detail;
    static const prefix_code lengths = make_prefix_code(d::length_code, d::length_code_bits);
    static const prefix_code distances = make_prefix_code(d::distance_code, d::distance_code_bits);
    static const prefix_code literals = make_prefix_code(d::ascii_code, d::ascii_code_bits);

    reference_output r;
    r.out.keep = keep;
    r.out.hashing = true;
    // The first read is as large as explode asks, the most a read may give.
    const std::size_t first = size < IO_LIMIT ? size : IO_LIMIT;
    const bool header_ok = size >= 2 && data[0] <= 1 && data[1] >= 4 && data[1] <= 6;
    if (first < 5 && !(first == 4 && header_ok && data[2] == 0x01 && data[3] == 0xFF)) {
        r.status = implode::result::short_input;
        return r;
    }
    if (data[1] < 4 || data[1] > 6) {
        r.status = implode::result::bad_dictionary;
        return r;
    }
    if (data[0] > 1) {
        r.status = implode::result::bad_literal_mode;
        return r;
    }
    const bool ascii = data[0] == 1;
    const unsigned dictionary_bits = data[1];

    reference_window window;
    bit_source in{data + 2, size - 2};
    for (;;) {
        // Read the whole token before applying any of it.
        const int flag = in.bit();
        if (flag < 0)
            break;
        if (flag == 0) {
            const long byte = ascii ? in.symbol(literals) : in.field(8);
            if (byte < 0)
                break;
            window.emit(r.out, static_cast<std::uint8_t>(byte));
            continue;
        }
        const int symbol = in.symbol(lengths);
        if (symbol < 0)
            break;
        const auto s = static_cast<std::size_t>(symbol);
        const long extra = in.field(d::length_extra_bits[s]);
        if (extra < 0)
            break;
        const unsigned length = d::length_base[s] + static_cast<unsigned>(extra);
        if (length == d::END_OF_STREAM_LENGTH) {
            r.stream_length = 2 + (in.next + 7) / 8;
            return r;
        }
        const int high = in.symbol(distances);
        if (high < 0)
            break;
        const unsigned low_bits = length == 2 ? 2 : dictionary_bits;
        const long low = in.field(low_bits);
        if (low < 0)
            break;
        const unsigned distance = ((static_cast<unsigned>(high) << low_bits) | static_cast<unsigned>(low)) + 1;
        window.copy(r.out, distance, length);
    }
    r.status = implode::result::truncated;
    return r;
}

// One token of a stream, where its output starts, and what it is.
struct reference_token {
    std::uint64_t at;    // output offset of its first byte
    unsigned length;     // 1 for a literal, else the copy's length
    unsigned distance;   // 0 for a literal
};

// The tokens of the stream in data[0..size), up to the end code or the first
// incomplete token (a test that wants a whole stream checks the output too).
TEST_UNTRACED inline std::vector<reference_token> reference_tokens(const std::uint8_t* data, std::size_t size) {
    namespace d = implode::detail;
    static const prefix_code lengths = make_prefix_code(d::length_code, d::length_code_bits);
    static const prefix_code distances = make_prefix_code(d::distance_code, d::distance_code_bits);
    static const prefix_code literals = make_prefix_code(d::ascii_code, d::ascii_code_bits);
    std::vector<reference_token> tokens;
    if (size < 2)
        return tokens;
    const bool ascii = data[0] == 1;
    bit_source in{data + 2, size - 2};
    std::uint64_t at = 0;
    for (;;) {
        const int flag = in.bit();
        if (flag < 0)
            return tokens;
        if (flag == 0) {
            if ((ascii ? in.symbol(literals) : in.field(8)) < 0)
                return tokens;
            tokens.push_back({at++, 1, 0});
            continue;
        }
        const int symbol = in.symbol(lengths);
        const long extra = symbol < 0 ? -1 : in.field(d::length_extra_bits[static_cast<std::size_t>(symbol)]);
        if (extra < 0)
            return tokens;
        const unsigned length = d::length_base[static_cast<std::size_t>(symbol)] + static_cast<unsigned>(extra);
        if (length == d::END_OF_STREAM_LENGTH)
            return tokens;
        const int high = in.symbol(distances);
        const unsigned low_bits = length == 2 ? 2 : data[1];
        const long low = high < 0 ? -1 : in.field(low_bits);
        if (low < 0)
            return tokens;
        tokens.push_back({at, length, ((static_cast<unsigned>(high) << low_bits) | static_cast<unsigned>(low)) + 1});
        at += length;
    }
}

} // namespace test

#endif
