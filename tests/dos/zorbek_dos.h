// What the tests of ZORBEK.EXE in DOSBox share: the test support's DOSBox
// backend with ZORBEK.EXE as its program, runs of it and of other DOS
// programs, and what its packages hold.
#ifndef ZORBEK_TEST_ZORBEK_DOS_H
#define ZORBEK_TEST_ZORBEK_DOS_H

#include "cli_harness.h"
#include "datagen.h"
#include "lines.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorbek_dos {

using bytes = std::vector<std::uint8_t>;
using files = test::entries;
using namespace test::lines;

inline constexpr std::size_t TRAILER_SIZE = 32;

inline std::string text_of(const bytes& b) { return {b.begin(), b.end()}; }

inline const std::string& dos_image() {
    static const std::string image = text_of(test::read_file(ZORBEK_DOS_EXE));
    return image;
}

// ZORBEK.EXE in DOSBox.
inline const test::backend& dos() {
    static const test::backend backend =
        test::dosbox({ZORBEK_DOSBOX, ZORBEK_DOS_RUNNER, ZORBEK_MKFS_FAT, ZORBEK_MCOPY, ZORBEK_MMD}, ZORBEK_DOS_EXE);
    return backend;
}

// A run of ZORBEK.EXE with this command line, as it stands.
inline test::run_case zorbek(const std::string& command_line, const files& before, unsigned image_kib = 0) {
    return {{command_line}, before, {}, image_kib};
}

// A run of another DOS program, a file of the host.
inline test::run_case run_of(const test::fs::path& program, const std::string& command_line, const files& before,
                             unsigned image_kib = 0) {
    return {{command_line}, before, program.string(), image_kib};
}

// The payload behind the marker of a package made by the program `own`.
inline std::string payload_of(const std::string& package, const std::string& own) {
    EXPECT_EQ(package.find(MARKER), own.size());
    EXPECT_TRUE(test::starts_with(package, own));
    return package.size() >= own.size() + 12 ? package.substr(own.size() + 12) : std::string();
}

// A file a run left, or "" when it left none of that name.
inline std::string left(const test::run_result& r, const std::string& name) {
    const auto found = r.files.find(name);
    return found == r.files.end() ? std::string() : found->second;
}

// The batch went through, and DOS started run i and saw it end.
inline void expect_ran(const test::batch_result& batch, std::size_t i) {
    ASSERT_TRUE(batch.finished) << batch.log;
    ASSERT_LT(i, batch.runs.size());
    ASSERT_TRUE(batch.runs[i].started) << "exec error " << batch.runs[i].exec_error;
    EXPECT_EQ(batch.runs[i].termination, 0);
}

} // namespace zorbek_dos

#endif
