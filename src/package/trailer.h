// The integrity trailer: the last 32 bytes of a package written by this
// version, behind the implode stream. It records what the stream must expand
// to (the CRC-32 and the length of the packed file) and the packed file's
// permission bits. All numbers little-endian; offsets from the trailer's
// first byte:
//
//    0  4  CRC-32 of the packed file's bytes
//    4  8  length of the packed file in bytes
//   12  4  permission bits of the packed file (the POSIX mode bits 07777)
//   16  2  size of the trailer: 32
//   18  2  version of the trailer: 1
//   20  4  check value: CRC-32 of bytes 0 to 19
//   24  8  identification: A7 5A 54 52 4C 00 1A E4
//
// The identification stands last, so that a reader finds it from the end of
// the file without knowing anything else. A package without it is a package
// of an earlier version (or one glued together from any implode stream) and
// unpacks without a check. Its last byte, E4, is no byte that an implode
// stream ends with (the end code ends in 1 to 8 one bits, then zero padding),
// so a package whose payload ends with its stream never looks like it has a
// trailer; bytes glued on behind a stream would have to match all 64 bits.
// And with the identification in place, the check value must match too, or
// the package is taken as damaged, never as unchecked.
#ifndef ZORBEK_PACKAGE_TRAILER_H
#define ZORBEK_PACKAGE_TRAILER_H

#include <cstddef>
#include <cstdint>

namespace package {

inline constexpr std::size_t TRAILER_SIZE = 32;

struct trailer {
    std::uint32_t crc = 0;    // of the packed file's bytes
    std::uint64_t length = 0; // of the packed file
    std::uint32_t mode = 0;   // the packed file's permission bits
};

enum class trailer_state {
    absent,  // no identification: a package without a trailer
    valid,   // identification and check value as written
    damaged, // identification, but the rest is not as written
};

void encode_trailer(const trailer& t, unsigned char out[TRAILER_SIZE]);
// Reads the last TRAILER_SIZE bytes of a payload; fills *t when valid.
trailer_state decode_trailer(const unsigned char in[TRAILER_SIZE], trailer* t);

} // namespace package

#endif
