// Names resolved the way a DOS file system resolves them.
#include "platform/platform.h"

#include "cli_harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

std::string resolve_in(const test::scratch_dir& dir, const std::string& name) {
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    char out[platform::MAX_PATH_BYTES];
    EXPECT_TRUE(platform::resolve_name(name.c_str(), out, sizeof out));
    EXPECT_EQ(chdir(cwd), 0);
    return out;
}

TEST(NameResolution, MatchesEachComponentIgnoringCase) {
    test::scratch_dir dir;
    test::fs::create_directories(dir / "Sub" / "deeper");
    test::write_file(dir / "Sub" / "deeper" / "data.bin", "x");
    test::write_file(dir / "only.txt", "x");
    struct {
        const char* name;
        const char* expected;
    } const cases[] = {
        {"ONLY.TXT", "only.txt"},
        {"SUB/DEEPER/DATA.BIN", "Sub/deeper/data.bin"},
        {"./SUB/../ONLY.TXT", "./Sub/../only.txt"},
        {"NEW.TXT", "NEW.TXT"},                        // a new file keeps its upper-case name
        {"SUB/NEW.TXT", "Sub/NEW.TXT"},
        {"MISSING/ONLY.TXT", "MISSING/ONLY.TXT"},      // no such directory: left for the open to fail
        {"", ""},
        {"SUB//DEEPER", "Sub//deeper"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_in(dir, c.name), c.expected) << c.name;
}

TEST(NameResolution, ExactMatchWinsThenTheFirstInByteOrder) {
    test::scratch_dir dir;
    for (const char* n : {"data.bin", "Data.Bin", "dATA.bin"})
        test::write_file(dir / n, n);
    EXPECT_EQ(resolve_in(dir, "DATA.BIN"), "Data.Bin"); // "D" < "d" in byte order
    test::write_file(dir / "DATA.BIN", "exact");
    EXPECT_EQ(resolve_in(dir, "DATA.BIN"), "DATA.BIN");
}

TEST(NameResolution, OnlyAsciiLettersFoldAndAbsolutePathsWork) {
    test::scratch_dir dir;
    test::write_file(dir / "\xc3\xa9t\xc3\xa9", "x"); // "été" in UTF-8
    EXPECT_EQ(resolve_in(dir, "\xc3\xa9T\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(resolve_in(dir, "\xc3\x89T\xc3\x89"), "\xc3\x89T\xc3\x89"); // É is not é here
    test::write_file(dir / "abs", "x");
    std::string upper = (dir / "ABS").string();
    EXPECT_EQ(resolve_in(dir, upper), (dir / "abs").string());
}

} // namespace

namespace {

// What print_system_error writes to standard error for an error number.
std::string system_error_line(const char* prefix, int error) {
    std::fflush(stderr);
    const int saved = dup(2);
    char path[] = "/tmp/zorbek-stderr-XXXXXX";
    const int fd = mkstemp(path);
    dup2(fd, 2);
    errno = error;
    platform::print_system_error(prefix);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buffer[512];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    unlink(path);
    return text;
}

TEST(SystemErrorLine, PrefixColonTextOrTheTextAlone) {
    EXPECT_EQ(system_error_line("DATA.BIN", ENOENT), "DATA.BIN: No such file or directory\n");
    EXPECT_EQ(system_error_line("zorbek ", EFBIG), "zorbek : File too large\n");
    EXPECT_EQ(system_error_line("", ENOENT), "No such file or directory\n");
    EXPECT_EQ(system_error_line("X", 9999), "X: Unknown error\n");
    EXPECT_EQ(system_error_line("", 9999), "Unknown error\n");
}

TEST(SystemErrorLine, ALongPrefixKeepsItsTextAndLineEnd) {
    // A program path can be far longer than any buffer the line might be built in.
    for (const std::size_t length : {500u, 4096u, 70000u}) {
        const std::string prefix(length, 'p');
        EXPECT_EQ(system_error_line(prefix.c_str(), ENOENT), prefix + ": No such file or directory\n");
    }
}

} // namespace
