// A test-side LSB-first bit writer, for building implode streams one field at
// a time: the first bit put is bit 0 of the first byte.
#ifndef ZORBEK_TEST_BIT_WRITER_H
#define ZORBEK_TEST_BIT_WRITER_H

#include <cstdint>
#include <vector>

namespace test {

struct bit_writer {
    std::vector<std::uint8_t> bytes; // finished bytes, then the partial one
    unsigned used = 0;               // bits used in the last byte (0 = none open)

    // Appends a whole byte; only valid on a byte boundary (for headers).
    bit_writer& byte(std::uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    // Appends the low `count` bits of `value` (count <= 32), bit 0 first.
    bit_writer& put(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (used == 0)
                bytes.push_back(0);
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1u) << used));
            used = (used + 1) & 7u;
        }
        return *this;
    }
    // Appends bits given as '0'/'1' characters in stream order (first sent on
    // the left), the way the format tables list codes.
    bit_writer& put_string(const char* stream_order) {
        for (const char* p = stream_order; *p != '\0'; ++p)
            if (*p == '0' || *p == '1')
                put(*p == '1' ? 1u : 0u, 1);
        return *this;
    }
    // Number of bits written so far.
    std::size_t bit_count() const { return bytes.size() * 8 - (used == 0 ? 0 : 8 - used); }
};

} // namespace test

#endif
