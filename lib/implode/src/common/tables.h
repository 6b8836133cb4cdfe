// Fixed code tables of the implode stream format.
//
// The format uses three fixed prefix codes: 16 length codes, 64 distance codes
// and, in ASCII literal mode, 256 literal codes. Only the code lengths are
// written out here. The codes follow from the lengths by one canonical rule:
// take the symbols by code length, shortest first, and by symbol number within
// a length; count codes up from all zeros, shifting left as the length grows;
// then invert every bit. Codes are sent most significant bit first, and the
// stream is read from each byte's bit 0 upward, so the value a decoder sees when
// it reads a code's bits as a plain LSB-first field is the code bit-reversed.
// The tables below hold that value ("code as read"), which is what both the
// writer and the table-driven reader need.
#ifndef IMPLODE_COMMON_TABLES_H
#define IMPLODE_COMMON_TABLES_H

#include "common/sizes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace implode::detail {

// ---- Lengths -------------------------------------------------------------
// Table: length symbol -> code length in bits.
inline constexpr std::array<std::uint8_t, 16> length_code_bits = {
    3, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7,
};
// Table: length symbol -> number of extra bits added to its base.
inline constexpr std::array<std::uint8_t, 16> length_extra_bits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
};
constexpr std::array<std::uint16_t, 16> make_length_base() {
    std::array<std::uint16_t, 16> base{};
    base[0] = MIN_MATCH;
    for (std::size_t i = 1; i < base.size(); ++i)
        base[i] = static_cast<std::uint16_t>(base[i - 1] + (1u << length_extra_bits[i - 1]));
    return base;
}
inline constexpr auto length_base = make_length_base();

// The end code is the last symbol with all its extra bits set.
static_assert(length_base[15] + (1u << length_extra_bits[15]) - 1 == END_OF_STREAM_LENGTH);

// ---- Distances -----------------------------------------------------------
// Table: distance code -> code length in bits. The code gives the high part of
// distance - 1; the low part follows as 2 plain bits for a length-2 copy and
// as k plain bits otherwise (k = dictionary code, header byte 1).
inline constexpr std::array<std::uint8_t, 64> distance_code_bits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

// ---- ASCII literals ------------------------------------------------------
// Table: byte value -> code length in bits (literal mode 1). The flag bit that
// introduces every literal is not counted.
inline constexpr std::array<std::uint8_t, 256> ascii_code_bits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12,  8,  7, 12, 12,  7, 12, 12,  // 0x00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 0x10
     4, 10,  8, 12, 10, 12, 10,  8,  7,  7,  8,  9,  7,  6,  7,  8,  // 0x20
     7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8, 12, 11,  7,  9, 11,  // 0x30
    12,  6,  7,  6,  6,  5,  7,  8,  8,  6, 11,  9,  6,  7,  6,  6,  // 0x40
     7, 11,  6,  6,  6,  7,  9,  8,  9,  9, 11,  8, 11,  9, 12,  8,  // 0x50
    12,  5,  6,  6,  6,  5,  6,  6,  6,  5, 11,  7,  5,  6,  5,  5,  // 0x60
     6, 10,  5,  5,  5,  5,  8,  7,  8,  8, 10, 11, 11, 12, 12, 12,  // 0x70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xA0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xB0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xC0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xD0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // 0xE0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xF0
};

// ---- Derivation ----------------------------------------------------------
constexpr std::uint16_t reverse_bits(std::uint16_t value, unsigned bits) {
    std::uint16_t out = 0;
    for (unsigned i = 0; i < bits; ++i)
        out = static_cast<std::uint16_t>(out | (((unsigned{value} >> i) & 1u) << (bits - 1 - i)));
    return out;
}

// Applies the canonical rule above to a list of code lengths (1..15 bits).
template <std::size_t N>
constexpr std::array<std::uint16_t, N> make_codes(const std::array<std::uint8_t, N>& bits) {
    std::array<std::uint16_t, N> codes{};
    unsigned code = 0;
    unsigned previous_bits = 0;
    bool first = true;
    for (unsigned length = 1; length <= 15; ++length) {
        for (std::size_t symbol = 0; symbol < N; ++symbol) {
            if (bits[symbol] != length)
                continue;
            if (first) {
                code = 0;
                first = false;
            } else {
                code = (code + 1) << (length - previous_bits);
            }
            previous_bits = length;
            const unsigned inverted = ~code & ((1u << length) - 1);
            codes[symbol] = reverse_bits(static_cast<std::uint16_t>(inverted), length);
        }
    }
    return codes;
}

// Table: symbol -> code as read LSB first (see the top of this file).
inline constexpr auto length_code = make_codes(length_code_bits);
inline constexpr auto distance_code = make_codes(distance_code_bits);
inline constexpr auto ascii_code = make_codes(ascii_code_bits);

// Spot checks against values the format states outright.
static_assert(length_code[0] == 0x05 && length_code[1] == 0x03 && length_code[15] == 0x00);
static_assert(length_code[14] == 0x40 && length_code[9] == 0x18);
static_assert(distance_code[0] == 0x03 && distance_code[1] == 0x0D && distance_code[63] == 0x00);
static_assert(distance_code[22] == 0x42 && distance_code[48] == 0xF0);
static_assert(ascii_code[0x20] == 0x000F && ascii_code[0x41] == 0x0031 && ascii_code[0xFF] == 0x0000);
static_assert(ascii_code[0x00] == 0x0490 && ascii_code[0x1A] == 0x1240 && ascii_code[0xE1] == 0x0D40);

} // namespace implode::detail

#endif
