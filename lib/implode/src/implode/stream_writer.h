// The compressor's output: the header, the tokens as the format codes them,
// the end code, and the pieces of 2048 bytes handed to the write callback.
// It owns the output buffer and the bit writer; nothing else writes a bit.
// It knows nothing of how the tokens were chosen.
#ifndef IMPLODE_IMPLODE_STREAM_WRITER_H
#define IMPLODE_IMPLODE_STREAM_WRITER_H

#include "common/load.h"
#include "common/sizes.h"
#include "common/tables.h"
#include "implode/bit_writer.h"
#include "implode/costs.h"
#include "implode/implode.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace implode::detail {

struct stream_writer {
    context_write_fn write;
    void* context;                    // handed to the callback
    unsigned low_bits;                // k: low distance bits after a copy of 3 or more
    bit_writer bw;
    std::uint64_t pieces;             // pieces written so far
    std::uint16_t literal_field[256]; // the literal's bits as sent: flag, then code
    std::uint8_t literal_bits[256];   // and how many
    // A piece, and room behind it for the token that crosses its end.
    std::uint8_t out[WRITE_PIECE + 64];
};

// The set-up and the ends run once a segment: cold, so built for size. The
// functions that are not always inlined are inline, not static, so that the
// coders that write with them (serial.cpp, smallest.cpp) share one copy.

// Sets the writer up to code tokens from bit 0 of its buffer: the literal
// codes of the mode, no header. A segment coded on its own starts so.
[[gnu::cold]] inline void sw_start_bare(stream_writer& w, context_write_fn write, void* context,
                                       unsigned literal_mode, unsigned low_bits) {
    const bool ascii = literal_mode == LITERALS_ASCII;
    w.write = write;
    w.context = context;
    w.low_bits = low_bits;
    for (unsigned b = 0; b < 256; ++b) {
        w.literal_field[b] = static_cast<std::uint16_t>((ascii ? ascii_code[b] : b) << 1);
        w.literal_bits[b] = static_cast<std::uint8_t>(1 + (ascii ? ascii_code_bits[b] : BINARY_LITERAL_BITS));
    }
    w.bw = bit_writer{0, 0, w.out};
    w.pieces = 0;
}

// The bits written so far, whole pieces and what the buffer holds.
inline std::uint64_t sw_bits(const stream_writer& w) {
    return (w.pieces * WRITE_PIECE + static_cast<std::uint64_t>(w.bw.out - w.out)) * 8 + w.bw.count;
}

// Starts the stream: the header (literal mode, dictionary code k) and the
// literal codes of the mode.
[[gnu::cold]] inline void sw_start(stream_writer& w, context_write_fn write, void* context, unsigned literal_mode,
                                  unsigned low_bits) {
    sw_start_bare(w, write, context, literal_mode, low_bits);
    w.out[0] = static_cast<std::uint8_t>(literal_mode);
    w.out[1] = static_cast<std::uint8_t>(low_bits);
    w.bw.out = w.out + 2;
}

// Hands a full piece to the callback and moves the bytes after it to the front.
inline void sw_write_piece_if_full(stream_writer& w) {
    if (w.bw.out - w.out >= static_cast<std::ptrdiff_t>(WRITE_PIECE)) {
        w.write(w.context, w.out, WRITE_PIECE);
        ++w.pieces;
        const auto rest = static_cast<std::size_t>(w.bw.out - w.out) - WRITE_PIECE;
        std::memmove(w.out, w.out + WRITE_PIECE, rest);
        w.bw.out = w.out + rest;
    }
}

[[gnu::always_inline]] inline void sw_literal(stream_writer& w, unsigned byte) {
    w.bw.put(w.literal_field[byte], w.literal_bits[byte]);
    sw_write_piece_if_full(w);
}

// A copy in one field: flag, length part, distance part, at most 30 bits.
inline void sw_match(stream_writer& w, unsigned length, unsigned distance) {
    const unsigned low_bits = length == 2 ? 2 : w.low_bits;
    const unsigned d = distance - 1;
    const unsigned code = d >> low_bits;
    const unsigned lbits = 1 + length_cost[length];
    const std::uint32_t dpart =
        distance_code[code] | ((d & ((1u << low_bits) - 1)) << distance_code_bits[code]);
    w.bw.put(1u | (static_cast<std::uint32_t>(length_field[length]) << 1) | (dpart << lbits),
             lbits + distance_code_bits[code] + low_bits);
    sw_write_piece_if_full(w);
}

// Ends a segment coded on its own: writes its whole bytes and leaves the
// bits of its last, partial byte (fewer than 8) in *tail and *tail_bits.
[[gnu::cold]] inline void sw_end_bare(stream_writer& w, unsigned* tail, unsigned* tail_bits) {
    w.bw.flush_bytes();
    const auto n = static_cast<std::size_t>(w.bw.out - w.out);
    if (n > 0)
        w.write(w.context, w.out, n);
    *tail = static_cast<unsigned>(w.bw.bits);
    *tail_bits = w.bw.count;
}

// Appends a segment's bits, coded on their own from bit 0, at the stream's
// current bit: the codes are fixed, so they read the same at any offset.
// Eight bytes a step, each shifted up by the bits pending before them.
[[gnu::noinline, gnu::cold]] inline void sw_append(stream_writer& w, const std::uint8_t* bytes, std::size_t n,
                                                    unsigned tail, unsigned tail_bits) {
    w.bw.flush_bytes();
    const unsigned shift = w.bw.count; // fewer than 8
    for (; n >= 8; n -= 8, bytes += 8) {
        if (w.bw.out - w.out >= static_cast<std::ptrdiff_t>(WRITE_PIECE)) // else room for 8 more behind it
            sw_write_piece_if_full(w);
        const std::uint64_t v = load64(bytes);
        std::uint64_t word = w.bw.bits | v << shift;
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        std::memcpy(w.bw.out, &word, 8);
        w.bw.out += 8;
        w.bw.bits = v >> (63 - shift) >> 1; // the bits shifted out, none for a shift of 0
    }
    for (; n > 0; --n, ++bytes) {
        sw_write_piece_if_full(w);
        w.bw.put(*bytes, 8);
    }
    w.bw.put(tail, tail_bits);
    sw_write_piece_if_full(w);
}

// The end code, the padding of the last byte, and the last piece.
[[gnu::cold]] inline void sw_finish(stream_writer& w) {
    w.bw.put(0xFF01u, 16); // flag, length symbol 15, extra bits 255: length 519
    w.bw.pad();
    sw_write_piece_if_full(w);
    const auto n = static_cast<std::size_t>(w.bw.out - w.out);
    if (n > 0)
        w.write(w.context, w.out, n);
}

} // namespace implode::detail

#endif
