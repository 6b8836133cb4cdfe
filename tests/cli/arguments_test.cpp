// The command line and its failures: exact lines, streams, status, and the
// files each case leaves.
#include "cli_harness.h"

#include <gtest/gtest.h>

#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test::fs::path;

const std::string BANNER =
    "zorbek: self-extracting file packer, version 1.0. Packs one file; a package unpacks itself.\n\n";
const std::string USAGE = "Usage: <ProgramName> INFILE=<input filename> OUTFILE=<output filename>\n";

struct argument_case {
    const char* name;
    std::vector<std::string> files;   // regular files present before the run, each holding its name
    std::vector<std::string> args;
    std::string out;                  // after the banner
    std::string err;
    std::vector<std::string> after;   // every entry afterwards
};

const argument_case argument_cases[] = {
    {"no arguments", {"A"}, {}, USAGE, "", {"A"}},
    {"one argument", {"A"}, {"INFILE=A"}, USAGE, "", {"A"}},
    {"three arguments touch nothing", {"A"}, {"INFILE=A", "OUTFILE=B", "X"}, USAGE, "", {"A"}},
    {"blank behind the equals sign", {"A"}, {"INFILE=", "A", "OUTFILE=B"}, USAGE, "", {"A"}},
    {"keyword without equals sign", {"A"}, {"INFILE", "OUTFILE=B"}, USAGE, "", {"A"}},
    {"unknown word after OUTFILE deletes it", {"A"}, {"OUTFILE=B", "SIZE=3"}, USAGE, "", {"A"}},
    {"INFILE twice", {"A", "B"}, {"INFILE=A", "INFILE=B"}, USAGE, "", {"A", "B"}},
    {"INFILE twice, first missing", {"B"}, {"INFILE=A", "INFILE=B"},
     "Error: Specified INFILE does not exist\n", "A: No such file or directory\n", {"B"}},
    {"OUTFILE twice deletes the first", {}, {"OUTFILE=B", "OUTFILE=D"}, USAGE, "", {}},
    {"length is tested before repetition", {"A"}, {"INFILE=A", "INFILE=ABCDEFGHI.TXT"},
     "Error: Specified file name too long\n", "", {"A"}},
    {"13 characters refused even if present", {"ABCDEFGHI.TXT"}, {"INFILE=ABCDEFGHI.TXT", "OUTFILE=B"},
     "Error: Specified file name too long\n", "", {"ABCDEFGHI.TXT"}},
    {"13-character OUTFILE after INFILE", {"A"}, {"INFILE=A", "OUTFILE=ABCDEFGHI.PKG"},
     "Error: Specified file name too long\n", "", {"A"}},
    {"missing INFILE first: OUTFILE never created", {}, {"INFILE=A", "OUTFILE=B"},
     "Error: Specified INFILE does not exist\n", "A: No such file or directory\n", {}},
    {"missing INFILE second: OUTFILE deleted", {}, {"OUTFILE=B", "INFILE=A"},
     "Error: Specified INFILE does not exist\n", "A: No such file or directory\n", {}},
    {"lower-case name is printed upper-cased", {}, {"infile=missing.txt", "outfile=b"},
     "Error: Specified INFILE does not exist\n", "MISSING.TXT: No such file or directory\n", {}},
    {"empty INFILE name", {}, {"INFILE=", "OUTFILE=B"},
     "Error: Specified INFILE does not exist\n", "No such file or directory\n", {}},
    {"empty OUTFILE name", {"A"}, {"INFILE=A", "OUTFILE="},
     "Error: Internal error\n", "No such file or directory\n", {"A"}},
    {"OUTFILE exists", {"A", "B"}, {"INFILE=A", "OUTFILE=B"},
     "Error: Specified OUTFILE already exists\n", "", {"A", "B"}},
    {"OUTFILE exists in another case", {"A", "b.pkg"}, {"INFILE=A", "OUTFILE=B.PKG"},
     "Error: Specified OUTFILE already exists\n", "", {"A", "b.pkg"}},
    {"INFILE and OUTFILE the same existing file", {"B"}, {"INFILE=B", "OUTFILE=B"},
     "Error: Specified OUTFILE already exists\n", "", {"B"}},
    {"OUTFILE in a missing directory", {"A"}, {"INFILE=A", "OUTFILE=NODIR/B"},
     "Error: Internal error\n", "NODIR/B: No such file or directory\n", {"A"}},
    {"INFILE is TEMPFILE", {"TEMPFILE"}, {"INFILE=TEMPFILE", "OUTFILE=B"},
     "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
    {"INFILE is tempfile in lower case", {"TEMPFILE"}, {"infile=tempfile", "outfile=b"},
     "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
    {"INFILE is ./TEMPFILE after OUTFILE", {"TEMPFILE"}, {"OUTFILE=B", "INFILE=./TEMPFILE"},
     "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
    {"OUTFILE would be TEMPFILE", {"A"}, {"INFILE=A", "OUTFILE=TEMPFILE"},
     "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"A"}},
    {"OUTFILE would be tempfile", {"A"}, {"OUTFILE=tempfile", "INFILE=A"},
     "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"A"}},
};

void PrintTo(const argument_case& c, std::ostream* os) { *os << c.name; }

class ArgumentCase : public testing::TestWithParam<argument_case> {};

TEST_P(ArgumentCase, PrintsAndLeaves) {
    const argument_case& c = GetParam();
    test::scratch_dir dir;
    for (const std::string& f : c.files)
        test::write_file(dir / f, f);
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, c.args);
    EXPECT_EQ(r.out, BANNER + c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    std::map<std::string, std::string> expected;
    for (const std::string& f : c.after)
        expected[f] = f; // every file that is left still holds its own name
    EXPECT_EQ(test::listing(dir.path), expected);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentCase, testing::ValuesIn(argument_cases),
                         [](const testing::TestParamInfo<argument_case>& param_info) {
                             std::string n;
                             for (const char* p = param_info.param.name; *p != '\0'; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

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

TEST(CommandLine, DirectoryAsInfileIsRefusedAtOpen) {
    test::scratch_dir dir;
    test::fs::create_directory(dir / "D");
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"OUTFILE=B", "INFILE=D"});
    EXPECT_EQ(r.out, BANNER + "Error: Specified INFILE does not exist\n");
    EXPECT_EQ(r.err, "D: Is a directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::listing(dir.path), (std::map<std::string, std::string>{{"D", "<dir>"}}));
}

TEST(CommandLine, DirectoryAsOutfileCountsAsExisting) {
    test::scratch_dir dir;
    test::write_file(dir / "A", "A");
    test::fs::create_directory(dir / "D");
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=A", "OUTFILE=D"});
    EXPECT_EQ(r.out, BANNER + "Error: Specified OUTFILE already exists\n");
    EXPECT_EQ(r.status, 1);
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
