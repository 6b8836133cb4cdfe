// node-pkware 5.1.0's implode against our library: each of our decoders
// reads its streams (its explode reads ours in cli_peers_test.cpp).
#include "cases.h"
#include "cli_peers.h"
#include "ours.h"

#include <gtest/gtest.h>

namespace interop {
namespace {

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
    expect_ours_restore(theirs.data, input, "node-pkware's");
}

INSTANTIATE_TEST_SUITE_P(Inputs, OurExplodeOfNodePkwareStreams,
                         testing::ValuesIn(combine(node_inputs(3, false), all_params())), case_name);

} // namespace
} // namespace interop
