// Tables derived from the fixed codes of common/tables.h for the compressor:
// the length symbol of every copy length, and the number of bits that each
// part of a token costs. Every code of the format is fixed, so the cost of a token
// depends only on its kind, its length and the class of its distance.
#ifndef IMPLODE_IMPLODE_COSTS_H
#define IMPLODE_IMPLODE_COSTS_H

#include "common/tables.h"

#include <array>
#include <cstdint>

namespace implode::detail {

// Table: copy length (0..519) -> length symbol (0..15). Entries 0 and 1 unused.
constexpr std::array<std::uint8_t, END_OF_STREAM_LENGTH + 1> make_length_symbol() {
    std::array<std::uint8_t, END_OF_STREAM_LENGTH + 1> symbol{};
    for (unsigned s = 0; s < 16; ++s)
        for (unsigned l = length_base[s]; l < length_base[s] + (1u << length_extra_bits[s]); ++l)
            symbol[l] = static_cast<std::uint8_t>(s);
    return symbol;
}
inline constexpr auto length_symbol = make_length_symbol();

// Table: copy length -> bits of its length code plus extra bits.
constexpr std::array<std::uint8_t, END_OF_STREAM_LENGTH + 1> make_length_cost() {
    std::array<std::uint8_t, END_OF_STREAM_LENGTH + 1> cost{};
    for (unsigned l = MIN_MATCH; l <= END_OF_STREAM_LENGTH; ++l)
        cost[l] = static_cast<std::uint8_t>(length_code_bits[length_symbol[l]] +
                                            length_extra_bits[length_symbol[l]]);
    return cost;
}
inline constexpr auto length_cost = make_length_cost();

static_assert(length_cost[2] == 3 && length_cost[3] == 2 && length_cost[9] == 5);
static_assert(length_cost[12] == 7 && length_cost[264] == 15 && length_cost[518] == 15);

// Table: copy length -> the bits to send for the length part, as one LSB-first
// field of length_cost[] bits: the code (as read) then the extra bits.
constexpr std::array<std::uint16_t, END_OF_STREAM_LENGTH + 1> make_length_field() {
    std::array<std::uint16_t, END_OF_STREAM_LENGTH + 1> field{};
    for (unsigned l = MIN_MATCH; l <= END_OF_STREAM_LENGTH; ++l) {
        const unsigned s = length_symbol[l];
        field[l] = static_cast<std::uint16_t>(length_code[s] |
                                              ((l - length_base[s]) << length_code_bits[s]));
    }
    return field;
}
inline constexpr auto length_field = make_length_field();

// Bits of the distance part of a copy of length 3 or more with dictionary
// code k = low_bits: the code of (distance - 1) >> k, then k low bits. For
// length 2 the same with k = 2.
inline unsigned distance_cost(unsigned distance, unsigned low_bits) {
    return distance_code_bits[(distance - 1) >> low_bits] + low_bits;
}

// Bits of one literal in binary mode (flag not counted): the byte itself.
inline constexpr unsigned BINARY_LITERAL_BITS = 8;

} // namespace implode::detail

#endif
