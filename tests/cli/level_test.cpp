// ZORBEK_LEVEL picks the coder of a package's payload and nothing else a
// user sees: the same lines, files and status at every level. Only the exact
// values select a level; on threads every level writes its serial package;
// unpacking does not read it.
#include "cli_harness.h"
#include "datagen.h"
#include "library_calls.h"
#include "same_bytes.h"

#include "implode/implode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t SEGMENT = implode::IMPLODE_SEGMENT_SIZE;
constexpr std::size_t TRAILER = 32;

const std::string BANNER = "zorbek: self-extracting file packer, version 1.0. Packs one file; a package "
                           "unpacks itself.\n\n";
const std::string PACKED = BANNER + "Compressing file ...\nDone compressing.\n";

test::run_result pack(const test::scratch_dir& dir, const std::vector<std::string>& env) {
    test::run_options options;
    options.environment = env;
    options.time_limit = std::chrono::seconds(60);
    return test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
}

// The payload of a package: what follows the program and the marker.
bytes payload_of(const bytes& package, std::size_t own) {
    return {package.begin() + static_cast<std::ptrdiff_t>(own + 12),
            package.end() - static_cast<std::ptrdiff_t>(TRAILER)};
}

// Data whose smallest stream is shorter than the standard one, across
// segment boundaries.
bytes sample() {
    bytes data = test::datagen(SEGMENT + 7000, test::data_kind::text, 51);
    const bytes more = test::datagen(SEGMENT / 2, test::data_kind::mixed, 52);
    data.insert(data.end(), more.begin(), more.end());
    return data;
}

TEST(Level, OnlyTheExactValuesPickACoder) {
    const bytes own = test::read_file(ZORBEK_EXE);
    const bytes data = sample();
    const bytes standard = test::implode_bytes(data, implode::LITERALS_BINARY, 4096).bytes;
    const bytes smallest =
        test::implode_bytes(data, implode::LITERALS_BINARY, 4096, {}, {}, implode::coder::smallest).bytes;
    const bytes compact = test::implode_bytes(data, implode::LITERALS_BINARY, 4096, {}, {}, implode::coder::compact).bytes;
    ASSERT_LT(smallest.size(), standard.size());
    ASSERT_LT(standard.size(), compact.size());
    const struct {
        std::vector<std::string> env;
        const bytes* stream;
    } cases[] = {
        {{}, &standard},
        {{"ZORBEK_LEVEL=2"}, &standard},
        {{"ZORBEK_LEVEL=3"}, &smallest},
        {{"ZORBEK_LEVEL=1"}, &compact},
        {{"ZORBEK_LEVEL="}, &standard},
        {{"ZORBEK_LEVEL=0"}, &standard},
        {{"ZORBEK_LEVEL=4"}, &standard},
        {{"ZORBEK_LEVEL=03"}, &standard},
        {{"ZORBEK_LEVEL= 3"}, &standard},
        {{"ZORBEK_LEVEL=3 "}, &standard},
        {{"ZORBEK_LEVEL=smallest"}, &standard},
        {{"zorbek_level=3"}, &standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.empty() ? "unset" : c.env[0]);
        test::scratch_dir dir;
        test::write_file(dir / "IN", data);
        const test::run_result r = pack(dir, c.env);
        EXPECT_EQ(r.out, PACKED);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(test::listing(dir.path).size(), 2u) << "IN and OUT only";
        const bytes package = test::read_file(dir / "OUT");
        ASSERT_GT(package.size(), own.size() + 12 + TRAILER);
        EXPECT_TRUE(test::same_bytes(*c.stream, payload_of(package, own.size())));
    }
}

// Every thread count writes the level's serial package; the package unpacks
// with any settings, which unpacking does not read.
TEST(Level, EveryThreadCountWritesTheSerialPackageOfItsLevel) {
    const bytes data = sample();
    bytes serial;
    for (const char* level : {"1", "3"}) {
        serial.clear();
        for (const char* threads : {"1", "2", "3", "8", "0"}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << threads << " threads");
            test::scratch_dir dir;
            test::write_file(dir / "IN", data);
            const test::run_result r =
                pack(dir, {std::string("ZORBEK_LEVEL=") + level, std::string("ZORBEK_THREADS=") + threads});
            EXPECT_EQ(r.out, PACKED);
            EXPECT_EQ(r.status, 0);
            const bytes package = test::read_file(dir / "OUT");
            if (serial.empty())
                serial = package;
            EXPECT_TRUE(test::same_bytes(serial, package));
        }
    }
    test::scratch_dir dir;
    test::write_file(dir / "PKG", serial);
    test::fs::permissions(dir / "PKG", test::fs::perms::owner_all);
    test::run_options options;
    options.environment = {"ZORBEK_LEVEL=1", "ZORBEK_THREADS=8"};
    const test::run_result r = test::run_in(dir.path, (dir / "PKG").string(), {"INFILE=PKG", "OUTFILE=BACK"}, options);
    EXPECT_EQ(r.out, BANNER + "Decompressing file ...\nDone Decompressing.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "BACK")));
}

} // namespace
