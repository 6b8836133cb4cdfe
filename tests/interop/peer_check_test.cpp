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

// What one peer's run gave: whether it worked (and if not, what it said) and
// its bytes.
struct peer_coded {
    bool ok;
    std::string problem;
    bytes data;
};

peer_coded from(const pklib_coded& c, const std::string& what) {
    return {c.result == 0, what + " gave result " + std::to_string(c.result), c.data};
}

peer_coded from(const peer_output& o, const std::string& what) { return {o.ok(), what + " " + o.describe(), o.data}; }

// One peer's implode, another's explode.
struct chain {
    const char* name;
    peer_coded (*implode)(const bytes& input, const codec_params& p);
    peer_coded (*explode)(const bytes& stream, std::size_t size);
    bool binary_only; // dynamite reads binary literal mode only
};

const chain chains[] = {
    {"PklibImplodeToNodePkwareExplode",
     [](const bytes& in, const codec_params& p) {
         return from(pklib_implode(in, p.literal_mode, p.dictionary_size), "pklib's implode");
     },
     [](const bytes& stream, std::size_t size) {
         return from(node_pkware_explode(stream, size), "node-pkware's explode");
     },
     false},
    {"NodePkwareImplodeToPklibExplode",
     [](const bytes& in, const codec_params& p) {
         return from(node_pkware_implode(in, p.literal_mode, p.dictionary_size), "node-pkware's implode");
     },
     [](const bytes& stream, std::size_t) { return from(pklib_explode(stream), "pklib's explode"); }, false},
    {"PklibImplodeToDynamite",
     [](const bytes& in, const codec_params& p) {
         return from(pklib_implode(in, p.literal_mode, p.dictionary_size), "pklib's implode");
     },
     [](const bytes& stream, std::size_t size) { return from(dynamite_explode(stream, size), "dynamite"); }, true},
};

struct chain_case {
    const chain* peers;
    codec_params codec;
};

void PrintTo(const chain_case& c, std::ostream* out) { *out << c.peers->name << ", " << params_name(c.codec); }

std::vector<chain_case> chain_cases() {
    std::vector<chain_case> cases;
    for (const chain& c : chains)
        for (const codec_params& p : all_params(c.binary_only))
            cases.push_back({&c, p});
    return cases;
}

class PeerSelfCheck : public testing::TestWithParam<chain_case> {};

TEST_P(PeerSelfCheck, RestoresTheInput) {
    const chain_case& c = GetParam();
    const bytes input = sample();
    const peer_coded stream = c.peers->implode(input, c.codec);
    ASSERT_TRUE(stream.ok) << stream.problem;
    ASSERT_TRUE(has_header(stream.data, c.codec));
    const peer_coded back = c.peers->explode(stream.data, input.size());
    ASSERT_TRUE(back.ok) << back.problem;
    EXPECT_TRUE(same_bytes(input, back.data));
}

INSTANTIATE_TEST_SUITE_P(Settings, PeerSelfCheck, testing::ValuesIn(chain_cases()),
                         [](const testing::TestParamInfo<chain_case>& param_info) {
                             const chain_case& c = param_info.param;
                             return std::string(c.peers->name) + "_" + params_name(c.codec);
                         });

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
