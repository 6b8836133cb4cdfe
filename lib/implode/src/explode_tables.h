// Decode tables of explode, derived at compile time from the code tables.
//
// Every prefix code of the format is read LSB first, so the decoder can peek
// at the next n bits of the stream as an integer and look the code up by
// those bits directly: the entry for index i describes the one code whose
// "code as read" value equals the low bits of i. All codes of a given table
// are at most as long as its index, so one lookup finds the symbol and its
// code length, whatever bits follow the code. The tables are built here from
// the code lengths and codes in tables.h, never written out by hand, and the
// builders check that every index is covered (which holds because each code
// is complete).
#ifndef IMPLODE_EXPLODE_TABLES_H
#define IMPLODE_EXPLODE_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "tables.h"

namespace implode::detail {

// ---- Lengths -------------------------------------------------------------
// Length codes are 2 to 7 bits long, so 7 peeked bits select the entry.
inline constexpr unsigned LENGTH_PEEK_BITS = 7;

struct length_entry {
    std::uint16_t base;     // smallest length value of the symbol
    std::uint8_t code_bits; // bits of the code itself
    std::uint8_t extra;     // extra bits that follow the code, added to base
};

constexpr std::array<length_entry, 1u << LENGTH_PEEK_BITS> make_length_decode() {
    std::array<length_entry, 1u << LENGTH_PEEK_BITS> table{};
    std::array<bool, 1u << LENGTH_PEEK_BITS> filled{};
    for (unsigned symbol = 0; symbol < length_code.size(); ++symbol) {
        const unsigned bits = length_code_bits[symbol];
        // Every index whose low `bits` bits are the code belongs to it.
        for (unsigned high = 0; high < (1u << (LENGTH_PEEK_BITS - bits)); ++high) {
            const unsigned index = length_code[symbol] | (high << bits);
            if (filled[index])
                throw "length code is not a prefix code";
            filled[index] = true;
            table[index] = {length_base[symbol], static_cast<std::uint8_t>(bits),
                            length_extra_bits[symbol]};
        }
    }
    for (bool f : filled)
        if (!f)
            throw "length code is not complete";
    return table;
}
// Table: next 7 bits after the flag -> length symbol's base, code bits, extra bits.
inline constexpr auto length_decode = make_length_decode();

// The same lookup shaped for the fast decoding loop: one entry gives all it
// needs to take the length and find the distance code that follows.
struct match_length_entry {
    std::uint16_t base;           // smallest length value of the symbol
    std::uint16_t mask;           // mask of the extra bits
    std::uint8_t shift;           // flag bit + code bits: where the extra bits start
    std::uint8_t total;           // flag bit + code bits + extra bits
};

constexpr std::array<match_length_entry, 1u << LENGTH_PEEK_BITS> make_match_length_decode() {
    std::array<match_length_entry, 1u << LENGTH_PEEK_BITS> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        const length_entry e = length_decode[i];
        table[i] = {e.base, static_cast<std::uint16_t>((1u << e.extra) - 1),
                    static_cast<std::uint8_t>(1 + e.code_bits),
                    static_cast<std::uint8_t>(1 + e.code_bits + e.extra)};
    }
    return table;
}
// Table: the 7 bits after a flag bit of 1 -> length fields, as above.
inline constexpr auto match_length_decode = make_match_length_decode();

// ---- Distances -----------------------------------------------------------
// Distance codes are 2 to 8 bits long, so 8 peeked bits select the entry.
inline constexpr unsigned DISTANCE_PEEK_BITS = 8;

struct distance_entry {
    std::uint8_t high;      // the distance code: the high part of distance - 1
    std::uint8_t code_bits; // bits of the code itself
};

constexpr std::array<distance_entry, 1u << DISTANCE_PEEK_BITS> make_distance_decode() {
    std::array<distance_entry, 1u << DISTANCE_PEEK_BITS> table{};
    std::array<bool, 1u << DISTANCE_PEEK_BITS> filled{};
    for (unsigned symbol = 0; symbol < distance_code.size(); ++symbol) {
        const unsigned bits = distance_code_bits[symbol];
        for (unsigned high = 0; high < (1u << (DISTANCE_PEEK_BITS - bits)); ++high) {
            const unsigned index = distance_code[symbol] | (high << bits);
            if (filled[index])
                throw "distance code is not a prefix code";
            filled[index] = true;
            table[index] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(bits)};
        }
    }
    for (bool f : filled)
        if (!f)
            throw "distance code is not complete";
    return table;
}
// Table: next 8 bits -> distance code and its length in bits.
inline constexpr auto distance_decode = make_distance_decode();

// ---- ASCII literals ------------------------------------------------------
// ASCII codes are 4 to 13 bits long. One flat table of 2^13 entries would
// cost 16 KiB of the program's size and spread its lookups over more cache
// than the window, so the lookup has two levels: the next 8 bits select a
// primary entry, which holds the symbol of every code of up to 8 bits; the
// longer codes all share a few 8-bit prefixes, and each such prefix links to
// a secondary table selected by the 5 bits after it.
//
// Entry layout (16 bits): bits 0-7 the byte value, bits 8-15 the code length.
// A code length of 0 marks a link; its bits 0-7 then give the secondary table.
inline constexpr unsigned ASCII_PRIMARY_BITS = 8;
inline constexpr unsigned ASCII_SECONDARY_BITS = 5;
inline constexpr unsigned ASCII_MAX_BITS = ASCII_PRIMARY_BITS + ASCII_SECONDARY_BITS;

// The 8-bit prefixes of codes longer than 8 bits, in increasing order.
struct ascii_prefixes {
    std::array<std::uint8_t, 256> prefix{};
    unsigned count = 0;
};
constexpr ascii_prefixes find_ascii_prefixes() {
    std::array<bool, 256> used{};
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
        if (ascii_code_bits[symbol] > ASCII_MAX_BITS)
            throw "ASCII code too long for two levels";
        if (ascii_code_bits[symbol] > ASCII_PRIMARY_BITS)
            used[ascii_code[symbol] & 0xFFu] = true;
    }
    ascii_prefixes p{};
    for (unsigned i = 0; i < 256; ++i)
        if (used[i])
            p.prefix[p.count++] = static_cast<std::uint8_t>(i);
    return p;
}
inline constexpr ascii_prefixes ascii_long_prefixes = find_ascii_prefixes();
inline constexpr unsigned ASCII_SECONDARY_TABLES = ascii_long_prefixes.count;

struct ascii_decode_tables {
    std::array<std::uint16_t, 1u << ASCII_PRIMARY_BITS> primary{};
    std::array<std::uint16_t, ASCII_SECONDARY_TABLES << ASCII_SECONDARY_BITS> secondary{};
};

constexpr ascii_decode_tables make_ascii_decode() {
    ascii_decode_tables t{};
    std::array<bool, 1u << ASCII_PRIMARY_BITS> primary_filled{};
    std::array<bool, ASCII_SECONDARY_TABLES << ASCII_SECONDARY_BITS> secondary_filled{};
    for (unsigned n = 0; n < ASCII_SECONDARY_TABLES; ++n) {
        t.primary[ascii_long_prefixes.prefix[n]] = static_cast<std::uint16_t>(n); // link, length 0
        primary_filled[ascii_long_prefixes.prefix[n]] = true;
    }
    for (unsigned symbol = 0; symbol < 256; ++symbol) {
        const unsigned bits = ascii_code_bits[symbol];
        const unsigned code = ascii_code[symbol];
        const auto entry = static_cast<std::uint16_t>(symbol | (bits << 8));
        if (bits <= ASCII_PRIMARY_BITS) {
            for (unsigned high = 0; high < (1u << (ASCII_PRIMARY_BITS - bits)); ++high) {
                const unsigned index = code | (high << bits);
                if (primary_filled[index])
                    throw "ASCII code is not a prefix code";
                primary_filled[index] = true;
                t.primary[index] = entry;
            }
        } else {
            unsigned table = 0;
            while (ascii_long_prefixes.prefix[table] != (code & 0xFFu))
                ++table;
            const unsigned rest_bits = bits - ASCII_PRIMARY_BITS;
            const unsigned rest = code >> ASCII_PRIMARY_BITS;
            for (unsigned high = 0; high < (1u << (ASCII_SECONDARY_BITS - rest_bits)); ++high) {
                const unsigned index = (table << ASCII_SECONDARY_BITS) | rest | (high << rest_bits);
                if (secondary_filled[index])
                    throw "ASCII code is not a prefix code";
                secondary_filled[index] = true;
                t.secondary[index] = entry;
            }
        }
    }
    for (bool f : primary_filled)
        if (!f)
            throw "ASCII code is not complete";
    for (bool f : secondary_filled)
        if (!f)
            throw "ASCII code is not complete";
    return t;
}
// Table: next 8 bits -> byte and code length, or a link; link and next 5 bits
// -> byte and code length.
inline constexpr ascii_decode_tables ascii_decode = make_ascii_decode();

// Spot checks against codes the format states outright.
static_assert(length_decode[0x03].base == 3 && length_decode[0x03].code_bits == 2);
static_assert(length_decode[0x00].base == 264 && length_decode[0x00].extra == 8);
static_assert(distance_decode[0x03].high == 0 && distance_decode[0x03].code_bits == 2);
static_assert(distance_decode[0x00].high == 63 && distance_decode[0x00].code_bits == 8);
static_assert(ascii_decode.primary[0x0F] == (0x20 | (4u << 8)));     // space, 1111
static_assert(ascii_decode.primary[0x31] == (0x41 | (6u << 8)));     // 'A', 100011

} // namespace implode::detail

#endif
