// ZORBEK.EXE as a DOS user meets it, run in DOSBox from the host's suite:
// the command line's cases that every build shares, with their exact lines
// (CR LF), status and files; and Ctrl-C, critical errors, an overrun stack
// and a damaged heap, through LAYER.EXE, a DOS program on the same platform
// layer that raises what DOSBox never delivers.
#include "zorbek_dos.h"

#include "cli_cases.h"

namespace {

using namespace zorbek_dos;

// ---- The command line --------------------------------------------------------

// The table every build's suite reads (cli_cases.h), here for DOS: one
// DOSBox start for all its cases.
const std::vector<test::cli_case>& dos_cases() {
    static const std::vector<test::cli_case> cases = test::cases_for(test::DOS);
    return cases;
}

class DosCommandLine : public testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite() { batch = test::run_batch(dos(), test::to_runs(dos_cases())); }
    static test::batch_result batch;
};
test::batch_result DosCommandLine::batch;

TEST_P(DosCommandLine, PrintsAndLeaves) {
    const test::cli_case& c = dos_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    expect_ran(batch, GetParam());
    test::expect_case(c, batch.runs[GetParam()], test::DOS);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosCommandLine, testing::Range<std::size_t>(0, dos_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                             return test::case_name(dos_cases()[param.param].name);
                         });

// ---- Ctrl-C, critical errors, an overrun stack -------------------------------

struct layer_case {
    const char* name;
    const char* command_line;
    std::string out;
    std::string err;
    int status;
    files after;
};

// LAYER.EXE (layer_probe.cpp) runs the program's own start of a run
// (INFILE=IN.TXT OUTFILE=OUT.TXT, and TEMPFILE made), then raises what it is
// asked for.
const std::vector<layer_case>& layer_cases() {
    static const std::vector<layer_case> cases = {
        {"Ctrl-C fails the run at its next step", "break", "Error: Interrupted\n", "", 1,
         {{"IN.TXT", "in"}, {"TEMPFILE", ""}}},
        {"a second Ctrl-C ends it at once", "break-twice", "", "", 1, {{"IN.TXT", "in"}, {"TEMPFILE", ""}}},
        {"an overrun stack ends it", "overrun", "", "zorbek: stack overflow\n", 1,
         {{"IN.TXT", "in"}, {"TEMPFILE", ""}}},
        {"a damaged heap ends it", "heap", "", "zorbek: heap damaged\n", 1, {{"IN.TXT", "in"}, {"TEMPFILE", ""}}},
        {"a critical error fails the call", "critical", "answer 3: fail\n", "A:NOTES.TXT: No medium found\n", 0,
         {{"IN.TXT", "in"}}},
    };
    return cases;
}

TEST(DosInterrupts, EndTheRunAsOnTheOtherSystems) {
    std::vector<test::run_case> runs;
    for (const layer_case& c : layer_cases())
        runs.push_back(run_of(ZORBEK_DOS_LAYER_PROBE, c.command_line, {{"IN.TXT", "in"}}));
    const test::batch_result batch = test::run_batch(dos(), runs);
    for (std::size_t i = 0; i < layer_cases().size(); ++i) {
        const layer_case& c = layer_cases()[i];
        SCOPED_TRACE(c.name);
        expect_ran(batch, i);
        const test::run_result& r = batch.runs[i];
        EXPECT_EQ(r.out, crlf(c.out));
        EXPECT_EQ(r.err, crlf(c.err));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.files, c.after);
    }
}

} // namespace
