// The compressor's streams, pinned: the size and hash of the stream for a
// fixed set of generated inputs, in both literal modes and with every
// dictionary size. The format leaves the coder many choices, and the other
// tests accept any stream that restores the input and is short enough, so
// only this one fails when a change to the compressor (a new layout, a
// refactoring, a faster walk) alters a single bit of what it writes. A change
// that is meant to alter the output updates the table, and says why.
#include "implode/implode.h"

#include "library_calls.h"
#include "datagen.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes compress(const bytes& in, unsigned mode, unsigned dict) {
    const test::coded c = test::implode_bytes(in, mode, dict);
    EXPECT_EQ(c.status, implode::result::ok);
    return c.bytes;
}

std::uint64_t fnv1a(const bytes& data) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : data)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The inputs reach every path of the compressor: the ends of the data within
// a copy's reach, the first 256 and 8192 bytes, copies long enough to be
// taken at once, the block and buffer boundaries, incompressible stretches,
// and, in the last one, 1.3 MB of each kind one after another, across four
// segment boundaries.
struct input {
    const char* name;
    bytes data;
};

std::vector<input> inputs() {
    using test::data_kind;
    using test::datagen;
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"three bytes", {0x61, 0x61, 0x61}},
        {"text 300", datagen(300, data_kind::text, 1)},
        {"mixed 5000", datagen(5000, data_kind::mixed, 2)},
        {"zeros 20000", datagen(20000, data_kind::zeros)},
        {"random 20000", datagen(20000, data_kind::random, 3)},
        {"runs 70000", datagen(70000, data_kind::runs, 4)},
        {"text 100000", datagen(100000, data_kind::text, 5)},
        {"mixed 250000", datagen(250000, data_kind::mixed, 6)},
        {"all kinds 1300000",
         concat({datagen(400000, data_kind::mixed, 7), datagen(300000, data_kind::text, 8),
                 datagen(100000, data_kind::random, 9), datagen(300000, data_kind::runs, 10),
                 datagen(100000, data_kind::zeros), datagen(100000, data_kind::mixed, 11)})},
    };
}

struct golden {
    unsigned mode, dict;
    std::size_t size;
    std::uint64_t hash;
};

// One row per input of inputs(), in order; per row: binary then ASCII, each
// with dictionaries 1024, 2048, 4096.
// clang-format off
const golden table[][6] = {
    {{0, 1024, 4, 0x2a7c637f8a2ba12d}, {0, 2048, 4, 0x21d93a7f85489986}, {0, 4096, 4, 0x192a117f805cba83}, {1, 1024, 4, 0x8a890d7733fc956c}, {1, 2048, 4, 0x932a367738dc3713}, {1, 4096, 4, 0x9bdb5f773dcb7c16}},
    {{0, 1024, 6, 0xf3c0f58c0573bea4}, {0, 2048, 6, 0x69398c40310fd25f}, {0, 4096, 6, 0x3b9c52bf67527d5a}, {1, 1024, 5, 0xd6dd3d890f4891ef}, {1, 2048, 5, 0xa8ef6f93c5dd918a}, {1, 4096, 5, 0xc806859fca1295b9}},
    {{0, 1024, 7, 0x723f113367120eb8}, {0, 2048, 7, 0xe93dffca4fcb9a65}, {0, 4096, 7, 0x33805f9a67732066}, {1, 1024, 6, 0xb65022cae69ada49}, {1, 2048, 6, 0xca5d38012885a1b2}, {1, 4096, 6, 0xc3b0491495824723}},
    {{0, 1024, 181, 0xf841eaf42b4b4e90}, {0, 2048, 182, 0x41b2d012f6afabda}, {0, 4096, 183, 0x9b06ce997475143d}, {1, 1024, 151, 0x8a202de400bf03dd}, {1, 2048, 152, 0xe5009fe14aacf7a7}, {1, 4096, 153, 0xd6c0106c1e5c5c42}},
    {{0, 1024, 884, 0xcdd28565b1aab9de}, {0, 2048, 782, 0xe7b0b0a720fb6c18}, {0, 4096, 761, 0xdcddf89da3cc17c1}, {1, 1024, 854, 0x3578ee6a38ace8ce}, {1, 2048, 759, 0xefa626d777d810b5}, {1, 4096, 739, 0x23499d4655da8e0b}},
    {{0, 1024, 113, 0x348f44c0473aa4ac}, {0, 2048, 118, 0x2c1eb7232eb4104e}, {0, 4096, 123, 0x7f56a4732b86ccae}, {1, 1024, 113, 0x85a329ef3af34152}, {1, 2048, 118, 0xf3d3674a43631f8f}, {1, 4096, 123, 0xab1eb57af71a19af}},
    {{0, 1024, 22455, 0x4af0b33f78b9941b}, {0, 2048, 22455, 0x8cef921e94f960d0}, {0, 4096, 22452, 0x645c46e76ee043e2}, {1, 1024, 29064, 0x9b9b04d14c9c7915}, {1, 2048, 29064, 0x72e62162fb07b6e8}, {1, 4096, 29059, 0xe6dc515c93de6fe6}},
    {{0, 1024, 891, 0x91d366200e6260f3}, {0, 2048, 923, 0xa4c2d17a820b6c8d}, {0, 4096, 953, 0x90d2632df5360c3d}, {1, 1024, 966, 0x561c556f5773ddd9}, {1, 2048, 998, 0xcdf9f7c172c2470a}, {1, 4096, 1027, 0x3e07502d48bcd515}},
    {{0, 1024, 30114, 0xd78f26dc7ff97ded}, {0, 2048, 28551, 0xeb599d94cdc7ad04}, {0, 4096, 27082, 0x7e6d3261533b1953}, {1, 1024, 29532, 0x6cb986a9295cec7d}, {1, 2048, 28132, 0x4eff2531cbcae65f}, {1, 4096, 26809, 0xe126eeed4c79295a}},
    {{0, 1024, 90208, 0xb0d5627358f0f614}, {0, 2048, 62243, 0xaf0d6cf0e55c547f}, {0, 4096, 37836, 0xcb2213a4157c5d35}, {1, 1024, 84216, 0x6cb6a2af8c02c7fe}, {1, 2048, 59179, 0x0c17bb13fb302849}, {1, 4096, 36584, 0x26a05fc612745b95}},
    {{0, 1024, 384570, 0xbabf9e988cb9c875}, {0, 2048, 325564, 0xcc81a81bba158842}, {0, 4096, 273248, 0x9711049af5868ea7}, {1, 1024, 404942, 0x1bf81c9adcc8e506}, {1, 2048, 351905, 0x71bcd2a1d98dfdf9}, {1, 4096, 303491, 0x6fb6bb8ba23efa0b}},
};
// clang-format on

TEST(Golden, StreamsAreUnchanged) {
    const std::vector<input> in = inputs();
    ASSERT_EQ(in.size(), sizeof table / sizeof table[0]);
    std::string actual; // the table as it stands now, to paste after an intended change
    for (std::size_t i = 0; i < in.size(); ++i) {
        actual += "{";
        for (std::size_t j = 0; j < 6; ++j) {
            const golden& g = table[i][j];
            const bytes stream = compress(in[i].data, g.mode, g.dict);
            char row[96];
            std::snprintf(row, sizeof row, "%s{%u, %u, %zu, 0x%016" PRIx64 "}", j == 0 ? "" : ", ",
                          g.mode, g.dict, stream.size(), fnv1a(stream));
            actual += row;
            EXPECT_EQ(stream.size(), g.size) << in[i].name << ", mode " << g.mode << ", dictionary " << g.dict;
            EXPECT_EQ(fnv1a(stream), g.hash) << in[i].name << ", mode " << g.mode << ", dictionary " << g.dict;
        }
        actual += "},\n";
    }
    if (HasFailure())
        std::printf("The streams now:\n%s", actual.c_str());
}

// explode's result does not depend on how the reads split its input: every
// pinned stream, read 1, 2, 3, 4, 5 and 7 bytes at a time, expands as one
// whole read does (the empty input's 4-byte stream included).
TEST(Golden, StreamsExpandAlikeWhateverTheReadSize) {
    const std::vector<input> in = inputs();
    for (std::size_t i = 0; i < in.size(); ++i)
        for (const golden& g : table[i]) {
            SCOPED_TRACE(testing::Message() << in[i].name << ", mode " << g.mode << ", dictionary " << g.dict);
            const bytes stream = compress(in[i].data, g.mode, g.dict);
            const test::coded whole = test::explode_bytes(stream);
            ASSERT_EQ(whole.status, implode::result::ok);
            ASSERT_TRUE(whole.bytes == in[i].data);
            for (unsigned piece : {1u, 2u, 3u, 4u, 5u, 7u}) {
                const test::coded pieces = test::explode_bytes(stream, test::split{piece, piece, 0, true});
                EXPECT_EQ(pieces.status, whole.status) << "reads of " << piece;
                EXPECT_TRUE(pieces.bytes == whole.bytes) << "reads of " << piece;
            }
        }
}

} // namespace
