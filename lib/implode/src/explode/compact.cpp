// The compact decoder: explode in a work area of at most
// EXPLODE_COMPACT_WORK_SIZE (12,574) bytes, for small machines, with the
// same results, output and totals as the default decoder (explode.cpp) for
// every input.
//
// Its work area holds an output ring of 8192 bytes, whose two halves take
// turns: one is filled while the other, written out as a piece of 4096,
// still holds the history that copies reach back into; 64 bytes behind the
// ring for chunk copies that run past a copy's end; and an input buffer of
// 4096 bytes (and the few of a first read cut short). The default decoder
// moves its output and builds per-stream tables to go faster; this one does
// neither, and keeps its tables constant (explode/decode_tables.h).
//
// Tokens are decoded from a bit buffer of the host's word. While the buffer
// holds 30 bits or more, every token in it is whole (a token takes at most
// 30), and is applied without further tests; otherwise a token is applied
// only once all its bits have been read, so when the input ends early every
// complete token has been written and nothing of an incomplete one has.
// Nothing here needs 64-bit words: with a 32-bit word the tokens simply go
// through the tested path more often.
#include "explode/explode.h"

#include "common/load.h"
#include "common/sizes.h"
#include "common/tables.h"
#include "explode/decode_tables.h"

#include <cstdint>
#include <cstring>

namespace implode {
namespace {

using namespace detail;

inline constexpr unsigned RING = 2 * IO_BLOCK;     // two pieces: one filling, one history
inline constexpr unsigned COPY_SLACK = 64;         // chunk copies may write this far past the ring
inline constexpr unsigned MAX_TOKEN_BITS = 30;     // a copy: 1 + 7 + 8 + 8 + 6
inline constexpr unsigned HEADER_BYTES = 5;        // read_stream_start() gives at least these to decode

using word = std::uintptr_t;
inline constexpr unsigned WORD_BITS = sizeof(word) * 8;
static_assert(WORD_BITS >= 32);

struct compact_state {
    std::uint8_t ring[RING + COPY_SLACK];
    std::uint8_t input[STREAM_START_BYTES];
};
static_assert(sizeof(compact_state) + alignof(compact_state) <= EXPLODE_COMPACT_WORK_SIZE);

// The input side: the pending bits and the input read behind them. It lives
// in locals of expand() (every function on it is inlined there), so that it
// stays in registers: the ring's byte stores could alias it in memory.
struct bit_input {
    word bits = 0;                     // pending bits, the oldest in bit 0
    unsigned count = 0;                // how many
    const std::uint8_t* in = nullptr;  // next input byte not yet in bits
    const std::uint8_t* end = nullptr; // end of the input read
    bool ended = false;                // the read callback has returned 0
};

// Reads the next block into `buffer` once every byte of the last one is in
// the bit buffer; trusts no count above a block; false when the input has
// ended.
[[gnu::always_inline]] inline bool read_more(io& f, bit_input& r, std::uint8_t* buffer) {
    if (r.ended)
        return false;
    const std::size_t got = f.read(f.context, buffer, IO_BLOCK);
    const unsigned n = got > IO_BLOCK ? IO_BLOCK : static_cast<unsigned>(got);
    f.totals.input_used += n;
    r.ended = n == 0;
    r.in = buffer;
    r.end = buffer + n;
    return n > 0;
}

// Takes in whole bytes while they fit; never reads past the input read.
[[gnu::always_inline]] inline void refill_bytes(bit_input& r) {
    while (r.count <= WORD_BITS - 8 && r.in < r.end) {
        r.bits |= static_cast<word>(*r.in++) << r.count;
        r.count += 8;
    }
}

// Loads a word's worth of input, keeping the whole bytes that fit; needs a
// word of input at `in`.
[[gnu::always_inline]] inline void refill_word(bit_input& r) {
    word v;
    if constexpr (sizeof(word) == 8)
        v = static_cast<word>(load64(r.in));
    else
        v = static_cast<word>(load32(r.in));
    r.bits |= v << r.count;
    r.in += (WORD_BITS - 1 - r.count) / 8;
    r.count |= WORD_BITS - 8;
}

inline void copy8(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t chunk[8];
    std::memcpy(chunk, from, 8);
    std::memcpy(to, chunk, 8);
}

// Table: distance 1..7 -> its smallest multiple that is at least 8. Once 8
// bytes of a copy at a shorter distance are in place, every byte repeats the
// one this far back, and no 8-byte chunk overlaps what it reads.
inline constexpr std::uint8_t period8[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Copies `length` bytes from `from`, which lies at least 16 bytes before
// `out` or anywhere after it, 16 at a time: every chunk is read from bytes
// already final. Writes up to 15 bytes past the copy's end, which later
// output overwrites.
[[gnu::always_inline]] inline void copy_chunks(std::uint8_t* out, const std::uint8_t* from, unsigned length) {
    std::uint8_t* const end = out + length;
    do {
        copy8(out, from);
        copy8(out + 8, from + 8);
        out += 16;
        from += 16;
    } while (out < end);
}

// Copies `length` bytes from `distance` back, as a byte-by-byte copy would;
// the source lies in the ring before `out`. Writes up to 15 bytes past the
// copy's end.
[[gnu::always_inline]] inline void copy_forward(std::uint8_t* out, unsigned distance, unsigned length) {
    const std::uint8_t* src = out - distance;
    if (distance >= 16) {
        copy_chunks(out, src, length);
        return;
    }
    if (distance == 1) {
        std::memset(out, *src, length);
        return;
    }
    std::uint8_t* const end = out + length;
    if (distance >= 8) {
        do {
            copy8(out, src);
            out += 8;
            src += 8;
        } while (out < end);
        return;
    }
    for (unsigned k = 0; k < 8; ++k)
        out[k] = src[k];
    const unsigned step = period8[distance];
    for (out += 8; out < end; out += 8)
        copy8(out, out - step);
}

// The rare copy whose source or output runs past the ring's end: in parts
// that do not.
[[gnu::noinline]] void copy_around(std::uint8_t* ring, unsigned at, unsigned distance, unsigned length) {
    for (;;) {
        unsigned n;
        if (at >= distance) {
            n = RING - at < length ? RING - at : length;
            copy_forward(ring + at, distance, n);
        } else {
            // The source starts near the ring's end: copy that part first.
            const unsigned from = at + RING - distance;
            n = RING - from < length ? RING - from : length;
            std::memmove(ring + at, ring + from, n);
        }
        length -= n;
        if (length == 0)
            return;
        at = (at + n) & (RING - 1);
    }
}

// Copies a match at output position `total` (mod 2^32), around the ring.
[[gnu::always_inline]] inline void copy_match(std::uint8_t* ring, std::uint32_t total, unsigned distance,
                                              unsigned length) {
    const unsigned at = total & (RING - 1);
    if (at >= distance) {
        if (at + length <= RING) [[likely]] {
            copy_forward(ring + at, distance, length);
            return;
        }
    } else {
        // The source lies behind the ring's end, at least 4096 - 518 bytes
        // after what is written.
        const unsigned from = at + RING - distance;
        if (from + length <= RING) [[likely]] {
            copy_chunks(ring + at, ring + from, length);
            return;
        }
    }
    copy_around(ring, at, distance, length);
}

// The parts of a token: the literal or the length, and how many bits they take.
struct head_part {
    unsigned used;   // bits
    unsigned length; // 0 for a literal, 2..518 for a copy, 519 for the end code
    unsigned value;  // the literal byte
};

// Decodes the head of the token at the bottom of `b`: a literal whole, or
// the flag and length part of a copy (at most 16 bits). Looks only at the
// bits it reports using; the bits above may be zeros past the input.
template <bool Ascii>
[[gnu::always_inline]] inline head_part decode_head(word b) {
    if ((b & 1u) == 0) {
        if constexpr (!Ascii)
            return {9, 0, static_cast<unsigned>((b >> 1) & 0xFFu)};
        const unsigned e = ascii_literal(b >> 1);
        return {1 + (e >> 8), 0, e & 0xFFu};
    }
    const length_entry le = length_decode[(b >> 1) & 0x7Fu];
    const unsigned shift = 1 + le.code_bits;
    return {shift + le.extra, le.base + static_cast<unsigned>((b >> shift) & ((1u << le.extra) - 1)), 0};
}

// Decodes the distance part at the bottom of `b` (at most 14 bits) of a copy
// of `length`; returns its bits.
//
// Format notes: a copy of 2 always has 2 low distance bits, every longer one
// has `dict_bits` of them (the header's dictionary code).
[[gnu::always_inline]] inline unsigned decode_distance(word b, unsigned length, unsigned dict_bits,
                                                       unsigned& distance) {
    const distance_entry de = distance_decode[b & 0xFFu];
    const unsigned low_bits = length == MIN_MATCH ? 2u : dict_bits;
    distance = ((unsigned{de.high} << low_bits) |
                static_cast<unsigned>((b >> de.code_bits) & ((1u << low_bits) - 1))) +
               1;
    return de.code_bits + low_bits;
}

// One token: a literal (length 0, the byte in value), a copy (its length and
// distance) or the end code (length 519).
struct token {
    unsigned length;
    unsigned value;
};

// Takes the token at the bottom of the bit buffer, which holds it whole.
template <bool Ascii>
[[gnu::always_inline]] inline token take_token(bit_input& r, unsigned dict_bits) {
    const head_part h = decode_head<Ascii>(r.bits);
    r.bits >>= h.used;
    r.count -= h.used;
    if (h.length == 0 || h.length == END_OF_STREAM_LENGTH)
        return {h.length, h.value};
    unsigned distance;
    const unsigned used = decode_distance(r.bits, h.length, dict_bits, distance);
    r.bits >>= used;
    r.count -= used;
    return {h.length, distance};
}

// Takes the next token once all its bits are read, each part in turn,
// reading into `buffer`; false when the input ends first.
template <bool Ascii>
[[gnu::always_inline]] inline bool take_token_when_read(io& f, bit_input& r, std::uint8_t* buffer,
                                                        unsigned dict_bits, token& t) {
    head_part h;
    for (;;) {
        h = decode_head<Ascii>(r.bits);
        if (h.used <= r.count)
            break;
        if (!read_more(f, r, buffer))
            return false;
        refill_bytes(r);
    }
    r.bits >>= h.used;
    r.count -= h.used;
    t = {h.length, h.value};
    if (h.length == 0 || h.length == END_OF_STREAM_LENGTH)
        return true;
    for (;;) {
        refill_bytes(r);
        const unsigned used = decode_distance(r.bits, h.length, dict_bits, t.value);
        if (used <= r.count) {
            r.bits >>= used;
            r.count -= used;
            return true;
        }
        if (!read_more(f, r, buffer))
            return false;
    }
}

// The output of a stream: the bytes made and those written.
struct output {
    std::uint32_t total = 0;   // bytes made, mod 2^32
    std::uint32_t written = 0; // of which handed to the callback
};

// Applies a literal or a copy, and writes the piece it completes.
[[gnu::always_inline]] inline void apply(io& f, std::uint8_t* ring, output& o, token t) {
    if (t.length == 0) {
        ring[o.total & (RING - 1)] = static_cast<std::uint8_t>(t.value);
        ++o.total;
    } else {
        copy_match(ring, o.total, t.value, t.length);
        o.total += t.length;
    }
    if (o.total - o.written >= IO_BLOCK) [[unlikely]] {
        f.write(f.context, ring + (o.written & (RING - 1)), IO_BLOCK);
        f.totals.output_size += IO_BLOCK;
        o.written += IO_BLOCK;
    }
}

// Decodes the bit stream from r.in on until the end code or the end of the
// input: while the bit buffer holds a whole token, without tests for the end
// of the input; else a token at a time, reading more as it needs.
template <bool Ascii>
result expand(io& f, compact_state& s, bit_input r, unsigned dict_bits) {
    std::uint8_t* const ring = s.ring;
    output o;
    // The half behind the first one is the history before the start: zeros.
    std::memset(ring + IO_BLOCK, 0, IO_BLOCK);
    result status = result::ok;
    for (;;) {
        if (r.end - r.in >= static_cast<std::ptrdiff_t>(sizeof(word)))
            refill_word(r);
        else
            refill_bytes(r);
        if (r.count < MAX_TOKEN_BITS) [[unlikely]] {
            token t;
            if (!take_token_when_read<Ascii>(f, r, s.input, dict_bits, t)) {
                status = result::truncated;
                break;
            }
            if (t.length == END_OF_STREAM_LENGTH)
                break;
            apply(f, ring, o, t);
            continue;
        }
        bool end_code = false;
        do {
            const token t = take_token<Ascii>(r, dict_bits);
            if (t.length == END_OF_STREAM_LENGTH) [[unlikely]] {
                end_code = true;
                break;
            }
            apply(f, ring, o, t);
        } while (r.count >= MAX_TOKEN_BITS);
        if (end_code)
            break;
    }
    // Everything complete goes out: the rest of the half being filled (maybe 0 bytes).
    const unsigned rest = o.total - o.written;
    f.write(f.context, ring + (o.written & (RING - 1)), rest);
    f.totals.output_size += rest;
    // After the end code the bytes not yet taken in, and the whole bytes left
    // in the bit buffer, follow the stream: the rest of the end code's byte
    // is padding.
    if (status == result::ok)
        f.totals.input_used -= static_cast<std::uint64_t>(r.end - r.in) + r.count / 8;
    return status;
}

} // namespace

result detail::explode_compact_io(io& f, void* work) {
    auto address = reinterpret_cast<std::uintptr_t>(work);
    address = (address + alignof(compact_state) - 1) & ~std::uintptr_t{alignof(compact_state) - 1};
    compact_state& s = *reinterpret_cast<compact_state*>(address);

    unsigned got = 0;
    if (const result header = read_stream_start(f, s.input, &got); header != result::ok || got < HEADER_BYTES)
        return header;
    const std::uint8_t literal_mode = s.input[0];
    const std::uint8_t dict_code = s.input[1];
    bit_input r;
    r.in = s.input + 2;
    r.end = s.input + got;
    if (literal_mode == LITERALS_ASCII)
        return expand<true>(f, s, r, dict_code);
    return expand<false>(f, s, r, dict_code);
}

} // namespace implode
