// Packages and the peers: the payload of a package that zorbek writes (the
// stream, then the integrity trailer) still decodes with each peer, which
// stops at the end code; and a package put together from a peer's stream,
// without a trailer, unpacks byte-exact, as packages of earlier versions do,
// when nothing but padding follows the stream.
#include "cases.h"
#include "cli_peers.h"
#include "pklib_peer.h"

#include <cli_harness.h>
#include <lines.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace interop {
namespace {

using test::MARKER;
constexpr std::size_t TRAILER = 32;
const bytes IDENTIFICATION = {0xA7, 0x5A, 0x54, 0x52, 0x4C, 0x00, 0x1A, 0xE4};

const bytes& plain_copy() {
    static const bytes image = test::read_file(ZORBEK_EXE);
    return image;
}

// What follows the marker in the package that zorbek makes of `input`.
bytes packed_payload(const bytes& input) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", input);
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PKG"});
    EXPECT_EQ(r.status, 0) << r.out;
    const bytes package = test::read_file(dir / "PKG");
    const auto at = std::search(package.begin(), package.end(), MARKER.begin(), MARKER.end());
    return bytes(at + static_cast<long>(MARKER.size()), package.end());
}

// Runs the package made of the plain copy, the marker and `payload` in dir,
// to unpack into OUT.
test::run_result run_package(const test::scratch_dir& dir, const bytes& payload) {
    bytes package = plain_copy();
    package.insert(package.end(), MARKER.begin(), MARKER.end());
    package.insert(package.end(), payload.begin(), payload.end());
    test::write_file(dir / "PKG", package);
    test::fs::permissions(dir / "PKG", test::fs::perms::owner_all);
    return test::run_in(dir.path, (dir / "PKG").string(), {"INFILE=PKG", "OUTFILE=OUT"});
}

// Unpacks the package of `payload`.
testing::AssertionResult unpacks_to(const bytes& payload, const bytes& expected) {
    test::scratch_dir dir;
    const test::run_result r = run_package(dir, payload);
    if (r.status != 0)
        return testing::AssertionFailure() << "status " << r.status << ": " << r.out << r.err;
    return same_bytes(expected, test::read_file(dir / "OUT"));
}

class PeersExplodePackagePayloads : public testing::TestWithParam<input_case> {};

TEST_P(PeersExplodePackagePayloads, TrailerIsIgnored) {
    const bytes input = make_input(GetParam());
    const bytes payload = packed_payload(input);
    ASSERT_GE(payload.size(), 4 + TRAILER);
    ASSERT_TRUE(same_bytes(IDENTIFICATION, test::view_of(payload).last(8))) << "the payload ends in a trailer";

    const pklib_coded by_pklib = pklib_explode(payload);
    EXPECT_EQ(by_pklib.result, 0u);
    EXPECT_TRUE(same_bytes(input, by_pklib.data)) << "pklib";
    const peer_output by_dynamite = dynamite_explode(payload, input.size());
    ASSERT_TRUE(by_dynamite.ok()) << "dynamite " << by_dynamite.describe();
    EXPECT_TRUE(same_bytes(input, by_dynamite.data)) << "dynamite";
    const peer_output by_node = node_pkware_explode(payload, input.size());
    ASSERT_TRUE(by_node.ok()) << "node-pkware " << by_node.describe();
    EXPECT_TRUE(same_bytes(input, by_node.data)) << "node-pkware";
}

// node-pkware starts a Node.js per run: its shorter table, with the large input.
std::string input_name(const testing::TestParamInfo<input_case>& param) { return param.param.name; }
INSTANTIATE_TEST_SUITE_P(Inputs, PeersExplodePackagePayloads, testing::ValuesIn(node_inputs(0, true)), input_name);

// Whether the package of `payload` is refused as damaged after its
// expansion, and leaves no OUTFILE.
testing::AssertionResult refused_as_damaged(const bytes& payload) {
    test::scratch_dir dir;
    const test::run_result r = run_package(dir, payload);
    const std::string damaged = "Done Decompressing.\nError: Package is damaged: its data does not match its check\n";
    const bool ends_damaged =
        r.out.size() >= damaged.size() && r.out.compare(r.out.size() - damaged.size(), damaged.size(), damaged) == 0;
    if (r.status != 1 || !ends_damaged || test::fs::exists(dir / "OUT"))
        return testing::AssertionFailure() << "status " << r.status << ": " << r.out << r.err;
    return testing::AssertionSuccess();
}

class OldStylePackagesOfPklibStreams : public testing::TestWithParam<stream_case> {};

// A stream padded to a whole block of 128 bytes with 0x1A, as a transfer in
// blocks leaves it, still unpacks; other bytes glued on behind it are damage.
TEST_P(OldStylePackagesOfPklibStreams, UnpackExactly) {
    const stream_case& c = GetParam();
    const bytes input = make_input(c.input);
    const pklib_coded theirs = pklib_implode(input, c.codec.literal_mode, c.codec.dictionary_size);
    ASSERT_EQ(theirs.result, 0u);
    EXPECT_TRUE(unpacks_to(theirs.data, input));
    bytes padded = theirs.data;
    padded.resize((padded.size() + 127) / 128 * 128, 0x1A);
    EXPECT_TRUE(unpacks_to(padded, input)) << "padded to " << padded.size();
    bytes junk = theirs.data;
    for (const char b : std::string("trailing junk\n"))
        junk.push_back(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(refused_as_damaged(junk)) << "with bytes behind the end code";
}

INSTANTIATE_TEST_SUITE_P(Inputs, OldStylePackagesOfPklibStreams,
                         testing::ValuesIn(combine(all_inputs(), all_params())), case_name);

// Its implode writes no valid stream for inputs of 0 to 2 bytes.
class OldStylePackagesOfNodePkwareStreams : public testing::TestWithParam<stream_case> {};

TEST_P(OldStylePackagesOfNodePkwareStreams, UnpackExactly) {
    const stream_case& c = GetParam();
    const bytes input = make_input(c.input);
    const peer_output theirs = node_pkware_implode(input, c.codec.literal_mode, c.codec.dictionary_size);
    ASSERT_TRUE(theirs.ok()) << "node-pkware's implode " << theirs.describe();
    EXPECT_TRUE(unpacks_to(theirs.data, input));
}

INSTANTIATE_TEST_SUITE_P(Inputs, OldStylePackagesOfNodePkwareStreams,
                         testing::ValuesIn(combine(node_inputs(3, false), all_params())), case_name);

} // namespace
} // namespace interop
