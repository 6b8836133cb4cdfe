// explode: the decoder of the implode stream format.
//
// The stream is a sequence of tokens (a literal, a match, or the end code),
// each at most 30 bits long, read LSB first from each byte. The decoder keeps
// up to 64 pending bits in a bit reader (bit_reader.h), refilled 8 bytes at a
// time, and decodes every prefix code by table lookups on peeked bits: one
// lookup in a per-stream token table for literals and short matches, two more
// for the rest (decode_tables.h holds the tables and builds the per-stream
// ones).
//
// To change how bits come in, read bit_reader.h; how tokens are decoded,
// decode_tables.h and the steps under "The fast loops" below; the loop that
// ties them together is expand(), at the end.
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
#include <cstdint>
#include <cstring>

#include "common/sizes.h"
#include "explode/bit_reader.h"
#include "explode/decode_tables.h"
#include "explode/explode.h"
#include "implode/implode.h"

namespace implode {
namespace {

using namespace detail;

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
inline constexpr unsigned STRETCH_OUTPUT = STRETCH * MAX_MATCH;
// Input bytes (after the header) from which the fast loops are worth
// building their tables (a few microseconds); a shorter stream goes through
// the slow loop alone.
inline constexpr std::size_t FAST_FROM = 2048;

// Everything explode keeps, inside the caller's work area.
struct explode_state {
    // The tables of the fast loops, built for the stream's literal mode and
    // dictionary (see build_token_table in decode_tables.h).
    distance_fields distance[DISTANCE_FIELDS_SIZE];
    std::uint32_t token[TOKEN_TABLE_SIZE];
    std::uint8_t window[MAX_DISTANCE + OUTPUT_SPAN + STRETCH_OUTPUT + COPY_SLACK]; // history, then output
    std::uint8_t input[STRETCH_INPUT + IO_BLOCK]; // kept bytes, then bytes from the read callback
};
static_assert(sizeof(explode_state) + alignof(std::uint64_t) <= STANDARD_EXPLODE_WORK_SIZE);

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
        const unsigned e = ascii_literal(b >> 1);
        return {1 + (e >> 8), 0, e & 0xFFu};
    }
    const match_length_entry le = match_length_decode[(b >> 1) & 0x7Fu];
    const unsigned length = le.base + static_cast<unsigned>((b >> le.shift) & le.mask);
    unsigned used = le.total;
    if (length == END_OF_STREAM_LENGTH)
        return {used, length, 0};
    const distance_entry de = distance_decode[(b >> used) & 0xFFu];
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

// Hands `count` bytes (at most IO_BLOCK) from `data` to the write callback.
inline void write_piece(io& f, const std::uint8_t* data, unsigned count) {
    f.write(f.context, data, count);
    f.totals.output_size += count;
}

// Reads up to IO_BLOCK bytes into `buffer`; trusts no count above that.
inline unsigned read_piece(io& f, std::uint8_t* buffer) {
    const std::size_t got = f.read(f.context, buffer, IO_BLOCK);
    const unsigned n = got > IO_BLOCK ? IO_BLOCK : static_cast<unsigned>(got);
    f.totals.input_used += n;
    return n;
}

// Decodes a match the token table does not: one with a long length or a
// long head, or the end code (length 519), from its length part entry `e`
// (see length_part_entry()). `b` starts with its flag bit.
inline void decode_long_match(const explode_state& s, std::uint64_t b, std::uint32_t e, unsigned& length,
                              unsigned& distance, unsigned& used) {
    const unsigned total = entry_bits(e);
    const unsigned shift = entry_length_code_bits(e) + 1;
    length = entry_length_base(e) + static_cast<unsigned>((b >> shift) & ((1u << (total - shift)) - 1));
    const std::uint64_t rest = b >> total;
    const distance_fields de = s.distance[256 + (rest & 0xFFu)];
    distance = de.base + static_cast<unsigned>((rest >> de.code_bits) & de.mask);
    used = total + de.total;
}


// ---- The fast loops ----------------------------------------------------------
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
// Every step below is inlined into expand(), so that the bit reader and the
// output pointer stay in registers. A step returns false at the end code.

// Copies the match of token entry e, decoding its length and distance first
// when the entry holds no length.
[[gnu::always_inline]] inline bool copy_entry(const explode_state& s, bit_reader& r, std::uint8_t*& out,
                                              std::uint32_t e, unsigned distance, unsigned& used) {
    unsigned length = entry_length_field(e) + 1;
    if (length == NOT_DECODED + 1) {
        decode_long_match(s, r.bits, e, length, distance, used);
        if (length == END_OF_STREAM_LENGTH) {
            r.count -= entry_bits(e); // the end code's bits, for the stream's length
            return false;
        }
    }
    out = copy_match(out, distance, length);
    return true;
}

// One token of the literal loops, with a branch on its kind.
template <bool Ascii>
[[gnu::always_inline]] inline bool literal_loop_token(const explode_state& s, bit_reader& r, std::uint8_t*& out) {
    unsigned used;
    if ((r.low & 1u) == 0) {
        if constexpr (Ascii) {
            const unsigned a = ascii_literal(r.low >> 1);
            *out++ = static_cast<std::uint8_t>(a);
            used = 1 + (a >> 8);
        } else {
            *out++ = static_cast<std::uint8_t>(r.low >> 1);
            used = 9;
        }
    } else {
        const std::uint32_t e = s.token[r.low & (TOKEN_TABLE_SIZE - 1)];
        used = entry_bits(e);
        if (!copy_entry(s, r, out, e, entry_distance(e, r.low), used))
            return false;
    }
    consume_and_refill(r, used);
    return true;
}

// Six literals in a row (binary mode): 54 bits, one step. The caller has
// checked their flag bits.
[[gnu::always_inline]] inline void six_literals(bit_reader& r, std::uint8_t*& out) {
    std::uint64_t six = 0;
    for (unsigned i = 0; i < 6; ++i)
        six |= ((r.bits >> (1 + 9 * i)) & 0xFFu) << (8 * i);
    std::memcpy(out, &six, 8);
    out += 6;
    consume_and_refill(r, 54);
    r.low = r.bits; // only the bits left after the six were unmerged
}

// One token of the mixed loop. Two tokens share one refill: the first takes
// at most 18 bits from the 64 at hand unless it is a long match, and those
// refill on their own, so the second token still finds all its bits. After
// two tokens of the table `low` keeps at least 28 bits, enough for the next
// lookup; a long match (up to 30 bits) can leave as few as 16, so the lookup
// after one is made from the merged bits.
template <bool Ascii>
[[gnu::always_inline]] inline bool mixed_token(const explode_state& s, bit_reader& r, std::uint8_t*& out,
                                               bool refill) {
    const std::uint32_t e = s.token[r.low & (TOKEN_TABLE_SIZE - 1)];
    const std::uint64_t match_mask = 0 - (r.low & 1u); // all ones for a match
    unsigned used = entry_bits(e);
    unsigned distance = entry_distance(e, r.low);
    std::uint64_t literal;
    if constexpr (Ascii) {
        const unsigned a = ascii_literal(r.low >> 1);
        literal = a & 0xFFu;
        used += (1 + (a >> 8)) & ~static_cast<unsigned>(match_mask);
    } else {
        literal = (r.low >> 1) & 0xFFu;
    }
    // A match of up to 16 bytes at a distance of 16 or more is copied whole
    // by the first 16 bytes, one of up to 8 at a distance of 8 or more by the
    // 8 after. The literal byte goes to the first byte for a literal, and for
    // a match to the byte after those 16, which is past the match or
    // rewritten by its copy.
    copy16(out, out - distance);
    out[match_mask & 16u] = static_cast<std::uint8_t>(literal);
    if ((e & LONG_TOKEN) != 0) {
        // Longer than 16, or not in the table.
        if (!copy_entry(s, r, out, e, distance, used))
            return false;
        consume_and_refill(r, used);
        r.low = r.bits;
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
    if (refill)
        consume_and_refill(r, used);
    else
        consume(r, used);
    return true;
}

// One stretch of the loop `loop`, which then becomes the loop for the next
// stretch. The input holds STRETCH_INPUT bytes and the window room for
// STRETCH_OUTPUT.
template <bool Ascii>
[[gnu::always_inline]] inline bool stretch(const explode_state& s, bit_reader& r, std::uint8_t*& out,
                                           unsigned& loop) {
    const std::uint8_t* const stretch_out = out;
    unsigned sixes = 0; // six-literal steps of the literal loop
    if (loop == MIXED_LOOP) {
        for (unsigned n = 0; n < STRETCH; n += 2)
            if (!mixed_token<Ascii>(s, r, out, false) || !mixed_token<Ascii>(s, r, out, true))
                return false;
    } else if (Ascii || loop == LITERAL_LOOP) {
        for (unsigned n = 0; n < STRETCH; ++n)
            if (!literal_loop_token<Ascii>(s, r, out))
                return false;
    } else {
        for (unsigned n = 0; n < STRETCH; ++n) {
            if ((r.bits & SIX_LITERAL_FLAGS) == 0) {
                six_literals(r, out);
                ++sixes;
            } else if (!literal_loop_token<Ascii>(s, r, out)) {
                return false;
            }
        }
    }
    // The literal loop for nearly all literals (about 1 byte a token) and for
    // mostly long matches.
    const std::ptrdiff_t made = out - stretch_out;
    const auto tokens = static_cast<std::ptrdiff_t>(STRETCH + 5 * sixes);
    if (made <= tokens + 2)
        loop = LITERAL_RUN_LOOP;
    else if (made <= tokens * LITERAL_LOOP_BELOW / 4 || made >= tokens * LITERAL_LOOP_ABOVE)
        loop = LITERAL_LOOP;
    else
        loop = MIXED_LOOP;
    return true;
}

// ---- The slow loop and the window ---------------------------------------------

// What one step of the slow loop did.
enum class slow_step { applied, needs_input, end_code };

// One token near the end of the input, applied only when all its bits are
// there; when they are not, every buffered byte is in the bit buffer (a token
// takes at most 30 of its up to 64 bits), so more input is needed.
template <bool Ascii>
[[gnu::always_inline]] inline slow_step slow_token(bit_reader& r, std::uint8_t*& out, unsigned dict_bits) {
    refill_bytes(r);
    const token t = decode_token<Ascii>(r.bits, dict_bits);
    if (t.bits > r.count)
        return slow_step::needs_input;
    drop(r, t.bits);
    if (t.length == 0)
        *out++ = static_cast<std::uint8_t>(t.value);
    else if (t.length == END_OF_STREAM_LENGTH)
        return slow_step::end_code;
    else
        out = copy_match(out, t.value, t.length);
    return slow_step::applied;
}

// Hands every whole piece of output from `written` on to the callback.
inline void write_pieces(io& f, std::uint8_t*& written, const std::uint8_t* out) {
    while (static_cast<unsigned>(out - written) >= IO_BLOCK) {
        write_piece(f, written, IO_BLOCK);
        written += IO_BLOCK;
    }
}

// Writes the whole pieces, then keeps the last MAX_DISTANCE bytes (which hold
// every byte not yet written) at the front of the window.
inline void make_room(explode_state& s, io& f, std::uint8_t*& out, std::uint8_t*& written) {
    write_pieces(f, written, out);
    const auto shift = static_cast<std::size_t>(out - MAX_DISTANCE - s.window);
    std::memmove(s.window, out - MAX_DISTANCE, MAX_DISTANCE);
    out -= shift;
    written -= shift;
}

// Keeps the bytes not yet in the bit buffer and reads behind them; returns
// the count read (0: the input has ended).
inline unsigned read_more(explode_state& s, bit_reader& r, io& f) {
    const std::size_t kept = buffered(r);
    std::memmove(s.input, r.in, kept);
    const unsigned got = read_piece(f, s.input + kept);
    r.in = s.input;
    r.end = s.input + kept + got;
    return got;
}

// Decodes the bit stream that starts at `in` (the header is behind it) until
// the end code or the end of the input: the fast loops while a stretch of
// input is buffered, else the slow loop, which reads more, or reports the
// truncation if the input has ended.
template <bool Ascii>
result expand(explode_state& s, io& f, unsigned dict_bits, const std::uint8_t* in, const std::uint8_t* in_end) {
    bit_reader r;
    r.in = in;
    r.end = in_end;
    bool ended = false;         // the read callback has returned 0
    unsigned loop = MIXED_LOOP; // the fast loop to take next
    bool tables_built = false;  // the fast loops' tables, built when first needed
    // Bytes read so far: a stream that fits in one read goes through the slow
    // loop alone, for which building the tables would take longer than the
    // stream. Only the speed depends on this.
    std::size_t input_seen = buffered(r);

    // The history starts as zeros. The bytes past the output are never
    // cleared: the wide copies may read a few of them, but only into bytes
    // that are written again before they become output.
    std::memset(s.window, 0, MAX_DISTANCE);
    std::uint8_t* const window_limit = s.window + MAX_DISTANCE + OUTPUT_SPAN;
    std::uint8_t* out = s.window + MAX_DISTANCE;     // next output byte
    std::uint8_t* written = s.window + MAX_DISTANCE; // first byte not yet written

    result status = result::ok;
    for (;;) {
        if (out >= window_limit)
            make_room(s, f, out, written);
        if (buffered(r) < STRETCH_INPUT && !ended) {
            const unsigned got = read_more(s, r, f);
            ended = got == 0;
            input_seen += got;
        }
        if (buffered(r) >= STRETCH_INPUT && input_seen >= FAST_FROM) {
            if (!tables_built) {
                build_token_table(s.token, s.distance, Ascii, dict_bits);
                tables_built = true;
            }
            refill(r);
            r.low = r.bits;
            bool end_code = false;
            do
                end_code = !stretch<Ascii>(s, r, out, loop);
            while (!end_code && out < window_limit && buffered(r) >= STRETCH_INPUT);
            if (end_code)
                break;
            continue;
        }
        const slow_step step = slow_token<Ascii>(r, out, dict_bits);
        if (step == slow_step::end_code)
            break;
        if (step == slow_step::needs_input && ended) {
            status = result::truncated;
            break;
        }
    }
    // Everything complete goes out: whole pieces, then the rest (maybe 0 bytes).
    write_pieces(f, written, out);
    write_piece(f, written, static_cast<unsigned>(out - written));
    // After the end code the bytes not yet taken in, and the whole bytes left
    // in the bit buffer, follow the stream: the rest of the end code's byte
    // is padding.
    if (status == result::ok)
        f.totals.input_used -= buffered(r) + r.count / 8;
    return status;
}

} // namespace

result detail::explode_io(io& f, void* work) {
    // Align the state for the wide copies; the work area has room for that.
    auto base = reinterpret_cast<std::uintptr_t>(work);
    base = (base + alignof(std::uint64_t) - 1) & ~std::uintptr_t{alignof(std::uint64_t) - 1};
    explode_state& s = *reinterpret_cast<explode_state*>(base);

    static_assert(sizeof s.input >= STREAM_START_BYTES);
    unsigned got = 0;
    if (const result r = read_stream_start(f, s.input, &got); r != result::ok || got < 5)
        return r;
    const std::uint8_t literal_mode = s.input[0];
    const std::uint8_t dict_code = s.input[1];
    if (literal_mode == LITERALS_ASCII)
        return expand<true>(s, f, dict_code, s.input + 2, s.input + got);
    return expand<false>(s, f, dict_code, s.input + 2, s.input + got);
}

} // namespace implode
