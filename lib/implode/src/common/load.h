// Unaligned little-endian loads, for both directions of the coder.
//
// The stream is read from each byte's bit 0 upward, and the compressor's
// compares find the first differing byte as the lowest set bit of an XOR, so
// both want the first byte in memory as the lowest byte of the integer,
// whatever the host's byte order.
#ifndef IMPLODE_COMMON_LOAD_H
#define IMPLODE_COMMON_LOAD_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace implode::detail {

// The 8 bytes at p; p needs no alignment.
[[gnu::always_inline]] inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// The 4 bytes at p; p needs no alignment.
[[gnu::always_inline]] inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

} // namespace implode::detail

#endif
