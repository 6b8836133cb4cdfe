// The input side of explode: the pending bits of the stream, read LSB first
// from each byte, and the buffered input bytes behind them.
//
// There are two ways to take input in. The wide refill loads the next 8
// bytes in one go and merges as many whole bytes as fit below 64 bits; it
// needs 8 readable bytes, so explode's fast loops use it only while a whole
// stretch of input is buffered. Near the end of the input, refill_bytes()
// takes one byte at a time and never reads past the buffered bytes.
//
// A wide refill also ORs in bits of the byte that did not fit whole: above
// `count`, `bits` holds either zeros or the next input bits, never anything
// else. So a later refill, wide or by bytes, may OR the same byte in again at
// the same place, and the bits above `count` never need clearing.
#ifndef IMPLODE_EXPLODE_BIT_READER_H
#define IMPLODE_EXPLODE_BIT_READER_H

#include "common/load.h"

#include <cstddef>
#include <cstdint>

namespace implode::detail {

struct bit_reader {
    std::uint64_t bits = 0;               // pending bits, the oldest in bit 0
    unsigned count = 0;                   // number of pending bits (at most 63)
    // The fast loops' copy of `bits` without the latest wide merge: a token's
    // lookup reads it, so that it does not wait for the merge before it (see
    // consume_and_refill). Valid only in the fast loops.
    std::uint64_t low = 0;
    const std::uint8_t* in = nullptr;     // next buffered byte not yet (whole) in bits
    const std::uint8_t* end = nullptr;    // end of the buffered bytes
};

// Buffered bytes not yet merged whole.
[[gnu::always_inline]] inline std::size_t buffered(const bit_reader& r) {
    return static_cast<std::size_t>(r.end - r.in);
}

// Wide refill: fills `bits` to 56..63 pending bits. Reads the 8 bytes at
// `in`, which must be readable.
[[gnu::always_inline]] inline void refill(bit_reader& r) {
    r.bits |= load64(r.in) << r.count;
    r.in = (r.in + 7) - (r.count >> 3); // the whole bytes that fitted
    r.count |= 56;
}

// Drops the `used` oldest bits (used <= count); `low` follows.
[[gnu::always_inline]] inline void consume(bit_reader& r, unsigned used) {
    r.low = r.bits >> used;
    r.bits = r.low;
    r.count -= used;
}

// consume() then refill(): `low` keeps the bits left before the merge, at
// least as many as were pending minus `used`.
[[gnu::always_inline]] inline void consume_and_refill(bit_reader& r, unsigned used) {
    consume(r, used);
    refill(r);
}

// Takes in whole buffered bytes while they fit; never reads past `end`.
[[gnu::always_inline]] inline void refill_bytes(bit_reader& r) {
    while (r.count <= 56 && r.in < r.end) {
        r.bits |= std::uint64_t{*r.in++} << r.count;
        r.count += 8;
    }
}

// Drops the `n` oldest bits (n <= count), outside the fast loops.
[[gnu::always_inline]] inline void drop(bit_reader& r, unsigned n) {
    r.bits >>= n;
    r.count -= n;
}

} // namespace implode::detail

#endif
