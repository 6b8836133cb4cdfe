// The command line's failures as one table that the black-box tests of
// every build run: the Linux build (tests/cli), and zorbek.exe under Wine
// (tests/wine) and ZORBEK.EXE in DOSBox (tests/dos), whose lines end in CR
// LF. Each case fails with status 1; cases that need more than plain files
// are each suite's own.
#ifndef ZORBEK_TEST_COMMAND_LINE_CASES_H
#define ZORBEK_TEST_COMMAND_LINE_CASES_H

#include <ostream>
#include <string>
#include <vector>

namespace test {

// Gives the expected outcome of command lines the packer must refuse, as plain data with no code
// that runs anything. A row lists the files to create, the arguments to pass, and then the output,
// error text and directory contents to compare with. BANNER stands apart because rows leave it
// out: a full expected output is BANNER followed by the row's out. The texts use a bare \n, so CR
// LF output has to be converted before comparing.
inline const std::string BANNER =
    "zorbek: self-extracting file packer, version 1.0. Packs one file; a package unpacks itself.\n\n";
// Must stay above argument_cases, whose rows copy it during their own initialization; defined
// later, it could still be empty then.
inline const std::string USAGE = "Usage: <ProgramName> INFILE=<input filename> OUTFILE=<output filename>\n";

// Rows fill this by position, and files, args and after share one type, so swapping two of them
// would still compile.
struct argument_case {
    const char* name;
    // A name used in args but absent here is a missing file.
    std::vector<std::string> files;   // regular files present before the run, each holding its name
    // One element is one argument: {"INFILE=", "A", "OUTFILE=B"} passes three, which is why it
    // gets USAGE.
    std::vector<std::string> args;
    std::string out;                  // after the banner
    // The system's reason, after the upper-cased name and a colon; an empty name drops that
    // prefix. Empty when the program refuses by its own rules.
    std::string err;
    // Equals files in every row: a refused run neither leaves an OUTFILE behind nor removes what
    // was there.
    std::vector<std::string> after;   // every entry afterwards
};

// Several rows pin the order of checks, with arguments taken left to right. With only B present,
// INFILE=A INFILE=B reports A as missing instead of printing USAGE, so the first argument is acted
// on before the second is judged. ABCDEFGHI.TXT has 9 + 1 + 3 = 13 characters and is refused for
// length even as a repeated INFILE.
inline const argument_case argument_cases[] = {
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

// GoogleTest names a case by its name.
inline void PrintTo(const argument_case& c, std::ostream* os) { *os << c.name; }

} // namespace test

#endif
