#include "package/trailer.h"

#include "checksum/crc32.h"

#include <cstring>

namespace package {
namespace {

constexpr unsigned char IDENTIFICATION[8] = {0xA7, 0x5A, 0x54, 0x52, 0x4C, 0x00, 0x1A, 0xE4};
constexpr std::size_t CHECKED_BYTES = 20; // everything before the check value
constexpr std::uint16_t VERSION = 1;

void put_le(unsigned char* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Starts at the highest byte, so each shift makes room for the next lower one: 01 02 gives 2, then
// 0x0201.
std::uint64_t get_le(const unsigned char* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

} // namespace

void encode_trailer(const trailer& t, unsigned char out[TRAILER_SIZE]) {
    put_le(out, t.crc, 4);
    put_le(out + 4, t.length, 8);
    put_le(out + 12, t.mode, 4);
    put_le(out + 16, TRAILER_SIZE, 2);
    put_le(out + 18, VERSION, 2);
    // Comes after the five fields above, because it is computed from their bytes in out.
    put_le(out + 20, checksum::crc32(0, out, CHECKED_BYTES), 4);
    std::memcpy(out + 24, IDENTIFICATION, sizeof IDENTIFICATION);
}

trailer_state decode_trailer(const unsigned char in[TRAILER_SIZE], trailer* t) {
    if (std::memcmp(in + 24, IDENTIFICATION, sizeof IDENTIFICATION) != 0)
        return trailer_state::absent;
    if (get_le(in + 20, 4) != checksum::crc32(0, in, CHECKED_BYTES))
        return trailer_state::damaged;
    // A later version would say so in a trailer that this one cannot check.
    if (get_le(in + 16, 2) != TRAILER_SIZE || get_le(in + 18, 2) != VERSION)
        return trailer_state::unknown;
    t->crc = static_cast<std::uint32_t>(get_le(in, 4));
    t->length = get_le(in + 4, 8);
    t->mode = static_cast<std::uint32_t>(get_le(in + 12, 4));
    return trailer_state::valid;
}

payload_end examine_payload_end(const unsigned char* tail, std::uint64_t size) {
    const std::size_t have = size < END_BYTES ? static_cast<std::size_t>(size) : END_BYTES;
    std::size_t padding = 0;
    while (padding < have && is_padding(tail[have - 1 - padding]))
        ++padding;
    payload_end end;
    if (padding <= MAX_PADDING && have - padding >= TRAILER_SIZE) {
        end.state = decode_trailer(tail + have - padding - TRAILER_SIZE, &end.record);
        end.trailer_at = size - padding - TRAILER_SIZE;
    }
    return end;
}

bool expansion_agrees(const payload_end& end, const unsigned char* tail, std::uint64_t size,
                      std::uint64_t stream_size, std::uint64_t plain_size, std::uint32_t plain_crc) {
    if (end.state == trailer_state::valid)
        return stream_size == end.trailer_at && plain_size == end.record.length && plain_crc == end.record.crc;
    if (stream_size > size || size - stream_size > MAX_PADDING)
        return false;
    // The bytes behind the stream are the last ones of the tail.
    const unsigned char* const tail_end = tail + (size < END_BYTES ? size : END_BYTES);
    for (const unsigned char* at = tail_end - (size - stream_size); at < tail_end; ++at)
        if (!is_padding(*at))
            return false;
    return true;
}

} // namespace package
