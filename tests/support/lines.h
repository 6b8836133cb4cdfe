// What the program writes, as the black-box tests expect it: its console
// lines and the marker behind its program part, each typed once, and the
// line ends of each system it is built for.
#ifndef ZORBEK_TEST_LINES_H
#define ZORBEK_TEST_LINES_H

#include "cli_harness.h"

#include <string>

namespace test {

// `using namespace test::lines;` names them all in a test.
inline namespace lines {

inline const std::string BANNER =
    "zorbek: self-extracting file packer, version 1.0. Packs one file; a package unpacks itself.\n\n";
inline const std::string USAGE = "Usage: <ProgramName> INFILE=<input filename> OUTFILE=<output filename>\n";
inline const std::string COMPRESSING = "Compressing file ...\n";
inline const std::string COMPRESSED = "Done compressing.\n";
inline const std::string DECOMPRESSING = "Decompressing file ...\n";
inline const std::string DECOMPRESSED = "Done Decompressing.\n";
inline const std::string PACKED = BANNER + COMPRESSING + COMPRESSED;
inline const std::string UNPACKED = BANNER + DECOMPRESSING + DECOMPRESSED;
inline const std::string DAMAGED = "Error: Package is damaged: its data does not match its check\n";

// Put together from two halves, as everywhere in the tree: a binary that held
// the marker whole could be taken for a package.
inline const std::string MARKER = std::string("ZORBEK") + "ZORBEK";

// Every line end of a text as Windows and DOS write it, and as a terminal
// sends on the lines written to it.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A text (with LF line ends) as the program on that system writes it.
inline std::string line_ends(const std::string& text, systems on) {
    return on == LINUX ? text : crlf(text);
}

} // namespace lines

} // namespace test

#endif
