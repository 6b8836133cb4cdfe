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
    with_our_streams(c, input, [&](const bytes& stream) {
        const pklib_coded back = pklib_explode(stream);
        if (input.empty()) {
            // Known pklib quirk: its first read must give at least 5 bytes, and
            // the complete stream of no data is only 4 (format sheet, section 9).
            const bytes expected = {static_cast<std::uint8_t>(c.codec.literal_mode),
                                    dictionary_code(c.codec.dictionary_size), 0x01, 0xFF};
            ASSERT_EQ(stream, expected) << test::hex(stream);
            EXPECT_EQ(back.result, 3u) << "pklib refuses the 4-byte empty stream with result 3";
            EXPECT_TRUE(back.data.empty());
            // With one byte more it reaches the end code and writes nothing.
            bytes padded = stream;
            padded.push_back(0);
            const pklib_coded padded_back = pklib_explode(padded);
            EXPECT_EQ(padded_back.result, 0u);
            EXPECT_TRUE(padded_back.data.empty());
            return;
        }
        EXPECT_EQ(back.result, 0u) << "pklib's explode result for our stream of " << stream.size() << " bytes";
        EXPECT_TRUE(same_bytes(input, back.data));
    });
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
    expect_ours_restore(theirs.data, input, "pklib's");
}

INSTANTIATE_TEST_SUITE_P(Inputs, OurExplodeOfPklibStreams,
                         testing::ValuesIn(combine(all_inputs(), all_params())), case_name);

} // namespace
} // namespace interop
