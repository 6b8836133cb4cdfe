// The harness checked on its own: the peers decode each other's streams, with
// no code of ours in the loop. When these pass and an interop test fails, the
// fault is in our library, not in the way a peer is run.
#include "cases.h"
#include "cli_peers.h"
#include "pklib_peer.h"

#include <gtest/gtest.h>

namespace interop {
namespace {

bytes sample() {
    return test::datagen(50000, test::data_kind::mixed, 99);
}

class PeerSelfCheck : public testing::TestWithParam<codec_params> {};

TEST_P(PeerSelfCheck, PklibImplodeToNodePkwareExplode) {
    const codec_params& p = GetParam();
    const bytes input = sample();
    const pklib_coded stream = pklib_implode(input, p.literal_mode, p.dictionary_size);
    ASSERT_EQ(stream.result, 0u);
    ASSERT_TRUE(has_header(stream.data, p));
    const peer_output back = node_pkware_explode(stream.data, input.size());
    ASSERT_TRUE(back.ok()) << "node-pkware's explode " << back.describe();
    EXPECT_TRUE(same_bytes(input, back.data));
}

TEST_P(PeerSelfCheck, NodePkwareImplodeToPklibExplode) {
    const codec_params& p = GetParam();
    const bytes input = sample();
    const peer_output stream = node_pkware_implode(input, p.literal_mode, p.dictionary_size);
    ASSERT_TRUE(stream.ok()) << "node-pkware's implode " << stream.describe();
    ASSERT_TRUE(has_header(stream.data, p));
    const pklib_coded back = pklib_explode(stream.data);
    EXPECT_EQ(back.result, 0u);
    EXPECT_TRUE(same_bytes(input, back.data));
}

INSTANTIATE_TEST_SUITE_P(Settings, PeerSelfCheck, testing::ValuesIn(all_params()),
                         params_case_name);

// dynamite reads binary literal mode only.
class DynamiteSelfCheck : public testing::TestWithParam<codec_params> {};

TEST_P(DynamiteSelfCheck, PklibImplodeToDynamite) {
    const codec_params& p = GetParam();
    const bytes input = sample();
    const pklib_coded stream = pklib_implode(input, p.literal_mode, p.dictionary_size);
    ASSERT_EQ(stream.result, 0u);
    const peer_output back = dynamite_explode(stream.data, input.size());
    ASSERT_TRUE(back.ok()) << "dynamite " << back.describe();
    EXPECT_TRUE(same_bytes(input, back.data));
}

INSTANTIATE_TEST_SUITE_P(Settings, DynamiteSelfCheck, testing::ValuesIn(all_params(true)),
                         params_case_name);

// The limits work: dynamite never stops on a cut-off stream by itself, so
// here the file-size limit (or else the time limit) has to end it.
TEST(PeerHarness, CutOffStreamEndsUnderTheLimits) {
    const bytes cut = {0x00, 0x06, 0x82, 0x02, 0xFE}; // 'A' without its last byte
    const auto start = std::chrono::steady_clock::now();
    const peer_output back = dynamite_explode(cut, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(back.run.exited_ok()) << back.describe();
    EXPECT_LE(back.data.size(), std::size_t{1} << 21);
    EXPECT_LT(took, std::chrono::seconds(25));
}

} // namespace
} // namespace interop
