// Debian's dynamite (binary literal mode only) decodes the streams of each of
// our coders.
#include "cases.h"
#include "cli_peers.h"
#include "ours.h"

#include <gtest/gtest.h>

namespace interop {
namespace {

// Checks one input and codec setting per test case, pairing it with our coders in turn inside the
// test body.
class DynamiteExplodesOurStreams : public testing::TestWithParam<stream_case> {};

TEST_P(DynamiteExplodesOurStreams, SameBytes) {
    const stream_case& c = GetParam();
    const bytes input = make_input(c.input);
    for (const test::coder coder : our_coders) {
        SCOPED_TRACE(test::name_of(coder));
        const our_coded ours = our_implode(input, c.codec.literal_mode, c.codec.dictionary_size, coder);
        // ASSERT returns from the test body, so a coder that fails here also skips the ones after
        // it.
        ASSERT_EQ(ours.result, 0) << "our implode failed";
        ASSERT_TRUE(has_header(ours.data, c.codec));

        // The wrapper adds 1 MiB to this bound, so output slightly too long is still written and
        // fails in same_bytes.
        const peer_output back = dynamite_explode(ours.data, input.size());
        ASSERT_TRUE(back.ok()) << "dynamite " << back.describe();
        EXPECT_TRUE(same_bytes(input, back.data));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, DynamiteExplodesOurStreams,
                         testing::ValuesIn(combine(all_inputs(), all_params(true))), case_name);

} // namespace
} // namespace interop
