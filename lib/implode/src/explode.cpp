// explode: the decoder of the implode stream format.
//
// The stream is a sequence of tokens (a literal, a match, or the end code),
// each at most 30 bits long, read LSB first from each byte. The decoder keeps
// up to 64 pending bits in a bit buffer, refilled 8 bytes at a time, and
// decodes every prefix code by table lookups on peeked bits: one lookup in a
// per-stream token table for literals and short matches, two more for the
// rest (explode_tables.h holds the fixed tables).
//
// Why it is laid out this way: the output window holds the last 4096 bytes of
// output (the largest distance) directly in front of the bytes being produced,
// so a match copies from `out - distance` without any wrap test, in chunks of
// 8 or 16 bytes, and it starts out as 4096 zero bytes, so a distance that
// reaches before the start of the output copies zeros, deterministically.
// Output accumulates behind the history until the window is nearly full; then
// whole 4096-byte pieces are written and the last 4096 bytes are moved to the
// front.
//
// A token is applied only once all its bits are known to be present, so when
// the input ends early every complete token has been written and nothing of
// an incomplete one has. All state lives in the caller's work area; the
// tables outside it are constant.
#include <bit>
#include <cstdint>
#include <cstring>

#include "explode_tables.h"
#include "implode/implode.h"

namespace implode {
namespace {

using detail::ascii_decode;
using detail::distance_decode;

inline constexpr unsigned IO_PIECE = 4096;    // largest count handed to a callback
inline constexpr unsigned HISTORY = 4096;     // largest distance
inline constexpr unsigned OUTPUT_SPAN = 16384; // output collected before a flush
inline constexpr unsigned COPY_SLACK = 64;    // wide copies may write this far past a match
inline constexpr unsigned WIDE_LOAD = 8;       // bytes of one bit buffer refill
// The fast loops (see expand()), and the steps of one stretch of them.
inline constexpr unsigned MIXED_LOOP = 0;
inline constexpr unsigned LITERAL_LOOP = 1;
inline constexpr unsigned LITERAL_RUN_LOOP = 2;
inline constexpr unsigned STRETCH = 32;
// Output per token, in quarter bytes, up to which a stretch counts as nearly
// all literals, and in bytes, from which as mostly long matches: either way
// the next stretch takes the literal loop.
inline constexpr std::ptrdiff_t LITERAL_LOOP_BELOW = 5;
inline constexpr std::ptrdiff_t LITERAL_LOOP_ABOVE = 10;
// Flag bits of six literals in a row (binary mode), decoded in one step.
inline constexpr std::uint64_t SIX_LITERAL_FLAGS = 0x0000201008040201ull;
inline constexpr unsigned MAX_STEP_BITS = 54; // six literals; a token takes at most 30
// Input a stretch may need: its steps, the 8-byte loads, and the bytes the
// first refill takes.
inline constexpr unsigned STRETCH_INPUT = (STRETCH * MAX_STEP_BITS + 7) / 8 + 2 * WIDE_LOAD;
// Output a stretch may make past the window limit: the window is tested
// only between stretches.
inline constexpr unsigned STRETCH_OUTPUT = STRETCH * detail::MAX_MATCH;
inline constexpr unsigned TOKEN_TABLE_BITS = 12; // index bits of the token table
// Input bytes (after the header) from which the fast loops are worth
// building their tables (a few microseconds); a shorter stream goes through
// the slow loop alone.
inline constexpr std::size_t FAST_FROM = 2048;
inline constexpr unsigned TOKEN_TABLE_SIZE = 1u << TOKEN_TABLE_BITS;
// Distance given to a literal by the token table: far enough back that the
// bytes there were stored long ago, and no multiple of 4096 (a load from
// there would seem to alias the store it feeds).
inline constexpr unsigned LITERAL_DISTANCE = 3001;

// Everything explode keeps, inside the caller's work area.
struct explode_state {
    // Table: 0..255 the next 8 bits after a length 2, 256..511 after any
    // other length -> distance fields (built for the stream's dictionary).
    struct distance_fields {
        std::uint16_t base;     // (distance code << low bits) + 1
        std::uint8_t code_bits; // bits of the distance code
        std::uint8_t total;     // code bits + low bits
        std::uint32_t mask;     // mask of the low bits
    } distance[512];
    // Table: the next 12 bits -> the token they start, for every literal and
    // for every match whose head (flag, length code, extra bits, distance
    // code) fits in them, which leaves out lengths over 23; see token_entry().
    std::uint32_t token[TOKEN_TABLE_SIZE];
    std::uint8_t window[HISTORY + OUTPUT_SPAN + STRETCH_OUTPUT + COPY_SLACK]; // history, then output
    std::uint8_t input[STRETCH_INPUT + IO_PIECE]; // kept bytes, then bytes from the read callback
};
static_assert(sizeof(explode_state) + alignof(std::uint64_t) <= EXPLODE_WORK_SIZE);

// One decoded token.
struct token {
    unsigned bits;   // bits the token takes in the stream
    unsigned length; // 0 for a literal, 2..518 for a match, 519 for the end code
    unsigned value;  // the literal byte, or the match distance (1..4096)
};

// Decodes the token at the bottom of `b`. Uses only the bits it reports in
// `bits`; the bits above need not be input at all (they may be zeros past the
// end), since every code found in bits that are input is the true code.
//
// Format notes: a length-2 match always has 2 low distance bits, every longer
// one has `dict_bits` of them (the header's dictionary code).
template <bool Ascii>
inline token decode_token(std::uint64_t b, unsigned dict_bits) {
    if ((b & 1u) == 0) {
        if constexpr (!Ascii)
            return {9, 0, static_cast<unsigned>((b >> 1) & 0xFFu)};
        unsigned e = ascii_decode.primary[(b >> 1) & 0xFFu];
        if ((e >> 8) == 0)
            e = ascii_decode.secondary[((e & 0xFFu) << detail::ASCII_SECONDARY_BITS) |
                                       ((b >> (1 + detail::ASCII_PRIMARY_BITS)) & 0x1Fu)];
        return {1 + (e >> 8), 0, e & 0xFFu};
    }
    const detail::match_length_entry le = detail::match_length_decode[(b >> 1) & 0x7Fu];
    const unsigned length = le.base + static_cast<unsigned>((b >> le.shift) & le.mask);
    unsigned used = le.total;
    if (length == detail::END_OF_STREAM_LENGTH)
        return {used, length, 0};
    const detail::distance_entry de = distance_decode[(b >> used) & 0xFFu];
    used += de.code_bits;
    const unsigned low_bits = length == 2 ? 2u : dict_bits;
    const unsigned low = static_cast<unsigned>((b >> used) & ((1u << low_bits) - 1u));
    used += low_bits;
    return {used, length, ((unsigned{de.high} << low_bits) | low) + 1u};
}

// Chunk copies: load the whole chunk, then store it, so the two ranges may
// overlap (the loops rely on that; a plain memcpy would not allow it).
inline void copy8(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t chunk[8];
    std::memcpy(chunk, from, 8);
    std::memcpy(to, chunk, 8);
}
inline void copy16(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
}

// Tables: distance 1..7 -> the smallest multiple of it that is at least 8;
// distance 1..15 -> the largest multiple of it that is at most 16. Once the
// first 8 bytes of a match at a distance under 8 are in place, the bytes from
// there on repeat the bytes step8 back, which no 8-byte chunk overlaps. Once
// the first 16 are in place, every 16-byte chunk that starts a multiple of
// the distance further on holds the same bytes as the first.
inline constexpr std::uint8_t short_distance_step8[8] = {0, 8, 8, 9, 8, 10, 12, 14};
inline constexpr std::uint8_t short_distance_stride[16] = {0, 16, 16, 15, 16, 15, 12, 14,
                                                           16, 9, 10, 11, 12, 13, 14, 15};

// Copies a match of `length` bytes from `distance` back, with the result of a
// byte-by-byte copy, and returns the end of the match. Writes up to
// COPY_SLACK bytes past the end of the match, which later output overwrites.
//
// Every chunk is read only from bytes that are already final: at a distance
// of 16 or more, a 16-byte chunk ends at or before the chunk being written
// starts. Shorter distances first build 16 bytes, then repeat them (see the
// tables above).
inline std::uint8_t* copy_match(std::uint8_t* out, unsigned distance, unsigned length) {
    std::uint8_t* const end = out + length;
    const std::uint8_t* src = out - distance;
    if (distance >= 16) {
        // Most matches are done by the first 64 bytes, without a loop test.
        copy16(out, src);
        copy16(out + 16, src + 16);
        copy16(out + 32, src + 32);
        copy16(out + 48, src + 48);
        if (length > 64) {
            out += 64;
            src += 64;
            do {
                copy16(out, src);
                copy16(out + 16, src + 16);
                out += 32;
                src += 32;
            } while (out < end);
        }
        return end;
    }
    if (distance >= 8) {
        copy8(out, src);
        copy8(out + 8, src + 8);
    } else if (distance == 1) {
        const std::uint64_t pattern = 0x0101010101010101ull * *src;
        std::memcpy(out, &pattern, 8);
        std::memcpy(out + 8, &pattern, 8);
    } else {
        for (unsigned i = 0; i < 8; ++i)
            out[i] = src[i];
        copy8(out + 8, out + 8 - short_distance_step8[distance]);
    }
    if (length > 16) {
        // The same 16 bytes over and over, from a register: no store waits
        // for a load of what was just stored.
        std::uint8_t pattern[16];
        std::memcpy(pattern, out, 16);
        const unsigned stride = short_distance_stride[distance];
        out += stride;
        do {
            std::memcpy(out, pattern, 16);
            std::memcpy(out + stride, pattern, 16);
            out += 2 * stride;
        } while (out < end);
    }
    return end;
}

// The caller's callbacks, their context, and the counts explode reports.
struct io {
    context_read_fn read;
    context_write_fn write;
    void* context;
    explode_totals totals; // input_used: every byte read, until the end
};

// Hands `count` bytes (at most IO_PIECE) from `data` to the write callback.
inline void write_piece(io& f, const std::uint8_t* data, unsigned count) {
    f.write(f.context, data, count);
    f.totals.output_size += count;
}

// Reads up to IO_PIECE bytes into `buffer`; trusts no count above that.
inline unsigned read_piece(io& f, std::uint8_t* buffer) {
    const std::size_t got = f.read(f.context, buffer, IO_PIECE);
    const unsigned n = got > IO_PIECE ? IO_PIECE : static_cast<unsigned>(got);
    f.totals.input_used += n;
    return n;
}

// One entry of the token table. Fields: bits 0-5 the token's bits (bit 5
// always 0; for a literal in ASCII mode 0: its code is looked up apart), 6-10
// its length - 1 (0 for a literal; NOT_DECODED where the table does not decode
// the token: a longer match or head, or the end code), 11-22 the distance
// base, (distance code << low bits) + 1, 26-31 64 minus the number of low
// distance bits. The low distance bits end the token, so they are the top
// bits of the token's bits once those are moved to the top of 64. The distance
// is the base plus the low bits; a literal has base LITERAL_DISTANCE and 2
// "low bits" (any bits of it), so it still copies from far back. A length
// field of 16 or more has the LONG_TOKEN bit set. The fields sit where they
// take the fewest operations to extract: a 64-bit shift by the entry itself
// counts only its low 6 bits, the token's bits.
constexpr std::uint32_t token_entry(unsigned bits, unsigned low_bits, unsigned length_field, unsigned base) {
    return bits | (length_field << 6) | (base << 11) | ((64 - low_bits) << 26);
}
inline constexpr unsigned NOT_DECODED = 31;
inline constexpr unsigned TABLE_MAX_LENGTH = NOT_DECODED; // largest length the table holds
inline constexpr std::uint32_t LONG_TOKEN = 0x10u << 6;   // length field 16..31
inline unsigned entry_bits(std::uint32_t e) { return e & 63u; }
inline unsigned entry_length_field(std::uint32_t e) { return (e >> 6) & 31u; }
// The distance of entry `e` for a token at the bottom of `low`.
inline unsigned entry_distance(std::uint32_t e, std::uint64_t low) {
    const std::uint64_t token_at_top = low << ((0u - e) & 63u); // its bits at the top (all of low if none)
    return ((e >> 11) & 0xFFFu) + static_cast<unsigned>(token_at_top >> (e >> 26));
}
// The entry of a match whose head the table does not hold: its length part
// only, so that the decoding of the rest needs one lookup. Its bits field
// holds the bits of flag, length code and extra bits, bits 23-25 those of the
// length code, and the base field the length base plus LITERAL_DISTANCE, which
// keeps the distance the fast loops make of it far back. Never a length 2,
// whose heads all fit in the table.
constexpr std::uint32_t length_part_entry(detail::match_length_entry le) {
    return token_entry(le.total, 2, NOT_DECODED, LITERAL_DISTANCE + le.base) | (unsigned{le.shift} - 1u) << 23;
}
// The base field holds the largest length base, and the distance made of it
// (the base plus up to 3) stays inside the history.
static_assert(LITERAL_DISTANCE + detail::length_base[15] + 3 <= HISTORY);

// The match heads (flag, length code, extra bits, distance code) that fit in
// the token table's index, listed at compile time so that a stream's table
// takes one pass of stores.
// Fields of one: bits 0-11 the head's bits as read, 12-15 its length in
// bits, 16-20 the match length, 21-26 the distance code.
using match_head = std::uint32_t;
constexpr unsigned count_match_heads() {
    using namespace detail;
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
    using namespace detail;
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

// Fills the tables of the fast loops for a stream with `dict_bits` low
// distance bits after lengths of 3 or more.
void build_token_table(explode_state& s, bool ascii, unsigned dict_bits) {
    using namespace detail;
    // Every literal (flag 0, the even entries), and for every match (flag 1)
    // its length part, until the heads below cover the whole head. The length
    // code lies in the low 8 bits, so the first 256 entries repeat.
    for (unsigned i = 0; i < 256; i += 2) {
        s.token[i] = token_entry(ascii ? 0 : 9, 2, 0, LITERAL_DISTANCE);
        s.token[i + 1] = length_part_entry(match_length_decode[(i >> 1) & 0x7Fu]);
    }
    for (unsigned i = 256; i < TOKEN_TABLE_SIZE; i += 256)
        std::memcpy(&s.token[i], &s.token[0], 256 * sizeof s.token[0]);
    for (const match_head h : match_heads) {
        const unsigned bits = (h >> 12) & 15u;
        const unsigned length = (h >> 16) & 31u;
        const unsigned high = h >> 21;
        const unsigned low_bits = length == MIN_MATCH ? 2 : dict_bits;
        const std::uint32_t entry =
            token_entry(bits + low_bits, low_bits, length - 1, (high << low_bits) + 1);
        for (unsigned i = h & 0xFFFu; i < TOKEN_TABLE_SIZE; i += 1u << bits)
            s.token[i] = entry;
    }
    // The rest of each match: two lookups, for the distance code per length kind.
    for (unsigned i = 0; i < 512; ++i) {
        const distance_entry e = distance_decode[i & 0xFFu];
        const unsigned low_bits = i < 256 ? 2 : dict_bits;
        s.distance[i] = {static_cast<std::uint16_t>((unsigned{e.high} << low_bits) + 1), e.code_bits,
                         static_cast<std::uint8_t>(e.code_bits + low_bits), (1u << low_bits) - 1};
    }
}

// Decodes a match the token table does not: one with a long length or a
// long head, or the end code (length 519), from its length part entry `e`
// (see length_part_entry()). `b` starts with its flag bit.
inline void decode_long_match(const explode_state& s, std::uint64_t b, std::uint32_t e, unsigned& length,
                              unsigned& distance, unsigned& used) {
    const unsigned total = entry_bits(e);
    const unsigned shift = ((e >> 23) & 7u) + 1;
    length = ((e >> 11) & 0xFFFu) - LITERAL_DISTANCE +
             static_cast<unsigned>((b >> shift) & ((1u << (total - shift)) - 1));
    const std::uint64_t rest = b >> total;
    const explode_state::distance_fields de = s.distance[256 + (rest & 0xFFu)];
    distance = de.base + static_cast<unsigned>((rest >> de.code_bits) & de.mask);
    used = total + de.total;
}

// The ASCII code at the bottom of `b`: the byte in bits 0-7, its length above.
inline unsigned ascii_literal(std::uint64_t b) {
    unsigned e = ascii_decode.primary[b & 0xFFu];
    if ((e >> 8) == 0)
        e = ascii_decode.secondary[((e & 0xFFu) << detail::ASCII_SECONDARY_BITS) |
                                   ((b >> detail::ASCII_PRIMARY_BITS) & 0x1Fu)];
    return e;
}

// The next 8 input bytes as a little-endian integer.
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Decodes the bit stream that starts at `in` (the header is behind it) until
// the end code or the end of the input.
//
// The fast loops run in stretches of STRETCH steps (a step is one token, or
// six literals), each started only when enough input is buffered and the
// window has room for the whole stretch, so the steps inside test neither.
// Each step of the literal loops finds at least 56 bits in the bit buffer
// (it takes at most 54); the next 8 input bytes are merged in behind it, and
// the next lookup is made from the bits before that merge (`low`), so the
// merge is not on the path from one token to the next. The mixed loop merges
// once every two tokens (see mixed_token). One lookup in the token table
// decodes a literal or a short match whole.
//
// Whether a token is a literal or a match is close to random in most data, so
// a branch on it is mispredicted often. The mixed loop has no such branch:
// it treats a literal as a 1-byte copy from far back (where the load waits
// for no recent store) and then puts the literal in with a conditional move.
// Only long or close matches branch off. On data that is nearly all literals
// the literal loop is faster: its branch is well predicted, and a literal
// then waits for no lookup; long runs of literals go six at a time. The
// literal loop also does better where most matches are long, since those
// branch off in the mixed loop as well. Each stretch measures the output per
// token to pick the loop for the next one; the choice changes only the
// speed, never the output.
//
// Near the end of the input, the slow loop decodes one token at a time and
// applies it only when all its bits are there; when they are not, every
// buffered byte is in the bit buffer, so it reads more, or reports the
// truncation if the input has ended.
template <bool Ascii>
result expand(explode_state& s, io& f, unsigned dict_bits, const std::uint8_t* in,
              const std::uint8_t* in_end) {
    bool ended = false;       // the read callback has returned 0
    std::uint64_t bitbuf = 0; // pending bits, oldest in bit 0; above them
                              // either zeros or the next input bits
    unsigned bitcount = 0;    // number of pending bits
    unsigned loop = MIXED_LOOP; // the fast loop to take next

    bool tables_built = false; // the fast loops' tables, built when first needed
    // Bytes read so far: a stream that fits in one read goes through the slow
    // loop alone, for which building the tables would take longer than the
    // stream. Only the speed depends on this.
    std::size_t input_seen = static_cast<std::size_t>(in_end - in);

    // The history starts as zeros. The bytes past the output are never
    // cleared: the wide copies may read a few of them, but only into bytes
    // that are written again before they become output.
    std::memset(s.window, 0, HISTORY);
    std::uint8_t* const window_limit = s.window + HISTORY + OUTPUT_SPAN;
    std::uint8_t* out = s.window + HISTORY;     // next output byte
    std::uint8_t* written = s.window + HISTORY; // first byte not yet written

    result status = result::ok;
    for (;;) {
        if (out >= window_limit) {
            // Write the whole pieces, then keep the last HISTORY bytes (which
            // hold every byte not yet written) at the front.
            while (static_cast<unsigned>(out - written) >= IO_PIECE) {
                write_piece(f, written, IO_PIECE);
                written += IO_PIECE;
            }
            const auto shift = static_cast<std::size_t>(out - HISTORY - s.window);
            std::memmove(s.window, out - HISTORY, HISTORY);
            out -= shift;
            written -= shift;
        }
        if (in_end - in < static_cast<std::ptrdiff_t>(STRETCH_INPUT) && !ended) {
            // Keep the bytes not yet in the bit buffer and read behind them.
            const auto kept = static_cast<std::size_t>(in_end - in);
            std::memmove(s.input, in, kept);
            const unsigned got = read_piece(f, s.input + kept);
            ended = got == 0;
            in = s.input;
            in_end = s.input + kept + got;
            input_seen += got;
        }
        if (in_end - in >= static_cast<std::ptrdiff_t>(STRETCH_INPUT) && input_seen >= FAST_FROM) {
            if (!tables_built) {
                build_token_table(s, Ascii, dict_bits);
                tables_built = true;
            }
            // Fill the bit buffer to 56..63 bits, as each token expects.
            bitbuf |= load64(in) << bitcount;
            in += (63 - bitcount) >> 3; // whole bytes that fitted
            bitcount |= 56;
            // `low` holds the same bits as `bitbuf` minus the latest merge,
            // at least 26 of them: enough for every field of a token the
            // table decodes, so the next lookup waits for no merge.
            std::uint64_t low = bitbuf;
            // Drops a token's bits; with refill, merges the next input bytes
            // in behind the rest, up to 56..63 bits.
            const auto consume = [&](unsigned used, bool refill) __attribute__((always_inline)) {
                const unsigned rest = bitcount - used;
                low = bitbuf >> used;
                if (refill) {
                    bitbuf = low | (load64(in) << rest);
                    in = (in + 7) - (rest >> 3); // whole bytes that fitted
                    bitcount = rest | 56;
                } else {
                    bitbuf = low;
                    bitcount = rest;
                }
            };
            // Copies the match of token entry e, decoding its length and
            // distance first when the entry holds no length; false at the
            // end code.
            const auto copy_entry = [&](std::uint32_t e, unsigned distance, unsigned& used)
                __attribute__((always_inline)) {
                unsigned length = entry_length_field(e) + 1;
                if (length == NOT_DECODED + 1) {
                    decode_long_match(s, bitbuf, e, length, distance, used);
                    if (length == detail::END_OF_STREAM_LENGTH) {
                        bitcount -= entry_bits(e); // the end code's bits, for the stream's length
                        return false;
                    }
                }
                out = copy_match(out, distance, length);
                return true;
            };
            // One token of the literal loops, with a branch on its kind;
            // false at the end code.
            const auto branchy_token = [&]() __attribute__((always_inline)) {
                unsigned used;
                if ((low & 1u) == 0) {
                    if constexpr (Ascii) {
                        const unsigned a = ascii_literal(low >> 1);
                        *out++ = static_cast<std::uint8_t>(a);
                        used = 1 + (a >> 8);
                    } else {
                        *out++ = static_cast<std::uint8_t>(low >> 1);
                        used = 9;
                    }
                } else {
                    const std::uint32_t e = s.token[low & (TOKEN_TABLE_SIZE - 1)];
                    used = entry_bits(e);
                    if (!copy_entry(e, entry_distance(e, low), used))
                        return false;
                }
                consume(used, true);
                return true;
            };
            // One token of the mixed loop; false at the end code. Two tokens
            // share one refill: the first takes at most 18 bits from the 64
            // at hand unless it is a long match, and those refill on their
            // own, so the second token still finds all its bits. After two
            // tokens of the table `low` keeps at least 28 bits, enough for
            // the next lookup; a long match (up to 30 bits) can leave as few
            // as 16, so the lookup after one is made from the merged bits.
            const auto mixed_token = [&](bool refill) __attribute__((always_inline)) {
                const std::uint32_t e = s.token[low & (TOKEN_TABLE_SIZE - 1)];
                const std::uint64_t match_mask = 0 - (low & 1u); // all ones for a match
                unsigned used = entry_bits(e);
                unsigned distance = entry_distance(e, low);
                std::uint64_t literal;
                if constexpr (Ascii) {
                    const unsigned a = ascii_literal(low >> 1);
                    literal = a & 0xFFu;
                    used += (1 + (a >> 8)) & ~static_cast<unsigned>(match_mask);
                } else {
                    literal = (low >> 1) & 0xFFu;
                }
                // A match of up to 16 bytes at a distance of 16 or more is
                // copied whole by the first 16 bytes, one of up to 8 at a
                // distance of 8 or more by the 8 after. The literal byte goes
                // to the first byte for a literal, and for a match to the
                // byte after those 16, which is past the match or rewritten
                // by its copy.
                copy16(out, out - distance);
                out[match_mask & 16u] = static_cast<std::uint8_t>(literal);
                if ((e & LONG_TOKEN) != 0) {
                    // Longer than 16, or not in the table.
                    if (!copy_entry(e, distance, used))
                        return false;
                    consume(used, true);
                    low = bitbuf;
                    return true;
                }
                if (distance < 16) {
                    const unsigned length = entry_length_field(e) + 1;
                    if (distance < 8 || length > distance)
                        out = copy_match(out, distance, length);
                    else
                        out += length;
                } else {
                    out += entry_length_field(e) + 1;
                }
                consume(used, refill);
                return true;
            };
            do {
                const std::uint8_t* const stretch_out = out;
                unsigned sixes = 0; // six-literal steps of the literal loop
                if (loop == MIXED_LOOP) {
                    for (unsigned n = 0; n < STRETCH; n += 2) {
                        if (!mixed_token(false) || !mixed_token(true))
                            goto done;
                    }
                } else if (Ascii || loop == LITERAL_LOOP) {
                    for (unsigned n = 0; n < STRETCH; ++n)
                        if (!branchy_token())
                            goto done;
                } else {
                    for (unsigned n = 0; n < STRETCH; ++n) {
                        if ((bitbuf & SIX_LITERAL_FLAGS) == 0) {
                            // Six literals in a row: 54 bits, one step.
                            std::uint64_t six = 0;
                            for (unsigned i = 0; i < 6; ++i)
                                six |= ((bitbuf >> (1 + 9 * i)) & 0xFFu) << (8 * i);
                            std::memcpy(out, &six, 8);
                            out += 6;
                            ++sixes;
                            const unsigned rest = bitcount - 54;
                            bitbuf = (bitbuf >> 54) | (load64(in) << rest);
                            low = bitbuf; // only `rest` bits were left unmerged
                            in = (in + 7) - (rest >> 3);
                            bitcount = rest | 56;
                        } else if (!branchy_token()) {
                            goto done;
                        }
                    }
                }
                // The literal loop for nearly all literals (about 1 byte a
                // token) and for mostly long matches.
                {
                    const std::ptrdiff_t made = out - stretch_out;
                    const std::ptrdiff_t tokens = STRETCH + 5 * sixes;
                    if (made <= tokens + 2)
                        loop = LITERAL_RUN_LOOP;
                    else if (made <= tokens * LITERAL_LOOP_BELOW / 4 || made >= tokens * LITERAL_LOOP_ABOVE)
                        loop = LITERAL_LOOP;
                    else
                        loop = MIXED_LOOP;
                }
            } while (out < window_limit && in_end - in >= static_cast<std::ptrdiff_t>(STRETCH_INPUT));
            continue;
        }
        // Near the end of the input: take in whole bytes while they fit.
        while (bitcount <= 56 && in < in_end) {
            bitbuf |= std::uint64_t{*in++} << bitcount;
            bitcount += 8;
        }
        const token t = decode_token<Ascii>(bitbuf, dict_bits);
        if (t.bits > bitcount) {
            // Not complete in the bits at hand, and every buffered byte is in
            // the bit buffer (a token takes at most 30 of its up to 64 bits).
            if (ended) {
                status = result::truncated;
                break;
            }
            continue; // read more above
        }
        bitbuf >>= t.bits;
        bitcount -= t.bits;
        if (t.length == 0) {
            *out++ = static_cast<std::uint8_t>(t.value);
        } else if (t.length == detail::END_OF_STREAM_LENGTH) {
            break;
        } else {
            out = copy_match(out, t.value, t.length);
        }
    }
done:
    // Everything complete goes out: whole pieces, then the rest (maybe 0 bytes).
    while (static_cast<unsigned>(out - written) >= IO_PIECE) {
        write_piece(f, written, IO_PIECE);
        written += IO_PIECE;
    }
    write_piece(f, written, static_cast<unsigned>(out - written));
    // After the end code the bytes not yet taken in, and the whole bytes left
    // in the bit buffer, follow the stream: the rest of the end code's byte
    // is padding.
    if (status == result::ok)
        f.totals.input_used -= static_cast<std::size_t>(in_end - in) + bitcount / 8;
    return status;
}

// The whole of explode, with the callbacks and the counts in `f`.
result explode_io(io& f, void* work) {
    // Align the state for the wide copies; the work area has room for that.
    auto base = reinterpret_cast<std::uintptr_t>(work);
    base = (base + alignof(std::uint64_t) - 1) & ~std::uintptr_t{alignof(std::uint64_t) - 1};
    explode_state& s = *reinterpret_cast<explode_state*>(base);

    // The first read decides results 3, 1 and 2, in that order.
    const unsigned got = read_piece(f, s.input);
    if (got < 4)
        return result::short_input;
    const std::uint8_t literal_mode = s.input[0];
    const std::uint8_t dict_code = s.input[1];
    if (got == 4) {
        // The complete stream of no data, header and end code, is the only
        // input shorter than 5 bytes that expands.
        const bool empty_stream = literal_mode <= 1 && dict_code >= 4 && dict_code <= 6 &&
                                  s.input[2] == 0x01 && s.input[3] == 0xFF;
        if (!empty_stream)
            return result::short_input;
    }
    if (dict_code < 4 || dict_code > 6)
        return result::bad_dictionary;
    if (literal_mode > 1)
        return result::bad_literal_mode;
    if (literal_mode == LITERALS_ASCII)
        return expand<true>(s, f, dict_code, s.input + 2, s.input + got);
    return expand<false>(s, f, dict_code, s.input + 2, s.input + got);
}

} // namespace

result explode_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                            explode_totals* totals) {
    io f{read, write, context, {}};
    const result r = explode_io(f, work);
    if (totals != nullptr)
        *totals = f.totals;
    return r;
}

} // namespace implode
