// LSB-first bit packing into a byte buffer: fields go in from bit 0 of each
// byte upward, in the order they are put.
#ifndef IMPLODE_IMPLODE_BIT_WRITER_H
#define IMPLODE_IMPLODE_BIT_WRITER_H

#include <cstdint>

namespace implode::detail {

struct bit_writer {
    std::uint64_t bits;  // pending bits, the oldest at bit 0
    unsigned count;      // number of pending bits (< 8 after flush)
    std::uint8_t* out;   // where the next whole byte goes

    // Appends the low n bits of value (n <= 32; bits above n must be zero).
    void put(std::uint32_t value, unsigned n) {
        bits |= static_cast<std::uint64_t>(value) << count;
        count += n;
        if (count >= 32) {
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
            out += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    // Moves every whole pending byte out (at most 3 bytes stay below 32 bits).
    void flush_bytes() {
        while (count >= 8) {
            *out++ = static_cast<std::uint8_t>(bits);
            bits >>= 8;
            count -= 8;
        }
    }
    // Pads the last partial byte with zero bits and moves it out.
    void pad() {
        flush_bytes();
        if (count > 0) {
            *out++ = static_cast<std::uint8_t>(bits);
            bits = 0;
            count = 0;
        }
    }
};

} // namespace implode::detail

#endif
