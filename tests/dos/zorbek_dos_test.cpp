// ZORBEK.EXE as a DOS user meets it, run in DOSBox from the host's suite:
// the command line's cases that every build shares, with their exact lines
// (CR LF), status and files; and Ctrl-C, critical errors, an overrun stack
// and a damaged heap, through LAYER.EXE, a DOS program on the same platform
// layer that raises what DOSBox never delivers.
#include "zorbek_dos.h"

namespace {

using namespace zorbek_dos;

// ---- The command line --------------------------------------------------------

struct dos_case {
    std::string name;
    std::vector<std::string> directories;
    files before;
    std::string command_line;
    std::string out; // after the banner, with LF line ends
    std::string err;
    files after;
};

// Every file holds its own name, as in the shared table.
files named(const std::vector<std::string>& names) {
    files f;
    for (const std::string& n : names)
        f[n] = n;
    return f;
}

// What only DOS shows: directories and devices, and names that DOS cuts to
// 8.3 before it looks them up.
std::vector<dos_case> dos_only_cases() {
    const std::string exists = "Error: Specified OUTFILE already exists\n";
    const std::string names_tempfile = "Error: INFILE and OUTFILE must not name TEMPFILE\n";
    return {
        {"INFILE is a directory", {"D"}, {}, "OUTFILE=B INFILE=D", "Error: Specified INFILE does not exist\n",
         "D: Is a directory\n", {{"D", "<dir>"}}},
        {"OUTFILE is a directory", {"D"}, named({"A"}), "INFILE=A OUTFILE=D", exists, "",
         {{"A", "A"}, {"D", "<dir>"}}},
        {"OUTFILE is a device", {}, named({"A"}), "INFILE=A OUTFILE=NUL", exists, "", named({"A"})},
        {"INFILE cut to TEMPFILE", {}, named({"TEMPFILE"}), "INFILE=TEMPFILEX OUTFILE=B", names_tempfile, "",
         named({"TEMPFILE"})},
        {"INFILE is TEMPFILE with its drive", {}, named({"TEMPFILE"}), "INFILE=C:TEMPFILE OUTFILE=B", names_tempfile,
         "", named({"TEMPFILE"})},
        {"OUTFILE cut to an existing name", {}, named({"A", "ABCDEFGH"}), "INFILE=A OUTFILE=ABCDEFGHIJ", exists, "",
         named({"A", "ABCDEFGH"})},
        {"TEMPFILE is a directory", {"TEMPFILE"}, named({"A"}), "INFILE=A OUTFILE=B",
         "Error: Can't open tempfile for compression\n", "zorbek: Is a directory\n",
         {{"A", "A"}, {"TEMPFILE", "<dir>"}}},
    };
}

std::vector<dos_case> command_line_cases() {
    std::vector<dos_case> cases;
    for (const test::argument_case& c : test::argument_cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += (line.empty() ? "" : " ") + a;
        cases.push_back({c.name, {}, named(c.files), line, c.out, c.err, named(c.after)});
    }
    for (const dos_case& c : dos_only_cases())
        cases.push_back(c);
    return cases;
}

class DosCommandLine : public testing::TestWithParam<std::size_t> {
protected:
    static void SetUpTestSuite() {
        std::vector<dosbox::run_case> runs;
        for (const dos_case& c : command_line_cases()) {
            runs.push_back(zorbek(c.command_line, c.before));
            runs.back().directories = c.directories;
        }
        batch = dosbox::run_batch(runs);
    }
    static dosbox::batch_result batch;
};
dosbox::batch_result DosCommandLine::batch;

TEST_P(DosCommandLine, PrintsAndLeaves) {
    const dos_case c = command_line_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    expect_ran(batch, GetParam());
    const dosbox::run_result& r = batch.runs[GetParam()];
    EXPECT_EQ(r.out, crlf(test::BANNER + c.out));
    EXPECT_EQ(r.err, crlf(c.err));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.files, c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DosCommandLine, testing::Range<std::size_t>(0, command_line_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                             return case_name(command_line_cases()[param.param].name);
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
    std::vector<dosbox::run_case> runs;
    for (const layer_case& c : layer_cases())
        runs.push_back({ZORBEK_DOS_LAYER_PROBE, c.command_line, {{"IN.TXT", "in"}}, 0, {}});
    const dosbox::batch_result batch = dosbox::run_batch(runs);
    for (std::size_t i = 0; i < layer_cases().size(); ++i) {
        const layer_case& c = layer_cases()[i];
        SCOPED_TRACE(c.name);
        expect_ran(batch, i);
        const dosbox::run_result& r = batch.runs[i];
        EXPECT_EQ(r.out, crlf(c.out));
        EXPECT_EQ(r.err, crlf(c.err));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.files, c.after);
    }
}

} // namespace
