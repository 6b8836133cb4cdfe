// The DOS build's run-time support and int 21h services, run in DOSBox
// through DOSTEST.EXE (tests/dos/dostest.cpp): the start file, the 64-bit
// helpers, the error texts, the services, the heap and its budget, the stack
// guard, the int 23h and int 24h handlers, a full FAT12 disk, and a hang that
// the time limit ends. Also, on the host, that the error texts are glibc's.
#include "cli_harness.h"
#include "lines.h"
#include "platform/dos/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using files = std::map<std::string, std::string>;

// ---- The error texts, on the host -----------------------------------------

TEST(DosErrors, TextsAreTheCLibrarysOwn) {
    int entries = 0;
    for (int number = 0; number < 256; ++number) {
        const char* text = platform::dos::error_text(number);
        if (text == nullptr)
            continue;
        ++entries;
        const char* expected = ::strerrordesc_np(number);
        ASSERT_NE(expected, nullptr) << number;
        EXPECT_STREQ(text, expected) << number;
    }
    EXPECT_GE(entries, 20);
}

TEST(DosErrors, EveryDosCodeGivesANumberWithAText) {
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_NE(platform::dos::error_text(platform::dos::errno_for(static_cast<std::uint16_t>(code))), nullptr)
            << code;
}

// ---- In DOSBox ---------------------------------------------------------------

struct dos_case {
    const char* name;
    std::string command_line;
    files before;
    std::string out; // with LF line ends
    std::string err;
    int status;
    files after;
};

// What DOSTEST.EXE arith must print: the same operations done by the host.
std::string arithmetic() {
    const std::uint64_t big = 0xFEDCBA9876543210ull;
    const std::uint64_t small = 1000000007u;
    const std::uint64_t wide = 0x123456789ull;
    const std::int64_t negative = -9000000000000000001ll;
    const std::int64_t seven = 7;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "udiv %llu\numod %llu\nudiv wide %llu\numod wide %llu\ndiv %lld\nmod %lld\n"
                  "ctz %d\nclz %d\nmul %llx\nshift %llx %llx\nhex 0000beef 0\n",
                  static_cast<unsigned long long>(big / small), static_cast<unsigned long long>(big % small),
                  static_cast<unsigned long long>(big / wide), static_cast<unsigned long long>(big % wide),
                  static_cast<long long>(negative / seven), static_cast<long long>(negative % seven),
                  __builtin_ctzll(big & 0xFFFFFF0000000000ull), __builtin_clzll(wide),
                  static_cast<unsigned long long>(big * wide), static_cast<unsigned long long>(big >> 36),
                  static_cast<unsigned long long>(wide << 28));
    return text;
}

const std::string STACK_OVERFLOW = "zorbek: stack overflow\n";

const std::vector<dos_case>& runtime_cases() {
    static const std::vector<dos_case> cases = {
        {"start file, arguments and own path",
         "start  one\ttwo",
         {},
         "segments DS=ES=SS\nupper halves clear\nbss zeroed\nconstructor 1234\nargc 4\n"
         "argv[0] [C:\\BIN\\DOSTEST.EXE]\nargv[1] [start]\nargv[2] [one]\nargv[3] [two]\n",
         "", 0, {}},
        {"64-bit helpers", "arith", {}, arithmetic(), "", 0, {}},
        {"errors and their texts",
         "errors",
         {{"EXISTS.TXT", "x"}, {"lower.txt", "y"}},
         "2: No such file or directory\n3: No such file or directory\n4: Too many open files\n"
         "5: Permission denied\n6: Bad file descriptor\n8: Cannot allocate memory\n"
         "15: No such file or directory\n19: Permission denied\n21: No medium found\n"
         "29: Input/output error\n32: Permission denied\n39: No space left on device\n80: File exists\n"
         "83: Input/output error\n87: Invalid argument\n1: Invalid argument\nerrno 999: Unknown error\n"
         "open missing: 2 No such file or directory\n"
         "open in missing directory: 3 No such file or directory\n"
         "create existing: 80 File exists\n"
         // create-new refuses a name whose host file is in lower case.
         "create beside lower case: 80 File exists\n"
         "delete missing: 2 No such file or directory\n"
         "close bad handle: 6 Bad file descriptor\n",
         "", 0, {{"EXISTS.TXT", "x"}, {"lower.txt", "y"}}},
        {"file services",
         "files",
         {{"KEEP.TXT", "keep"}},
         "create 1\nwrite 1 10\nwrite none 1 0\nseek end 1 10\nread 1 3 [dos]\nread at end 1 0\n"
         "file is device 1 0\nredirected output is device 1 0\nclose 1\nattributes 1 20\n"
         // DOSBox takes the read-only attribute and forgets it.
         "read-only 1 20\nrewrite end 1 7\nclear, delete other 1\n"
         "own path 1 [C:\\BIN\\DOSTEST.EXE]\nown path in 6 bytes 0 File name too long\n"
         "standard input 1 0\n",
         "", 0, {{"NEW.TXT", "hello, DOS"}}},
        {"heap within the budget",
         "heap",
         {},
         "largest block holds the work area 1\nwork area 1, small block 1\nmore than is left 0\n"
         "work area again 1, same place 1\neverything back 1\ntoo large 0\n",
         "", 0, {}},
        {"stack overrun found at exit", "guard-exit", {}, "deep 1\nreturned\n", STACK_OVERFLOW, 1, {}},
        {"stack overrun found at the next allocation", "guard-alloc", {}, "deep 1\n", STACK_OVERFLOW, 1, {}},
        {"write through a null pointer found at exit", "null", {}, "written\n",
         "zorbek: null pointer assignment\n", 1, {}},
        {"int 23h runs the hook and ends the run", "break", {},
         "created 1\nbreak: deleting CREATED.TXT\n", "", 1, {}},
        {"int 23h goes on when the hook says so", "break-goes-on", {},
         "went on after 1, registers kept\n", "", 1, {}},
        {"int 24h fails the call and keeps its code", "critical", {},
         "answer 3\nrecorded 1, code 2, No medium found\n", "", 0, {}},
        {"standard output, error and status apart", "status 7", {}, "to standard output\n",
         "to standard error\n", 7, {}},
        {"unknown check", "nothing", {}, "no such check\n", "", 3, {}},
    };
    return cases;
}

// DOSTEST.EXE in DOSBox.
const test::backend& dos() {
    static const test::backend backend =
        test::dosbox({ZORBEK_DOSBOX, ZORBEK_DOS_RUNNER, ZORBEK_MKFS_FAT, ZORBEK_MCOPY, ZORBEK_MMD}, ZORBEK_DOS_TEST);
    return backend;
}

// A run of DOSTEST.EXE with this command line, as it stands.
test::run_case dostest(const std::string& command_line, const files& before = {}, unsigned image_kib = 0) {
    return {{command_line}, before, {}, image_kib};
}

std::vector<test::run_case> to_runs(const std::vector<dos_case>& cases) {
    std::vector<test::run_case> runs;
    for (const dos_case& c : cases)
        runs.push_back(dostest(c.command_line, c.before));
    return runs;
}

class DosRuntime : public testing::TestWithParam<std::size_t> {
protected:
    // One DOSBox start for the whole table.
    static void SetUpTestSuite() { batch = test::run_batch(dos(), to_runs(runtime_cases())); }
    static test::batch_result batch;
};
test::batch_result DosRuntime::batch;

TEST_P(DosRuntime, PrintsAndLeaves) {
    const dos_case& c = runtime_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(batch.finished) << batch.log;
    const test::run_result& r = batch.runs[GetParam()];
    ASSERT_TRUE(r.started) << "exec error " << r.exec_error;
    EXPECT_EQ(r.out, test::crlf(c.out));
    EXPECT_EQ(r.err, test::crlf(c.err));
    EXPECT_EQ(r.termination, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.files, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosRuntime, testing::Range<std::size_t>(0, runtime_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                             std::string name = runtime_cases()[param.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A FAT12 image gives real short writes: the write that meets the end of
// the disk stores what fits and says so, without an error.
TEST(DosDisk, FullImageGivesAShortWrite) {
    const test::batch_result batch = test::run_batch(dos(), {dostest("full", {}, 160)});
    ASSERT_TRUE(batch.finished) << batch.log;
    const test::run_result& r = batch.runs[0];
    // mkfs.fat makes 71 clusters of 2 KiB on 160 KiB; blocks of 3000 bytes.
    // A write to the full disk stores nothing, and DOSBox's FAT driver then
    // records a size one byte larger than the clusters hold (mtools copies
    // out what they hold).
    EXPECT_EQ(r.out, test::crlf("short write of 1408\nstored 145408, file 1 145408\n"
                                  "write to the full disk 1 0, file 145409\n"));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.files.count("FILL.BIN"), 1u);
    EXPECT_EQ(r.files.at("FILL.BIN"), std::string(145408, 'z'));
}

// A program that never ends is ended at the time limit: the runs before it
// have their results, it and those after it none.
TEST(DosHang, TimeLimitEndsARunThatNeverEnds) {
    const auto start = std::chrono::steady_clock::now();
    test::batch_options options;
    options.run.time_limit = std::chrono::seconds(10);
    const test::batch_result batch =
        test::run_batch(dos(), {dostest("status 2"), dostest("486"), dostest("status 3")}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(batch.timed_out);
    EXPECT_FALSE(batch.finished);
    ASSERT_EQ(batch.runs.size(), 3u);
    EXPECT_TRUE(batch.runs[0].started);
    EXPECT_EQ(batch.runs[0].status, 2);
    EXPECT_FALSE(batch.runs[1].started);
    EXPECT_FALSE(batch.runs[2].started);
}

} // namespace
