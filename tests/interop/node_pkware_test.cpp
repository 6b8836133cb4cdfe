// node-pkware 5.1.0's command-line tools against our library: each of our
// coders and decoders.
#include "cases.h"
#include "cli_peers.h"
#include "ours.h"

#include <gtest/gtest.h>

namespace interop {
namespace {

class NodePkwareExplodesOurStreams : public testing::TestWithParam<stream_case> {};

TEST_P(NodePkwareExplodesOurStreams, SameBytes) {
    const stream_case& c = GetParam();
    const bytes input = make_input(c.input);
    for (const test::coder coder : our_coders) {
        SCOPED_TRACE(test::name_of(coder));
        const our_coded ours = our_implode(input, c.codec.literal_mode, c.codec.dictionary_size, coder);
        ASSERT_EQ(ours.result, 0) << "our implode failed";
        ASSERT_TRUE(has_header(ours.data, c.codec));

        const peer_output back = node_pkware_explode(ours.data, input.size());
        ASSERT_TRUE(back.ok()) << "node-pkware's explode " << back.describe();
        EXPECT_TRUE(same_bytes(input, back.data));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, NodePkwareExplodesOurStreams,
                         testing::ValuesIn(combine(node_inputs(0, true), all_params())), case_name);

// Its implode writes no valid stream for inputs of 0 to 2 bytes (format
// sheet, section 9), so those are left out.
class OurExplodeOfNodePkwareStreams : public testing::TestWithParam<stream_case> {};

TEST_P(OurExplodeOfNodePkwareStreams, SameBytes) {
    const stream_case& c = GetParam();
    const bytes input = make_input(c.input);
    const peer_output theirs =
        node_pkware_implode(input, c.codec.literal_mode, c.codec.dictionary_size);
    ASSERT_TRUE(theirs.ok()) << "node-pkware's implode " << theirs.describe();
    ASSERT_TRUE(has_header(theirs.data, c.codec));

    for (const test::decoder decoder : our_decoders) {
        SCOPED_TRACE(test::name_of(decoder));
        const our_coded back = our_explode(theirs.data, decoder);
        EXPECT_EQ(back.result, 0) << "our explode result for node-pkware's stream of " << theirs.data.size()
                                  << " bytes: " << hex_prefix(theirs.data);
        EXPECT_TRUE(same_bytes(input, back.data));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, OurExplodeOfNodePkwareStreams,
                         testing::ValuesIn(combine(node_inputs(3, false), all_params())), case_name);

} // namespace
} // namespace interop
