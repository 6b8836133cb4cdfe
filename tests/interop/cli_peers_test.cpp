// The command-line peers decode the streams of each of our coders: Debian's
// dynamite (binary literal mode only) and zlib's blast over every input,
// node-pkware 5.1.0's explode over the shorter table that a Node.js start per
// run allows.
#include "cases.h"
#include "cli_peers.h"
#include "ours.h"

#include <gtest/gtest.h>

namespace interop {
namespace {

struct cli_peer {
    const char* id; // in the tests' names
    const char* name;
    peer_output (*explode)(const bytes& stream, std::uint64_t max_output);
};

const cli_peer dynamite{"dynamite", "dynamite", dynamite_explode};
const cli_peer blast{"blast", "blast", blast_explode};
const cli_peer node_pkware{"node_pkware", "node-pkware's explode", node_pkware_explode};

struct peer_case {
    const cli_peer* peer;
    stream_case stream;
};

std::vector<peer_case> peer_cases() {
    std::vector<peer_case> cases;
    for (const stream_case& c : combine(all_inputs(), all_params(true)))
        cases.push_back({&dynamite, c});
    for (const stream_case& c : combine(all_inputs(), all_params()))
        cases.push_back({&blast, c});
    for (const stream_case& c : combine(node_inputs(0, true), all_params()))
        cases.push_back({&node_pkware, c});
    return cases;
}

void PrintTo(const peer_case& c, std::ostream* out) {
    *out << c.peer->name << ", ";
    PrintTo(c.stream, out);
}

class PeersExplodeOurStreams : public testing::TestWithParam<peer_case> {};

TEST_P(PeersExplodeOurStreams, SameBytes) {
    const peer_case& c = GetParam();
    const bytes input = make_input(c.stream.input);
    with_our_streams(c.stream, input, [&](const bytes& stream) {
        const peer_output back = c.peer->explode(stream, input.size());
        ASSERT_TRUE(back.ok()) << c.peer->name << " " << back.describe();
        EXPECT_TRUE(same_bytes(input, back.data));
    });
}

INSTANTIATE_TEST_SUITE_P(Inputs, PeersExplodeOurStreams, testing::ValuesIn(peer_cases()),
                         [](const testing::TestParamInfo<peer_case>& param_info) {
                             const peer_case& c = param_info.param;
                             return std::string(c.peer->id) + "_" + case_name({c.stream, param_info.index});
                         });

} // namespace
} // namespace interop
