// The marker search: windows, carried bytes and offsets, against files built
// to put the marker where the window scheme is weakest.
#include "package/marker.h"
#include "platform/platform.h"

#include "cli_harness.h"
#include "datagen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const std::string MARKER = std::string("ZORBEK") + "ZORBEK";

struct searched {
    package::search_result result;
    std::vector<std::uint8_t> first_bytes; // read right after the search
};

searched search_file(const std::vector<std::uint8_t>& content) {
    test::scratch_dir dir;
    test::write_file(dir / "F", content);
    platform::stream* s = platform::open_input((dir / "F").c_str());
    EXPECT_NE(s, nullptr);
    // Start somewhere in the middle: the search must not depend on it.
    std::uint8_t skip[5];
    platform::read(s, skip, sizeof skip);
    searched out;
    out.result = package::locate_payload(s);
    EXPECT_FALSE(platform::at_eof(s));
    out.first_bytes.resize(std::min<std::size_t>(content.size(), 64));
    EXPECT_EQ(platform::read(s, out.first_bytes.data(), out.first_bytes.size()), out.first_bytes.size());
    platform::close(s);
    return out;
}

std::vector<std::uint8_t> filler(std::size_t size) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i)
        v[i] = static_cast<std::uint8_t>('a' + i % 23); // never 'Z'
    return v;
}

std::vector<std::uint8_t> with_marker_at(std::size_t offset, std::size_t size) {
    std::vector<std::uint8_t> v = filler(size);
    std::memcpy(v.data() + offset, MARKER.data(), MARKER.size());
    return v;
}

// The reference: the lowest offset of the marker, by brute force.
long naive_find(const std::vector<std::uint8_t>& v) {
    for (std::size_t i = 0; i + MARKER.size() <= v.size(); ++i)
        if (std::memcmp(v.data() + i, MARKER.data(), MARKER.size()) == 0)
            return static_cast<long>(i);
    return -1;
}

TEST(MarkerSearch, FindsTheMarkerWhereverTheWindowsFall) {
    const std::size_t offsets[] = {0,     1,     16372, 16373, 16377, 16380, 16383, 16384,
                                   32745, 32746, 32756, 65535, 65536, 100000, 1000000};
    for (const std::size_t offset : offsets) {
        SCOPED_TRACE(offset);
        const auto content = with_marker_at(offset, offset + 12 + 100);
        const searched s = search_file(content);
        EXPECT_EQ(s.result.found, 1);
        EXPECT_EQ(s.result.offset, static_cast<std::int32_t>(offset + 12));
        EXPECT_EQ(s.first_bytes, std::vector<std::uint8_t>(content.begin(), content.begin() + 64));
    }
}

TEST(MarkerSearch, MarkerAsTheWholeOrTheEndOfAFile) {
    const std::vector<std::uint8_t> exactly(MARKER.begin(), MARKER.end());
    EXPECT_EQ(search_file(exactly).result.offset, 12);
    for (const std::size_t size : {100u, 16384u, 16395u, 40000u}) {
        const searched s = search_file(with_marker_at(size - 12, size));
        EXPECT_EQ(s.result.found, 1);
        EXPECT_EQ(s.result.offset, static_cast<std::int32_t>(size)); // empty payload
    }
}

TEST(MarkerSearch, ShortFilesAndPartialMarkersAreNotFound) {
    for (std::size_t size = 0; size <= 12; ++size) {
        SCOPED_TRACE(size);
        // A prefix of the marker: as close as a short file can come.
        const std::vector<std::uint8_t> content(MARKER.begin(), MARKER.begin() + static_cast<long>(std::min<std::size_t>(size, 11)));
        const searched s = search_file(content);
        EXPECT_EQ(s.result.found, 0);
        EXPECT_EQ(s.result.offset, 0);
    }
    // Eleven marker bytes at the very end, across a block boundary.
    std::vector<std::uint8_t> v = filler(16384 + 5);
    std::memcpy(v.data() + v.size() - 11, MARKER.data(), 11);
    EXPECT_EQ(search_file(v).result.found, 0);
}

TEST(MarkerSearch, OverlappingRunsTakeTheLowestStart) {
    std::vector<std::uint8_t> v = filler(20000);
    const std::string triple = "ZORBEKZORBEKZORBEK";
    std::memcpy(v.data() + 16370, triple.data(), triple.size());
    const searched s = search_file(v);
    EXPECT_EQ(s.result.offset, 16370 + 12);
    // "ZORBEKZORBE" then the marker: the false start must not hide it.
    std::vector<std::uint8_t> w = filler(100);
    const std::string tricky = "ZORBEKZORBEZORBEKZORBEK";
    std::memcpy(w.data() + 10, tricky.data(), tricky.size());
    EXPECT_EQ(search_file(w).result.offset, 10 + 11 + 12);
}

TEST(MarkerSearch, AgreesWithANaiveSearchOnRandomFiles) {
    test::rng r(7);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const std::size_t size = r.below(70000);
        std::vector<std::uint8_t> v(size);
        // Few distinct bytes, so partial markers are common.
        for (auto& b : v)
            b = static_cast<std::uint8_t>("ZORBEK"[r.below(6)]);
        for (unsigned planted = r.below(3); planted > 0 && size >= 12; --planted) {
            const std::size_t at = r.below(static_cast<unsigned>(size - 11));
            std::memcpy(v.data() + at, MARKER.data(), MARKER.size());
        }
        const long expected = naive_find(v);
        const searched s = search_file(v);
        EXPECT_EQ(s.result.found, expected >= 0 ? 1 : 0);
        EXPECT_EQ(s.result.offset, expected >= 0 ? expected + 12 : 0);
    }
}

TEST(MarkerSearch, SearchBlockStopsAtTheLastStartThatFits) {
    const auto* m = reinterpret_cast<const unsigned char*>(MARKER.data());
    const std::string buffer = "xxZORBEKZORBEKyy";
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
    EXPECT_EQ(package::search_block(b, 16, m, 12), 2);
    EXPECT_EQ(package::search_block(b, 14, m, 12), 2);
    EXPECT_EQ(package::search_block(b, 13, m, 12), -1);
    EXPECT_EQ(package::search_block(b, 0, m, 12), -1);
}

} // namespace
