// The command line and its refusals, as one table that every build's suite
// reads: each case names the systems it applies to, the files it starts
// with, the words, and the exact lines, standard error and files it must
// leave; where a system says it in other words, the case has that system's
// text too. The Linux suite runs it directly, the Wine suite runs zorbek.exe,
// and the DOS suite runs ZORBEK.EXE, the whole table in one DOSBox start.
#ifndef ZORBEK_TEST_CLI_CASES_H
#define ZORBEK_TEST_CLI_CASES_H

#include "cli_harness.h"
#include "lines.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace test {

// The text one or more systems write in place of a case's own.
struct system_text {
    unsigned systems;
    std::string out; // after the banner, with LF line ends
    std::string err;
};

struct cli_case {
    const char* name;
    unsigned systems;                // where it applies: LINUX, WINDOWS, DOS
    std::vector<std::string> before; // entries before the run: a file holding its own name; "D/", a directory
    std::vector<std::string> args;
    std::string out;                 // after the banner, with LF line ends
    std::string err;
    std::vector<std::string> after;  // every entry afterwards, named as in before
    std::vector<system_text> elsewhere = {};
};

// Every case ends with status 1: each is a refusal.
inline const std::vector<cli_case>& command_line_cases() {
    static const std::vector<cli_case> cases = {
        {"no arguments", EVERY_SYSTEM, {"A"}, {}, USAGE, "", {"A"}},
        {"one argument", EVERY_SYSTEM, {"A"}, {"INFILE=A"}, USAGE, "", {"A"}},
        {"three arguments touch nothing", EVERY_SYSTEM, {"A"}, {"INFILE=A", "OUTFILE=B", "X"}, USAGE, "", {"A"}},
        {"blank behind the equals sign", EVERY_SYSTEM, {"A"}, {"INFILE=", "A", "OUTFILE=B"}, USAGE, "", {"A"}},
        {"keyword without equals sign", EVERY_SYSTEM, {"A"}, {"INFILE", "OUTFILE=B"}, USAGE, "", {"A"}},
        {"unknown word after OUTFILE deletes it", EVERY_SYSTEM, {"A"}, {"OUTFILE=B", "SIZE=3"}, USAGE, "", {"A"}},
        {"INFILE twice", EVERY_SYSTEM, {"A", "B"}, {"INFILE=A", "INFILE=B"}, USAGE, "", {"A", "B"}},
        {"INFILE twice, first missing", EVERY_SYSTEM, {"B"}, {"INFILE=A", "INFILE=B"},
         "Error: Specified INFILE does not exist\n", "A: No such file or directory\n", {"B"}},
        {"OUTFILE twice deletes the first", EVERY_SYSTEM, {}, {"OUTFILE=B", "OUTFILE=D"}, USAGE, "", {}},
        {"length is tested before repetition", EVERY_SYSTEM, {"A"}, {"INFILE=A", "INFILE=ABCDEFGHI.TXT"},
         "Error: Specified file name too long\n", "", {"A"}},
        {"13 characters refused even if present", EVERY_SYSTEM, {"ABCDEFGHI.TXT"}, {"INFILE=ABCDEFGHI.TXT", "OUTFILE=B"},
         "Error: Specified file name too long\n", "", {"ABCDEFGHI.TXT"}},
        {"13-character OUTFILE after INFILE", EVERY_SYSTEM, {"A"}, {"INFILE=A", "OUTFILE=ABCDEFGHI.PKG"},
         "Error: Specified file name too long\n", "", {"A"}},
        {"missing INFILE first: OUTFILE never created", EVERY_SYSTEM, {}, {"INFILE=A", "OUTFILE=B"},
         "Error: Specified INFILE does not exist\n", "A: No such file or directory\n", {}},
        {"missing INFILE second: OUTFILE deleted", EVERY_SYSTEM, {}, {"OUTFILE=B", "INFILE=A"},
         "Error: Specified INFILE does not exist\n", "A: No such file or directory\n", {}},
        {"lower-case name is printed upper-cased", EVERY_SYSTEM, {}, {"infile=missing.txt", "outfile=b"},
         "Error: Specified INFILE does not exist\n", "MISSING.TXT: No such file or directory\n", {}},
        {"empty INFILE name", EVERY_SYSTEM, {}, {"INFILE=", "OUTFILE=B"},
         "Error: Specified INFILE does not exist\n", "No such file or directory\n", {}},
        {"empty OUTFILE name", EVERY_SYSTEM, {"A"}, {"INFILE=A", "OUTFILE="},
         "Error: Internal error\n", "No such file or directory\n", {"A"}},
        {"OUTFILE exists", EVERY_SYSTEM, {"A", "B"}, {"INFILE=A", "OUTFILE=B"},
         "Error: Specified OUTFILE already exists\n", "", {"A", "B"}},
        {"OUTFILE exists in another case", EVERY_SYSTEM, {"A", "b.pkg"}, {"INFILE=A", "OUTFILE=B.PKG"},
         "Error: Specified OUTFILE already exists\n", "", {"A", "b.pkg"}},
        {"INFILE and OUTFILE the same existing file", EVERY_SYSTEM, {"B"}, {"INFILE=B", "OUTFILE=B"},
         "Error: Specified OUTFILE already exists\n", "", {"B"}},
        {"OUTFILE is a directory", EVERY_SYSTEM, {"A", "D/"}, {"INFILE=A", "OUTFILE=D"},
         "Error: Specified OUTFILE already exists\n", "", {"A", "D/"}},
        {"OUTFILE is a device", WINDOWS | DOS, {"A"}, {"INFILE=A", "OUTFILE=NUL"},
         "Error: Specified OUTFILE already exists\n", "", {"A"}},
        {"INFILE is a directory", EVERY_SYSTEM, {"D/"}, {"OUTFILE=B", "INFILE=D"},
         "Error: Specified INFILE does not exist\n", "D: Is a directory\n", {"D/"}},
        {"OUTFILE in a missing directory", EVERY_SYSTEM, {"A"}, {"INFILE=A", "OUTFILE=NODIR/B"},
         "Error: Internal error\n", "NODIR/B: No such file or directory\n", {"A"}},
        // A file where a directory is expected: Windows and DOS report the
        // path as not found.
        {"INFILE inside a file", EVERY_SYSTEM, {"A"}, {"INFILE=A/B", "OUTFILE=C"},
         "Error: Specified INFILE does not exist\n", "A/B: Not a directory\n", {"A"},
         {{WINDOWS | DOS, "Error: Specified INFILE does not exist\n", "A/B: No such file or directory\n"}}},
        {"OUTFILE inside a file", EVERY_SYSTEM, {"A"}, {"INFILE=A", "OUTFILE=A/B"},
         "Error: Internal error\n", "A/B: Not a directory\n", {"A"},
         {{WINDOWS | DOS, "Error: Internal error\n", "A/B: No such file or directory\n"}}},
        // DOS drops the slash and packs into C.
        {"OUTFILE named as a directory", LINUX | WINDOWS, {"A"}, {"INFILE=A", "OUTFILE=C/"},
         "Error: Internal error\n", "C/: Is a directory\n", {"A"},
         {{WINDOWS, "Error: Internal error\n", "C/: No such file or directory\n"}}},
        {"INFILE is TEMPFILE", EVERY_SYSTEM, {"TEMPFILE"}, {"INFILE=TEMPFILE", "OUTFILE=B"},
         "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
        {"INFILE is tempfile in lower case", EVERY_SYSTEM, {"TEMPFILE"}, {"infile=tempfile", "outfile=b"},
         "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
        {"INFILE is ./TEMPFILE after OUTFILE", EVERY_SYSTEM, {"TEMPFILE"}, {"OUTFILE=B", "INFILE=./TEMPFILE"},
         "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
        {"OUTFILE would be TEMPFILE", EVERY_SYSTEM, {"A"}, {"INFILE=A", "OUTFILE=TEMPFILE"},
         "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"A"}},
        {"OUTFILE would be tempfile", EVERY_SYSTEM, {"A"}, {"OUTFILE=tempfile", "INFILE=A"},
         "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"A"}},
        {"TEMPFILE is a directory", EVERY_SYSTEM, {"A", "TEMPFILE/"}, {"INFILE=A", "OUTFILE=B"},
         "Error: Can't open tempfile for compression\n", "zorbek: Is a directory\n", {"A", "TEMPFILE/"}},
        // DOS cuts a name to 8.3 before it looks it up, and takes a drive.
        {"INFILE cut to TEMPFILE", DOS, {"TEMPFILE"}, {"INFILE=TEMPFILEX", "OUTFILE=B"},
         "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
        {"INFILE is TEMPFILE with its drive", DOS, {"TEMPFILE"}, {"INFILE=C:TEMPFILE", "OUTFILE=B"},
         "Error: INFILE and OUTFILE must not name TEMPFILE\n", "", {"TEMPFILE"}},
        {"OUTFILE cut to an existing name", DOS, {"A", "ABCDEFGH"}, {"INFILE=A", "OUTFILE=ABCDEFGHIJ"},
         "Error: Specified OUTFILE already exists\n", "", {"A", "ABCDEFGH"}},
    };
    return cases;
}

// The cases that apply to a system.
inline std::vector<cli_case> cases_for(systems on) {
    std::vector<cli_case> chosen;
    for (const cli_case& c : command_line_cases())
        if ((c.systems & on) != 0)
            chosen.push_back(c);
    return chosen;
}

// The entries of before or after as a listing shows them.
inline entries entries_of(const std::vector<std::string>& names) {
    entries out;
    for (const std::string& name : names) {
        if (!name.empty() && name.back() == '/')
            out[name.substr(0, name.size() - 1)] = "<dir>";
        else
            out[name] = name;
    }
    return out;
}

// The case as a run of the backend's program.
inline run_case to_run(const cli_case& c) {
    entries files;
    for (const std::string& name : c.before)
        files[name] = name.back() == '/' ? "" : name;
    return {c.args, files, {}, 0};
}

inline std::vector<run_case> to_runs(const std::vector<cli_case>& cases) {
    std::vector<run_case> runs;
    for (const cli_case& c : cases)
        runs.push_back(to_run(c));
    return runs;
}

// What the case's run must have printed and left on that system: exact
// standard output (banner included) and error in the system's line ends,
// status 1, and every entry as after names it.
inline void expect_case(const cli_case& c, const run_result& r, systems on) {
    std::string out = c.out, err = c.err;
    for (const system_text& t : c.elsewhere)
        if ((t.systems & on) != 0) {
            out = t.out;
            err = t.err;
        }
    EXPECT_EQ(r.out, line_ends(BANNER + out, on));
    EXPECT_EQ(r.err, line_ends(err, on));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same_entries(entries_of(c.after), r.files));
}

// A gtest name of the case's: its name with every other character than a
// letter or digit as '_'.
inline std::string case_name(const char* name) {
    std::string n;
    for (const char* p = name; *p != '\0'; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// The name generator of a parameterised suite whose parameters have a name.
struct by_name {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return case_name(info.param.name);
    }
};

inline void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

} // namespace test

#endif
