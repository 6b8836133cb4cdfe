// CRC-32: known check values, and both ways of computing it equal to a
// bit-at-a-time reference at every length and alignment around the folded
// path's block sizes, and when the data comes in pieces.
#include "checksum/crc32.h"

#include <datagen.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The definition itself, one bit at a time.
std::uint32_t reference(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

using crc_fn = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

struct path {
    const char* name;
    crc_fn fn;
};

std::vector<path> paths() {
    std::vector<path> p = {{"chosen", checksum::crc32}, {"portable", checksum::crc32_portable}};
    if (checksum::crc32_folded_available())
        p.push_back({"folded", checksum::crc32_folded});
    else
        std::printf("crc32: this CPU has no carry-less multiply; the folded path is not tested\n");
    if (checksum::crc32_folded_wide_available())
        p.push_back({"folded wide", checksum::crc32_folded_wide});
    else
        std::printf("crc32: this CPU has no 256-bit carry-less multiply; the wide path is not tested\n");
    return p;
}

TEST(Crc32, KnownCheckValues) {
    const struct {
        std::string data;
        std::uint32_t crc;
    } known[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const path& p : paths())
        for (const auto& k : known) {
            SCOPED_TRACE(testing::Message() << p.name << " '" << k.data.substr(0, 12) << "'");
            EXPECT_EQ(p.fn(0, k.data.data(), k.data.size()), k.crc);
        }
}

// Every length from 0 to past four blocks of the wide folding, at every
// alignment in a 16-byte lane, from a register that is not zero as well.
TEST(Crc32, EveryLengthAndAlignment) {
    const std::vector<std::uint8_t> data = test::datagen(620, test::data_kind::random, 21);
    for (const path& p : paths()) {
        SCOPED_TRACE(p.name);
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t n = 0; offset + n <= 600; ++n)
                for (std::uint32_t start : {0u, 0x9ABCDEF0u})
                    ASSERT_EQ(p.fn(start, data.data() + offset, n), reference(start, data.data() + offset, n))
                        << "offset " << offset << " length " << n;
    }
}

// Large data in pieces of odd sizes gives the CRC of the whole.
TEST(Crc32, PiecesMakeTheWhole) {
    const std::vector<std::uint8_t> data = test::datagen(300000, test::data_kind::mixed, 22);
    const std::uint32_t whole = reference(0, data.data(), data.size());
    for (const path& p : paths()) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.fn(0, data.data(), data.size()), whole);
        std::uint32_t crc = 0;
        std::size_t at = 0;
        const std::size_t pieces[] = {1, 7, 63, 64, 65, 4095, 4096, 15, 1000};
        for (std::size_t i = 0; at < data.size(); ++i) {
            const std::size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
            crc = p.fn(crc, data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(crc, whole);
    }
}

} // namespace
