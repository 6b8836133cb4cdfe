// FNV-1a, 64 bits: the one hash of the tests, the fuzz targets and the
// benchmark, for fingerprints of streams, outputs and corpora that a table
// can pin or two runs can compare. Not a check against damage: the package
// trailer's CRC-32 is that.
#ifndef ZORBEK_TEST_HASH_H
#define ZORBEK_TEST_HASH_H

#include <cstddef>
#include <cstdint>

namespace test {

inline constexpr std::uint64_t FNV1A_START = 0xcbf29ce484222325ull;

// The hash of `size` bytes, continued from `hash` (the hash so far) when
// data comes in pieces.
inline std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = FNV1A_START) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

} // namespace test

#endif
