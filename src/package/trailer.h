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
// the file without knowing anything else. Transfers and disks may pad a file
// with up to 127 bytes of 0x00 or 0x1A (the end-of-file byte of old text
// transfers), so the trailer may be followed by such padding, and by
// nothing else. A package without it is a package of an earlier version (or
// one glued together from any implode stream) and unpacks without a check,
// as long as nothing but such padding follows its stream: anything else is
// damage, a cut trailer for one. The identification's last byte, E4, is
// neither padding nor a byte that an implode stream ends with (the end code
// ends in 1 to 8 one bits, then zero padding), so a package whose payload
// ends with its stream never looks like it has a trailer; bytes glued on
// behind a stream would have to match all 64 bits. And with the
// identification in place, the check value must match too, or the package is
// taken as damaged, never as unchecked.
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

// Padding that may follow a payload: at most MAX_PADDING of these bytes.
inline constexpr std::size_t MAX_PADDING = 127;
inline bool is_padding(unsigned char byte) { return byte == 0x00 || byte == 0x1A; }
// The last bytes of a payload that tell how it ends: a trailer and its padding.
inline constexpr std::size_t END_BYTES = TRAILER_SIZE + MAX_PADDING;

enum class trailer_state {
    absent,  // no identification: a package without a trailer
    valid,   // identification and check value as written
    damaged, // identification, but the check value does not match
    unknown, // intact, but of a size or version this one cannot check
};

void encode_trailer(const trailer& t, unsigned char out[TRAILER_SIZE]);
// Reads the TRAILER_SIZE bytes of a trailer; fills *t when valid.
trailer_state decode_trailer(const unsigned char in[TRAILER_SIZE], trailer* t);

// How a payload ends, and so how its expansion is checked.
struct payload_end {
    trailer_state state = trailer_state::absent; // of the trailer in front of the padding
    trailer record;                              // valid: what the stream must expand to
    std::uint64_t trailer_at = 0;                // valid: where the trailer, and so the stream, ends
};
// `tail` holds the last min(size, END_BYTES) bytes of a payload of `size`
// bytes.
payload_end examine_payload_end(const unsigned char* tail, std::uint64_t size);
// Whether an expansion that read a stream of stream_size bytes and gave
// plain_size bytes with CRC-32 plain_crc agrees with the payload's end (tail
// and size as above; state absent or valid): with a trailer, the stream ends
// where the trailer begins and gave the recorded data; without one, nothing
// but padding follows the stream.
bool expansion_agrees(const payload_end& end, const unsigned char* tail, std::uint64_t size,
                      std::uint64_t stream_size, std::uint64_t plain_size, std::uint32_t plain_crc);

} // namespace package

#endif
