// The trailer's encoding: what decodes as valid, as damaged, and as absent.
#include "package/trailer.h"

#include <datagen.h>
#include <gtest/gtest.h>
#include <implode/implode.h>

#include <set>
#include <vector>

namespace {

using package::trailer;
using package::trailer_state;

TEST(TrailerCoding, EveryFlipIsDamagedOrAbsent) {
    const trailer t{0xCBF43926u, 0x0123456789ABCDEFull, 04755};
    unsigned char bytes[package::TRAILER_SIZE];
    package::encode_trailer(t, bytes);
    trailer back;
    ASSERT_EQ(package::decode_trailer(bytes, &back), trailer_state::valid);
    EXPECT_EQ(back.crc, t.crc);
    EXPECT_EQ(back.length, t.length);
    EXPECT_EQ(back.mode, t.mode);
    for (std::size_t at = 0; at < package::TRAILER_SIZE; ++at)
        for (int bit = 0; bit < 8; ++bit) {
            unsigned char flipped[package::TRAILER_SIZE];
            std::copy(bytes, bytes + package::TRAILER_SIZE, flipped);
            flipped[at] ^= static_cast<unsigned char>(1u << bit);
            // The identification stands in the last 8 bytes; everything
            // before it is covered by the check value or is the check value.
            EXPECT_EQ(package::decode_trailer(flipped, &back),
                      at >= 24 ? trailer_state::absent : trailer_state::damaged)
                << "byte " << at << " bit " << bit;
        }
}

// The identification's last byte is none that an implode stream ends with, so
// a payload that ends with its stream is never taken for one with a trailer.
TEST(TrailerCoding, NoStreamEndsLikeTheIdentification) {
    unsigned char bytes[package::TRAILER_SIZE];
    package::encode_trailer(trailer{}, bytes);
    const unsigned char last = bytes[package::TRAILER_SIZE - 1];
    std::set<unsigned> endings;
    std::vector<char> work(implode::IMPLODE_WORK_SIZE);
    for (std::size_t size = 0; size < 40; ++size)
        for (unsigned mode : {implode::LITERALS_BINARY, implode::LITERALS_ASCII})
            for (unsigned dict : {1024u, 2048u, 4096u}) {
                const auto data = test::datagen(size * 37, test::data_kind::mixed, size);
                std::vector<std::uint8_t> out(implode::implode_bound(data.size(), mode));
                std::size_t n = 0;
                ASSERT_EQ(implode::implode_buffer(data.data(), data.size(), out.data(), out.size(), &n,
                                                  work.data(), mode, dict),
                          implode::result::ok);
                endings.insert(out[n - 1]);
            }
    // The end code's last bits are ones, then zero padding: 2^k - 1.
    EXPECT_EQ(endings, (std::set<unsigned>{0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF}));
    EXPECT_EQ(endings.count(last), 0u);
}

} // namespace
