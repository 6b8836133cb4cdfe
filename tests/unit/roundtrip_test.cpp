// Round trips through our implode and our explode, for both literal modes and
// all three dictionary sizes, over a table of inputs: each coder's streams
// through each decoder.
#include "implode/implode.h"

#include "library_calls.h"
#include "datagen.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {


// One row of the table; the name is used only in failure messages, so a failing case can be told
// from the others.
struct input {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Builds the table afresh on each call, 19 inputs in all. The generated ones have fixed sizes and
// seeds.
std::vector<input> inputs() {
    using test::data_kind;
    std::vector<input> v;
    v.push_back({"empty", {}});
    // The inner braces list the bytes themselves: one byte of value 0x41, not 0x41 bytes.
    v.push_back({"one_byte", {0x41}});
    v.push_back({"two_bytes", {0xFF, 0xFF}});
    v.push_back({"zeros_5000", test::datagen(5000, data_kind::zeros)});
    v.push_back({"runs_70000", test::datagen(70000, data_kind::runs, 4)});
    v.push_back({"random_20000", test::datagen(20000, data_kind::random, 5)});
    v.push_back({"text_60000", test::datagen(60000, data_kind::text, 6)});
    // One below, at and one above each dictionary size, then 2 * 4096 and 3 * 4096 + 1. The size
    // is also the seed, so no two of these share one.
    for (std::size_t size : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 4095u, 4096u, 4097u,
                             8192u, 12289u})
        v.push_back({"mixed_" + std::to_string(size), test::datagen(size, data_kind::mixed, size)});
    // 1,200,000 mixed bytes and 100,000 zeros make the 1,300,000 in the name. Not const, so that
    // it can be moved into the table rather than copied.
    auto big = test::datagen(1200000, data_kind::mixed, 7);
    const auto tail = test::datagen(100000, data_kind::zeros);
    big.insert(big.end(), tail.begin(), tail.end());
    v.push_back({"mixed_1300000", std::move(big)});
    return v;
}

TEST(RoundTrip, EveryModeAndDictionarySize) {
    // Built once, ahead of the loops: 2 coders, 2 modes and 3 dictionary sizes over 19 inputs make
    // 228 streams, each decoded twice.
    const auto table = inputs();
    for (test::coder coder : {test::coder::standard, test::coder::compact}) {
        for (unsigned mode : {0u, 1u}) {
            for (unsigned dict : {1024u, 2048u, 4096u}) {
                for (const auto& in : table) {
                    const char* const coder_name = test::name_of(coder);
                    const test::coded packed = test::implode_bytes(in.bytes, mode, dict, {}, {}, coder);
                    // ASSERT leaves the whole test at the first failure, so no stream of a failed
                    // call is decoded.
                    ASSERT_EQ(packed.status, implode::result::ok) << in.name << " " << coder_name;
                    for (test::decoder decoder : {test::decoder::standard, test::decoder::compact}) {
                        // The decoder is not told the mode or dictionary size; it has only the
                        // stream to learn them from.
                        const test::coded back = test::explode_bytes(packed.bytes, {}, {}, decoder);
                        const char* const decoder_name = test::name_of(decoder);
                        ASSERT_EQ(back.status, implode::result::ok)
                            << in.name << " mode " << mode << " dict " << dict << ", " << coder_name
                            << " stream, " << decoder_name << " decoder";
                        // EXPECT, so a mismatch is reported and the remaining combinations still
                        // run.
                        EXPECT_TRUE(test::same_bytes(in.bytes, back.bytes))
                            << in.name << " mode " << mode << " dict " << dict << ", " << coder_name
                            << " stream, " << decoder_name << " decoder";
                    }
                }
            }
        }
    }
}

} // namespace
