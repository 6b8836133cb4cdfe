// Decode tables of explode: the fixed ones, derived at compile time from the
// code tables, and the builder of the two that depend on the stream's header.
//
// Every prefix code of the format is read LSB first, so the decoder can peek
// at the next n bits of the stream as an integer and look the code up by
// those bits directly: the entry for index i describes the one code whose
// "code as read" value equals the low bits of i. All codes of a given table
// are at most as long as its index, so one lookup finds the symbol and its
// code length, whatever bits follow the code. The tables are built here from
// the code lengths and codes in common/tables.h, never written out by hand,
// and the builders check that every index is covered (which holds because
// each code is complete).
#ifndef IMPLODE_EXPLODE_DECODE_TABLES_H
#define IMPLODE_EXPLODE_DECODE_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/sizes.h"
#include "common/tables.h"

namespace implode::detail {

// The builders below run only at compile time. A fault in a code table calls
// this function, which is not constexpr, so the build stops there with the
// reason in the trace; a throw would do the same but needs exceptions, which
// a freestanding build has not. It is never defined: nothing calls it at run
// time.
void table_is_broken(const char* reason);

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
                table_is_broken("length code is not a prefix code");
            filled[index] = true;
            table[index] = {length_base[symbol], static_cast<std::uint8_t>(bits),
                            length_extra_bits[symbol]};
        }
    }
    for (bool f : filled)
        if (!f)
            table_is_broken("length code is not complete");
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
                table_is_broken("distance code is not a prefix code");
            filled[index] = true;
            table[index] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(bits)};
        }
    }
    for (bool f : filled)
        if (!f)
            table_is_broken("distance code is not complete");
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
            table_is_broken("ASCII code too long for two levels");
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
                    table_is_broken("ASCII code is not a prefix code");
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
                    table_is_broken("ASCII code is not a prefix code");
                secondary_filled[index] = true;
                t.secondary[index] = entry;
            }
        }
    }
    for (bool f : primary_filled)
        if (!f)
            table_is_broken("ASCII code is not complete");
    for (bool f : secondary_filled)
        if (!f)
            table_is_broken("ASCII code is not complete");
    return t;
}
// Table: next 8 bits -> byte and code length, or a link; link and next 5 bits
// -> byte and code length.
inline constexpr ascii_decode_tables ascii_decode = make_ascii_decode();

// The ASCII code at the bottom of `b` (the bits after its flag): the byte in
// bits 0-7, its length above. Looks at 13 bits at most.
template <typename Bits>
inline unsigned ascii_literal(Bits b) {
    unsigned e = ascii_decode.primary[b & 0xFFu];
    if ((e >> 8) == 0)
        e = ascii_decode.secondary[((e & 0xFFu) << ASCII_SECONDARY_BITS) |
                                   static_cast<unsigned>((b >> ASCII_PRIMARY_BITS) & 0x1Fu)];
    return e;
}

// ---- The per-stream tables of the fast loops -----------------------------
// Two tables depend on the stream's dictionary code, so explode builds them
// for each stream (see build_token_table) in its work area.

inline constexpr unsigned TOKEN_TABLE_BITS = 12; // index bits of the token table
inline constexpr unsigned TOKEN_TABLE_SIZE = 1u << TOKEN_TABLE_BITS;
inline constexpr unsigned DISTANCE_FIELDS_SIZE = 512;
// Distance given to a literal by the token table: far enough back that the
// bytes there were stored long ago, and no multiple of 4096 (a load from
// there would seem to alias the store it feeds).
inline constexpr unsigned LITERAL_DISTANCE = 3001;

// Table: 0..255 the next 8 bits after a length 2, 256..511 after any other
// length -> distance fields (built for the stream's dictionary).
struct distance_fields {
    std::uint16_t base;     // (distance code << low bits) + 1
    std::uint8_t code_bits; // bits of the distance code
    std::uint8_t total;     // code bits + low bits
    std::uint32_t mask;     // mask of the low bits
};

// One entry of the token table: the next 12 bits -> the token they start,
// for every literal and for every match whose head (flag, length code, extra
// bits, distance code) fits in them, which leaves out lengths over 23.
// Fields: bits 0-5 the token's bits (bit 5 always 0; for a literal in ASCII
// mode 0: its code is looked up apart), 6-10 its length - 1 (0 for a literal;
// NOT_DECODED where the table does not decode the token: a longer match or
// head, or the end code), 11-22 the distance base, (distance code << low
// bits) + 1, 26-31 64 minus the number of low distance bits. The low distance
// bits end the token, so they are the top bits of the token's bits once those
// are moved to the top of 64. The distance is the base plus the low bits; a
// literal has base LITERAL_DISTANCE and 2 "low bits" (any bits of it), so it
// still copies from far back. A length field of 16 or more has the LONG_TOKEN
// bit set. The fields sit where they take the fewest operations to extract: a
// 64-bit shift by the entry itself counts only its low 6 bits, the token's
// bits.
constexpr std::uint32_t token_entry(unsigned bits, unsigned low_bits, unsigned length_field, unsigned base) {
    return bits | (length_field << 6) | (base << 11) | ((64 - low_bits) << 26);
}
inline constexpr unsigned NOT_DECODED = 31;
inline constexpr unsigned TABLE_MAX_LENGTH = NOT_DECODED; // largest length the table holds
inline constexpr std::uint32_t LONG_TOKEN = 0x10u << 6;   // length field 16..31
[[gnu::always_inline]] inline unsigned entry_bits(std::uint32_t e) { return e & 63u; }
[[gnu::always_inline]] inline unsigned entry_length_field(std::uint32_t e) { return (e >> 6) & 31u; }
// The distance of entry `e` for a token at the bottom of `low`.
[[gnu::always_inline]] inline unsigned entry_distance(std::uint32_t e, std::uint64_t low) {
    const std::uint64_t token_at_top = low << ((0u - e) & 63u); // its bits at the top (all of low if none)
    return ((e >> 11) & 0xFFFu) + static_cast<unsigned>(token_at_top >> (e >> 26));
}
// The entry of a match whose head the table does not hold: its length part
// only, so that the decoding of the rest needs one lookup. Its bits field
// holds the bits of flag, length code and extra bits, bits 23-25 those of the
// length code, and the base field the length base plus LITERAL_DISTANCE, which
// keeps the distance the fast loops make of it far back. Never a length 2,
// whose heads all fit in the table.
constexpr std::uint32_t length_part_entry(match_length_entry le) {
    return token_entry(le.total, 2, NOT_DECODED, LITERAL_DISTANCE + le.base) | (unsigned{le.shift} - 1u) << 23;
}
// The length base of a length part entry, and the bits of its length code.
[[gnu::always_inline]] inline unsigned entry_length_base(std::uint32_t e) {
    return ((e >> 11) & 0xFFFu) - LITERAL_DISTANCE;
}
[[gnu::always_inline]] inline unsigned entry_length_code_bits(std::uint32_t e) { return (e >> 23) & 7u; }
// The base field holds the largest length base, and the distance made of it
// (the base plus up to 3) stays inside the 4096 bytes of history.
static_assert(LITERAL_DISTANCE + length_base[15] + 3 <= MAX_DISTANCE);

// The match heads (flag, length code, extra bits, distance code) that fit in
// the token table's index, listed at compile time so that a stream's table
// takes one pass of stores.
// Fields of one: bits 0-11 the head's bits as read, 12-15 its length in
// bits, 16-20 the match length, 21-26 the distance code.
using match_head = std::uint32_t;
constexpr unsigned count_match_heads() {
    unsigned n = 0;
    for (unsigned symbol = 0; symbol < length_code.size(); ++symbol)
        for (unsigned extra = 0; extra < (1u << length_extra_bits[symbol]); ++extra)
            for (unsigned high = 0; high < distance_code.size(); ++high)
                if (1u + length_code_bits[symbol] + length_extra_bits[symbol] + distance_code_bits[high] <=
                        TOKEN_TABLE_BITS &&
                    length_base[symbol] + extra <= TABLE_MAX_LENGTH)
                    ++n;
    return n;
}
constexpr std::array<match_head, count_match_heads()> make_match_heads() {
    std::array<match_head, count_match_heads()> heads{};
    unsigned n = 0;
    for (unsigned symbol = 0; symbol < length_code.size(); ++symbol) {
        const unsigned length_bits = 1u + length_code_bits[symbol] + length_extra_bits[symbol];
        for (unsigned extra = 0; extra < (1u << length_extra_bits[symbol]); ++extra) {
            const unsigned length = length_base[symbol] + extra;
            const unsigned length_part = 1u | (unsigned{length_code[symbol]} << 1) |
                                         (extra << (1 + length_code_bits[symbol]));
            for (unsigned high = 0; high < distance_code.size(); ++high) {
                const unsigned bits = length_bits + distance_code_bits[high];
                if (bits > TOKEN_TABLE_BITS || length > TABLE_MAX_LENGTH)
                    continue;
                heads[n++] = (length_part | (unsigned{distance_code[high]} << length_bits)) | (bits << 12) |
                             (length << 16) | (high << 21);
            }
        }
    }
    return heads;
}
inline constexpr auto match_heads = make_match_heads();

// Fills the token table and the distance fields for a stream in literal mode
// `ascii` with `dict_bits` low distance bits after lengths of 3 or more.
inline void build_token_table(std::uint32_t (&token)[TOKEN_TABLE_SIZE],
                              distance_fields (&distance)[DISTANCE_FIELDS_SIZE], bool ascii,
                              unsigned dict_bits) {
    // Every literal (flag 0, the even entries), and for every match (flag 1)
    // its length part, until the heads below cover the whole head. The length
    // code lies in the low 8 bits, so the first 256 entries repeat.
    for (unsigned i = 0; i < 256; i += 2) {
        token[i] = token_entry(ascii ? 0 : 9, 2, 0, LITERAL_DISTANCE);
        token[i + 1] = length_part_entry(match_length_decode[(i >> 1) & 0x7Fu]);
    }
    for (unsigned i = 256; i < TOKEN_TABLE_SIZE; i += 256)
        std::memcpy(&token[i], &token[0], 256 * sizeof token[0]);
    for (const match_head h : match_heads) {
        const unsigned bits = (h >> 12) & 15u;
        const unsigned length = (h >> 16) & 31u;
        const unsigned high = h >> 21;
        const unsigned low_bits = length == MIN_MATCH ? 2 : dict_bits;
        const std::uint32_t entry = token_entry(bits + low_bits, low_bits, length - 1, (high << low_bits) + 1);
        for (unsigned i = h & 0xFFFu; i < TOKEN_TABLE_SIZE; i += 1u << bits)
            token[i] = entry;
    }
    // The rest of each match: two lookups, for the distance code per length kind.
    for (unsigned i = 0; i < DISTANCE_FIELDS_SIZE; ++i) {
        const distance_entry e = distance_decode[i & 0xFFu];
        const unsigned low_bits = i < 256 ? 2 : dict_bits;
        distance[i] = {static_cast<std::uint16_t>((unsigned{e.high} << low_bits) + 1), e.code_bits,
                       static_cast<std::uint8_t>(e.code_bits + low_bits), (1u << low_bits) - 1};
    }
}

// Spot checks against codes the format states outright.
static_assert(length_decode[0x03].base == 3 && length_decode[0x03].code_bits == 2);
static_assert(length_decode[0x00].base == 264 && length_decode[0x00].extra == 8);
static_assert(distance_decode[0x03].high == 0 && distance_decode[0x03].code_bits == 2);
static_assert(distance_decode[0x00].high == 63 && distance_decode[0x00].code_bits == 8);
static_assert(ascii_decode.primary[0x0F] == (0x20 | (4u << 8)));     // space, 1111
static_assert(ascii_decode.primary[0x31] == (0x41 | (6u << 8)));     // 'A', 100011

} // namespace implode::detail

#endif
