// An INFILE that another program writes while it is packed: the package would
// hold neither version, so the run must fail. The preloaded shim changes the
// file right after the program's first read of it, the way a second writer
// would, so the change always falls inside the compression.
#include "fault_support.h"

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

using fault::bytes;

const std::string CHANGED = "Error: INFILE changed while it was packed\n";

struct change_case {
    const char* name;
    const char* how;     // what the second writer does
    bytes expected_in;   // INFILE after the run
};

#ifdef FAULT_SHIM
void PrintTo(const change_case& c, std::ostream* os) { *os << c.name; }

class ChangingInput : public testing::TestWithParam<change_case> {};

const bytes& original() {
    static const bytes data = test::datagen(200000, test::data_kind::mixed, 5);
    return data;
}

TEST_P(ChangingInput, EndsTheRunAndLeavesNoPackage) {
    const change_case& c = GetParam();
    test::scratch_dir dir;
    test::write_file(dir / "IN", original());
    // An old modification time: a change in place shows even when the clock
    // has not ticked since the file was written.
    const timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes((dir / "IN").c_str(), old_times), 0);
    test::run_options options;
    options.environment = {std::string("LD_PRELOAD=") + FAULT_SHIM,
                           "ZORBEK_FAULT_CHANGE=1:" + std::string(c.how) + ":" + (dir / "IN").string()};
    const test::run_result r =
        test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
    EXPECT_EQ(r.out, fault::PACKED + CHANGED);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    bool has_tempfile = false;
    fault::expect_only_input_left(dir.path, "IN", c.expected_in, &has_tempfile);
    EXPECT_TRUE(has_tempfile); // a failure after the compression keeps it
}

bytes appended() {
    bytes b = original();
    b.push_back('+');
    return b;
}
bytes overwritten() {
    bytes b = original();
    b[0] = static_cast<std::uint8_t>(~b[0]);
    return b;
}

INSTANTIATE_TEST_SUITE_P(Fault, ChangingInput,
                         testing::Values(change_case{"Appended", "append", appended()},
                                         change_case{"OverwrittenInPlace", "overwrite", overwritten()}),
                         [](const testing::TestParamInfo<change_case>& p) { return p.param.name; });
#endif

// OUTFILE named first and then as INFILE: the run reads the empty file it has
// just created and writes the package into it. Its own writing comes after the
// last read and is no change of the input.
TEST(ChangingInput, OutfileThatIsInfileIsNoChange) {
    test::scratch_dir dir;
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"OUTFILE=N.PKG", "INFILE=N.PKG"});
    EXPECT_EQ(r.out, fault::PACKED);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::fs::file_size(dir / "N.PKG"), fault::own_size() + 12 + 4 + package::TRAILER_SIZE);
    EXPECT_EQ(test::listing(dir.path).size(), 1u);
}

// A FIFO's times change with every write into it, and its size says nothing:
// it is packed as it comes, without the comparison.
TEST(ChangingInput, FifoWrittenInPiecesIsPacked) {
    test::scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "IN").c_str(), 0600), 0);
    const bytes data = test::datagen(50000, test::data_kind::mixed, 9);
    test::run_options options;
    options.while_running = [&](pid_t) {
        const int fd = open((dir / "IN").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::size_t half = data.size() / 2;
        ASSERT_EQ(write(fd, data.data(), half), static_cast<ssize_t>(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a later time stamp
        ASSERT_EQ(write(fd, data.data() + half, data.size() - half),
                  static_cast<ssize_t>(data.size() - half));
        close(fd);
    };
    const test::run_result packed =
        test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PKG"}, options);
    EXPECT_EQ(packed.out, fault::PACKED);
    EXPECT_EQ(packed.status, 0);
    test::scratch_dir out;
    test::write_file(out / "IN", std::string("x"));
    const test::run_result unpacked =
        test::run_in(out.path, (dir / "PKG").string(), {"INFILE=IN", "OUTFILE=DATA"});
    EXPECT_EQ(unpacked.out, fault::UNPACKED);
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(out / "DATA")));
}

} // namespace
