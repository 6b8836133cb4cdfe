// The compressors' streams, pinned: the size and hash of the stream of each
// coder (the default, the compact and the smallest one) for a fixed set of generated
// inputs, in both literal modes and with every dictionary size. The format leaves the coder many choices, and the other
// tests accept any stream that restores the input and is short enough, so
// only this one fails when a change to the compressor (a new layout, a
// refactoring, a faster walk) alters a single bit of what it writes. A change
// that is meant to alter the output updates the table, and says why.
#include "implode/implode.h"

#include "library_calls.h"
#include "datagen.h"
#include "hash.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes compress(const bytes& in, unsigned mode, unsigned dict, test::coder coder) {
    const test::coded c = test::implode_bytes(in, mode, dict, {}, {}, coder);
    EXPECT_EQ(c.status, implode::result::ok);
    return c.bytes;
}

std::uint64_t fnv1a(const bytes& data) { return test::fnv1a(data.data(), data.size()); }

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
    {{0, 1024, 181, 0x260366c1c0bc1169}, {0, 2048, 182, 0x2074cee573d22e8a}, {0, 4096, 183, 0x6566eeec71e181c6}, {1, 1024, 151, 0x16fc69e9b28dcb86}, {1, 2048, 152, 0x247ba80fcc2d9842}, {1, 4096, 153, 0xaceacc28fb9f1f02}},
    {{0, 1024, 874, 0x1c903ff253e4aae6}, {0, 2048, 773, 0x54c424025a39c6d8}, {0, 4096, 754, 0x7e9eff8304110f40}, {1, 1024, 844, 0x0048e505ac927bd3}, {1, 2048, 749, 0xaaae12fa75e8f6f3}, {1, 4096, 731, 0x8ffb475b57227228}},
    {{0, 1024, 113, 0x348f44c0473aa4ac}, {0, 2048, 118, 0x2c1eb7232eb4104e}, {0, 4096, 123, 0x7f56a4732b86ccae}, {1, 1024, 113, 0x85a329ef3af34152}, {1, 2048, 118, 0xf3d3674a43631f8f}, {1, 4096, 123, 0xab1eb57af71a19af}},
    {{0, 1024, 22455, 0x4af0b33f78b9941b}, {0, 2048, 22455, 0x8cef921e94f960d0}, {0, 4096, 22452, 0x645c46e76ee043e2}, {1, 1024, 29064, 0x9b9b04d14c9c7915}, {1, 2048, 29064, 0x72e62162fb07b6e8}, {1, 4096, 29059, 0xe6dc515c93de6fe6}},
    {{0, 1024, 891, 0x7a446dd9ed59ce15}, {0, 2048, 923, 0xa4f99a10162f04c5}, {0, 4096, 953, 0x88988dcb0566e266}, {1, 1024, 966, 0x3d66d30739a80333}, {1, 2048, 998, 0x1d37c782a4943b8a}, {1, 4096, 1027, 0x49731089027eeaff}},
    {{0, 1024, 30116, 0x7e9a1311705d5e92}, {0, 2048, 28546, 0x99bbd3a6e4647d7e}, {0, 4096, 27084, 0x1d949a94924c2519}, {1, 1024, 29534, 0xef178b14ed63ef13}, {1, 2048, 28129, 0x4a05d2b8a3872216}, {1, 4096, 26811, 0x2437d9c7f5509c20}},
    {{0, 1024, 90246, 0x07b8681e9d05e27a}, {0, 2048, 62204, 0xe2c5e72fa4c084a6}, {0, 4096, 37636, 0xa21924cdd1dfcddc}, {1, 1024, 84235, 0x73c4ae48d8d172cc}, {1, 2048, 59132, 0x3455fde4ef9afbdc}, {1, 4096, 36407, 0x46dae784358aab59}},
    {{0, 1024, 384554, 0xed8fbda132df2bfa}, {0, 2048, 325555, 0xd2b4b9c503b24db0}, {0, 4096, 274602, 0x94eb20b3dcfc89e5}, {1, 1024, 404917, 0x03844b1131d9b9c2}, {1, 2048, 351860, 0xd75db701199adb69}, {1, 4096, 304631, 0xa86fb72914d87cea}},
};
// clang-format on

// Compares each row's streams with the table; prints the table as it stands
// now, to paste after an intended change, when any differs.
void expect_streams(const golden (*pinned)[6], std::size_t rows, test::coder coder) {
    const std::vector<input> in = inputs();
    ASSERT_EQ(in.size(), rows);
    std::string actual;
    for (std::size_t i = 0; i < in.size(); ++i) {
        actual += "{";
        for (std::size_t j = 0; j < 6; ++j) {
            const golden& g = pinned[i][j];
            const bytes stream = compress(in[i].data, g.mode, g.dict, coder);
            char row[96];
            std::snprintf(row, sizeof row, "%s{%u, %u, %zu, 0x%016" PRIx64 "}", j == 0 ? "" : ", ",
                          g.mode, g.dict, stream.size(), fnv1a(stream));
            actual += row;
            EXPECT_EQ(stream.size(), g.size) << in[i].name << ", mode " << g.mode << ", dictionary " << g.dict;
            EXPECT_EQ(fnv1a(stream), g.hash) << in[i].name << ", mode " << g.mode << ", dictionary " << g.dict;
        }
        actual += "},\n";
    }
    if (testing::Test::HasFailure())
        std::printf("The %s coder's streams now:\n%s", test::name_of(coder), actual.c_str());
}

TEST(Golden, StreamsAreUnchanged) {
    expect_streams(table, sizeof table / sizeof table[0], test::coder::standard);
}

// clang-format off
const golden compact_table[][6] = {
    {{0, 1024, 4, 0x2a7c637f8a2ba12d}, {0, 2048, 4, 0x21d93a7f85489986}, {0, 4096, 4, 0x192a117f805cba83}, {1, 1024, 4, 0x8a890d7733fc956c}, {1, 2048, 4, 0x932a367738dc3713}, {1, 4096, 4, 0x9bdb5f773dcb7c16}},
    {{0, 1024, 6, 0xf3c0f58c0573bea4}, {0, 2048, 6, 0x69398c40310fd25f}, {0, 4096, 6, 0x3b9c52bf67527d5a}, {1, 1024, 5, 0xd6dd3d890f4891ef}, {1, 2048, 5, 0xa8ef6f93c5dd918a}, {1, 4096, 5, 0xc806859fca1295b9}},
    {{0, 1024, 7, 0x723f113367120eb8}, {0, 2048, 7, 0xe93dffca4fcb9a65}, {0, 4096, 7, 0x33805f9a67732066}, {1, 1024, 6, 0xb65022cae69ada49}, {1, 2048, 6, 0xca5d38012885a1b2}, {1, 4096, 6, 0xc3b0491495824723}},
    {{0, 1024, 181, 0x260366c1c0bc1169}, {0, 2048, 182, 0x2074cee573d22e8a}, {0, 4096, 183, 0x6566eeec71e181c6}, {1, 1024, 151, 0x16fc69e9b28dcb86}, {1, 2048, 152, 0x247ba80fcc2d9842}, {1, 4096, 153, 0xaceacc28fb9f1f02}},
    {{0, 1024, 873, 0x8b6b587d0c71a1f4}, {0, 2048, 741, 0x6fd41569dfa10874}, {0, 4096, 711, 0x7c7a9f2a4dd9da64}, {1, 1024, 841, 0xaf876bf4b68e493a}, {1, 2048, 717, 0x1defe19aa1dad2a9}, {1, 4096, 688, 0x3e3c55b76607f999}},
    {{0, 1024, 113, 0x348f44c0473aa4ac}, {0, 2048, 118, 0x2c1eb7232eb4104e}, {0, 4096, 123, 0x7f56a4732b86ccae}, {1, 1024, 113, 0x85a329ef3af34152}, {1, 2048, 118, 0xf3d3674a43631f8f}, {1, 4096, 123, 0xab1eb57af71a19af}},
    {{0, 1024, 22455, 0x322286b6bebe03b2}, {0, 2048, 22455, 0xa4afaed254c578d7}, {0, 4096, 22453, 0xdf9871ee6b1984ab}, {1, 1024, 29066, 0xd0a0b9cce095a988}, {1, 2048, 29066, 0xf180a3bbe353e8ce}, {1, 4096, 29061, 0x2bc0a64e756244a0}},
    {{0, 1024, 891, 0xb3829d0379002125}, {0, 2048, 924, 0x02856d6375120936}, {0, 4096, 957, 0xefec4c6809b27a16}, {1, 1024, 967, 0x4bc42be49c9a6a56}, {1, 2048, 999, 0xbc8a2ae7ca2953b3}, {1, 4096, 1032, 0x3b911ce6fb999637}},
    {{0, 1024, 30320, 0x1e8abbc186a8e905}, {0, 2048, 28952, 0x087db8900f26719d}, {0, 4096, 27962, 0xc42c9f8552b05a8a}, {1, 1024, 29692, 0x84735e1f2b4e3350}, {1, 2048, 28455, 0xeac6064044cca2e2}, {1, 4096, 27564, 0x58dd26f9f65befa9}},
    {{0, 1024, 90383, 0x8dbe0658427b5ebd}, {0, 2048, 62290, 0x4f6a394d47a557d3}, {0, 4096, 37673, 0xa5bbc7983e598798}, {1, 1024, 84341, 0xbf25e36aa344bf07}, {1, 2048, 59228, 0x9b5519bdd107ab3f}, {1, 4096, 36457, 0x6f4a9755419f1023}},
    {{0, 1024, 385378, 0x5c23aadfac58a44a}, {0, 2048, 326747, 0x85e66b3f1779b842}, {0, 4096, 275662, 0x3a708a3a9e47a0c9}, {1, 1024, 405548, 0xc6d584fb8bd16fbe}, {1, 2048, 352850, 0xfdc2309545cf490d}, {1, 4096, 305503, 0x8bcfed9a36dda4e4}},
};
// clang-format on

TEST(Golden, CompactStreamsAreUnchanged) {
    expect_streams(compact_table, sizeof compact_table / sizeof compact_table[0], test::coder::compact);
}

// explode's result does not depend on how the reads split its input: every
// pinned stream of each coder, read 1, 2, 3, 4, 5 and 7 bytes at a time by
// each decoder, expands as one whole read does (the empty input's 4-byte
// stream included).
// clang-format off
const golden smallest_table[][6] = {
    {{0, 1024, 4, 0x2a7c637f8a2ba12d}, {0, 2048, 4, 0x21d93a7f85489986}, {0, 4096, 4, 0x192a117f805cba83}, {1, 1024, 4, 0x8a890d7733fc956c}, {1, 2048, 4, 0x932a367738dc3713}, {1, 4096, 4, 0x9bdb5f773dcb7c16}},
    {{0, 1024, 6, 0xf3c0f58c0573bea4}, {0, 2048, 6, 0x69398c40310fd25f}, {0, 4096, 6, 0x3b9c52bf67527d5a}, {1, 1024, 5, 0xd6dd3d890f4891ef}, {1, 2048, 5, 0xa8ef6f93c5dd918a}, {1, 4096, 5, 0xc806859fca1295b9}},
    {{0, 1024, 7, 0x723f113367120eb8}, {0, 2048, 7, 0xe93dffca4fcb9a65}, {0, 4096, 7, 0x33805f9a67732066}, {1, 1024, 6, 0xb65022cae69ada49}, {1, 2048, 6, 0xca5d38012885a1b2}, {1, 4096, 6, 0xc3b0491495824723}},
    {{0, 1024, 181, 0x7255fd84104b3d7c}, {0, 2048, 182, 0xc11349d4ada3015d}, {0, 4096, 183, 0x6566eeec71e181c6}, {1, 1024, 151, 0xb0f8099ebc7c7e3f}, {1, 2048, 152, 0xa4d8876cd5163808}, {1, 4096, 153, 0xaceacc28fb9f1f02}},
    {{0, 1024, 837, 0x84fe6f73df047316}, {0, 2048, 700, 0xa99372ec50f88afd}, {0, 4096, 662, 0xc505677d19330594}, {1, 1024, 806, 0x740cab7bb721fe51}, {1, 2048, 676, 0x3fa8aaf0417d4abf}, {1, 4096, 640, 0x2b19219ac0a3f56a}},
    {{0, 1024, 113, 0x348f44c0473aa4ac}, {0, 2048, 118, 0x2c1eb7232eb4104e}, {0, 4096, 123, 0x7f56a4732b86ccae}, {1, 1024, 113, 0x85a329ef3af34152}, {1, 2048, 118, 0xf3d3674a43631f8f}, {1, 4096, 123, 0xab1eb57af71a19af}},
    {{0, 1024, 22455, 0x4af0b33f78b9941b}, {0, 2048, 22455, 0x8cef921e94f960d0}, {0, 4096, 22452, 0x645c46e76ee043e2}, {1, 1024, 29064, 0x20fae8077f616b28}, {1, 2048, 29064, 0xe8a3612b10f0f899}, {1, 4096, 29059, 0x03b93163d828b20f}},
    {{0, 1024, 891, 0x6f4a9a489666a461}, {0, 2048, 923, 0x5b3cd80209096abb}, {0, 4096, 953, 0xf0f5ba783e149e18}, {1, 1024, 966, 0xba1b288bf226ad9e}, {1, 2048, 998, 0x4ec9e7f08d9fd891}, {1, 4096, 1026, 0x110cd9f55c1601a0}},
    {{0, 1024, 30081, 0xca97f1a549f4f352}, {0, 2048, 28512, 0x1aef9bea4629bb39}, {0, 4096, 27040, 0xc6f6dfdb30530613}, {1, 1024, 29503, 0x299757b4d7a350e0}, {1, 2048, 28097, 0xc81d2cd56714f92e}, {1, 4096, 26771, 0xf5dd8b5d17edcd6f}},
    {{0, 1024, 90124, 0xa493160908db0070}, {0, 2048, 62042, 0x64d7d772476446d5}, {0, 4096, 37376, 0x0644e6aebab3791d}, {1, 1024, 84152, 0x5c6224a53f3c1ade}, {1, 2048, 59008, 0x2a05840a9071641b}, {1, 4096, 36171, 0x662010757885bf6f}},
    {{0, 1024, 384119, 0xe9127eb9ae34eacd}, {0, 2048, 324854, 0x60bab76b552a39ff}, {0, 4096, 272046, 0x0ea69acf335a2d09}, {1, 1024, 404542, 0xa7ccb170529822c0}, {1, 2048, 351241, 0x830cd643c2140ba1}, {1, 4096, 302329, 0xe3733d488e6e764b}},
};
// clang-format on

TEST(Golden, SmallestStreamsAreUnchanged) {
    expect_streams(smallest_table, sizeof smallest_table / sizeof smallest_table[0], test::coder::smallest);
}

TEST(Golden, StreamsExpandAlikeWhateverTheReadSize) {
    const std::vector<input> in = inputs();
    for (const test::coder coder : {test::coder::standard, test::coder::compact, test::coder::smallest})
        for (const test::decoder decoder : {test::decoder::standard, test::decoder::compact})
            for (std::size_t i = 0; i < in.size(); ++i)
                for (const golden& g : coder == test::coder::compact ? compact_table[i] : table[i]) {
                    SCOPED_TRACE(testing::Message() << in[i].name << ", mode " << g.mode << ", dictionary " << g.dict
                                                    << ", " << test::name_of(coder) << " stream, "
                                                    << test::name_of(decoder) << " decoder");
                    const bytes stream = compress(in[i].data, g.mode, g.dict, coder);
                    const test::coded whole = test::explode_bytes(stream, {}, {}, decoder);
                    ASSERT_EQ(whole.status, implode::result::ok);
                    ASSERT_TRUE(test::same_bytes(in[i].data, whole.bytes));
                    for (unsigned piece : {1u, 2u, 3u, 4u, 5u, 7u}) {
                        const test::coded pieces =
                            test::explode_bytes(stream, test::split{piece, piece, 0, true}, {}, decoder);
                        EXPECT_EQ(pieces.status, whole.status) << "reads of " << piece;
                        EXPECT_TRUE(test::same_bytes(whole.bytes, pieces.bytes)) << "reads of " << piece;
                    }
                }
}

} // namespace
