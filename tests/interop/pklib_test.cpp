// pklib (libstorm's implode and explode, in process) against our library:
// each of our coders and decoders.
#include "cases.h"
#include "ours.h"
#include "pklib_peer.h"

#include <gtest/gtest.h>

namespace interop {
namespace {

class PklibExplodesOurStreams : public testing::TestWithParam<stream_case> {};

TEST_P(PklibExplodesOurStreams, SameBytes) {
    const stream_case& c = GetParam();
    const bytes input = make_input(c.input);
    for (const test::coder coder : our_coders) {
        SCOPED_TRACE(test::name_of(coder));
        const our_coded ours = our_implode(input, c.codec.literal_mode, c.codec.dictionary_size, coder);
        ASSERT_EQ(ours.result, 0) << "our implode failed";
        ASSERT_TRUE(has_header(ours.data, c.codec));

        const pklib_coded back = pklib_explode(ours.data);
        if (input.empty()) {
            // Known pklib quirk: its first read must give at least 5 bytes, and
            // the complete stream of no data is only 4 (format sheet, section 9).
            const bytes expected = {static_cast<std::uint8_t>(c.codec.literal_mode),
                                    dictionary_code(c.codec.dictionary_size), 0x01, 0xFF};
            ASSERT_EQ(ours.data, expected) << hex_prefix(ours.data);
            EXPECT_EQ(back.result, 3u) << "pklib refuses the 4-byte empty stream with result 3";
            EXPECT_TRUE(back.data.empty());
            // With one byte more it reaches the end code and writes nothing.
            bytes padded = ours.data;
            padded.push_back(0);
            const pklib_coded padded_back = pklib_explode(padded);
            EXPECT_EQ(padded_back.result, 0u);
            EXPECT_TRUE(padded_back.data.empty());
            continue;
        }
        EXPECT_EQ(back.result, 0u) << "pklib's explode result for our stream of " << ours.data.size()
                                   << " bytes";
        EXPECT_TRUE(same_bytes(input, back.data));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PklibExplodesOurStreams,
                         testing::ValuesIn(combine(all_inputs(), all_params())), case_name);

class OurExplodeOfPklibStreams : public testing::TestWithParam<stream_case> {};

TEST_P(OurExplodeOfPklibStreams, SameBytes) {
    const stream_case& c = GetParam();
    const bytes input = make_input(c.input);
    const pklib_coded theirs = pklib_implode(input, c.codec.literal_mode, c.codec.dictionary_size);
    ASSERT_EQ(theirs.result, 0u) << "pklib's implode failed";
    ASSERT_TRUE(has_header(theirs.data, c.codec));

    for (const test::decoder decoder : our_decoders) {
        SCOPED_TRACE(test::name_of(decoder));
        const our_coded back = our_explode(theirs.data, decoder);
        EXPECT_EQ(back.result, 0) << "our explode result for pklib's stream of " << theirs.data.size()
                                  << " bytes: " << hex_prefix(theirs.data);
        EXPECT_TRUE(same_bytes(input, back.data));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, OurExplodeOfPklibStreams,
                         testing::ValuesIn(combine(all_inputs(), all_params())), case_name);

} // namespace
} // namespace interop
