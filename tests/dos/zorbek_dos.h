// What the tests of ZORBEK.EXE in DOSBox share: runs of ZORBEK.EXE, and
// what its packages hold.
#ifndef ZORBEK_TEST_ZORBEK_DOS_H
#define ZORBEK_TEST_ZORBEK_DOS_H

#include "command_line_cases.h"
#include "datagen.h"
#include "dosbox.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace zorbek_dos {

using bytes = std::vector<std::uint8_t>;
using files = std::map<std::string, std::string>;
using dosbox::crlf;

inline const std::string MARKER = std::string("ZORBEK") + "ZORBEK";
inline const std::string COMPRESSING = "Compressing file ...\nDone compressing.\n";
inline const std::string DECOMPRESSING = "Decompressing file ...\nDone Decompressing.\n";
inline constexpr std::size_t TRAILER_SIZE = 32;

inline std::string text_of(const bytes& b) { return {b.begin(), b.end()}; }
inline bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

inline const std::string& dos_image() {
    static const std::string image = text_of(test::read_file(ZORBEK_DOS_EXE));
    return image;
}

// A test's name from a case's.
inline std::string case_name(const std::string& name) {
    std::string n;
    for (const char c : name)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

inline dosbox::run_case zorbek(const std::string& command_line, const files& before, unsigned image_kib = 0) {
    return {ZORBEK_DOS_EXE, command_line, before, image_kib, {}};
}

// The payload behind the marker of a package made by the program `own`.
inline std::string payload_of(const std::string& package, const std::string& own) {
    EXPECT_EQ(package.find(MARKER), own.size());
    EXPECT_EQ(package.compare(0, own.size(), own), 0);
    return package.size() >= own.size() + 12 ? package.substr(own.size() + 12) : std::string();
}

// A file a run left, or "" when it left none of that name.
inline std::string left(const dosbox::run_result& r, const std::string& name) {
    const auto found = r.files.find(name);
    return found == r.files.end() ? std::string() : found->second;
}

// The batch went through, and DOS started run i and saw it end.
inline void expect_ran(const dosbox::batch_result& batch, std::size_t i) {
    ASSERT_TRUE(batch.finished) << batch.log;
    ASSERT_LT(i, batch.runs.size());
    ASSERT_TRUE(batch.runs[i].ran) << "exec error " << batch.runs[i].exec_error;
    EXPECT_EQ(batch.runs[i].termination, 0);
}

} // namespace zorbek_dos

#endif
