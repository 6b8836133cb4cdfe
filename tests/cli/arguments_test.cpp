// The command line and its failures: exact lines, streams, status, and the
// files each case leaves.
#include "cli_cases.h"
#include "cli_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test::fs::path;

using namespace test::lines;

// The table every build's suite reads (cli_cases.h), here for Linux.
class ArgumentCase : public testing::TestWithParam<test::cli_case> {};

TEST_P(ArgumentCase, PrintsAndLeaves) {
    const test::cli_case& c = GetParam();
    const test::batch_result batch = test::run_batch(test::direct(ZORBEK_EXE), {test::to_run(c)});
    test::expect_case(c, batch.runs.at(0), test::LINUX);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentCase, testing::ValuesIn(test::cases_for(test::LINUX)), test::by_name{});

// Cases whose setup is more than plain files.
TEST(CommandLine, DanglingSymlinkCountsAsExistingOutfile) {
    test::scratch_dir dir;
    test::write_file(dir / "A", "A");
    test::fs::create_symlink("NOWHERE", dir / "B");
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=A", "OUTFILE=B"});
    EXPECT_EQ(r.out, BANNER + "Error: Specified OUTFILE already exists\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test::fs::exists(dir / "NOWHERE"));
    EXPECT_TRUE(test::fs::is_symlink(dir / "B"));
}

TEST(CommandLine, TempfileReachedThroughAnotherDirectoryIsRefused) {
    test::scratch_dir dir;
    // Names are at most 12 characters, so the other way to TEMPFILE is a link
    // to the current directory.
    test::fs::create_directory_symlink(".", dir / "H");
    test::write_file(dir / "TEMPFILE", "keep");
    const test::run_result r =
        test::run_in(dir.path, ZORBEK_EXE, {"infile=h/tempfile", "OUTFILE=B"});
    EXPECT_EQ(r.out, BANNER + "Error: INFILE and OUTFILE must not name TEMPFILE\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::listing(dir.path),
              (std::map<std::string, std::string>{{"H", "-> ."}, {"TEMPFILE", "keep"}}));
}

TEST(CommandLine, CleanupSparesAFilePutInOutfilesPlace) {
    // OUTFILE is created, then replaced by another file while the run waits on
    // a FIFO as INFILE; the run then fails on TEMPFILE, and its clean-up must
    // not delete the replacement.
    test::scratch_dir dir;
    test::fs::create_directory(dir / "TEMPFILE");
    const std::string fifo = (dir / "F").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test::run_options options;
    options.time_limit = std::chrono::seconds(60); // a run left waiting fails the test
    options.while_running = [&](pid_t) {
        // Once the run has its INFILE open it has made B and is waiting for
        // the FIFO's writer. Without a reader the non-blocking open fails with
        // ENXIO; a blocking one could be served before the run's own open, and
        // a writer that came and went unseen would leave the run waiting.
        int writer = -1;
        for (int tries = 0; writer < 0 && tries < 10000; ++tries) {
            writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                usleep(1000);
        }
        ASSERT_GE(writer, 0) << "the run never opened its INFILE";
        test::fs::remove(dir / "B");
        test::write_file(dir / "B", "someone else's");
        close(writer); // the writer leaves: the run reads an empty input
    };
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"OUTFILE=B", "INFILE=F"}, options);
    EXPECT_EQ(r.out, BANNER + "Error: Can't open tempfile for compression\n");
    EXPECT_EQ(r.err, "zorbek: Is a directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_file(dir / "B"), std::vector<std::uint8_t>({'s','o','m','e','o','n','e',' ','e','l','s','e','\'','s'}));
}

} // namespace
