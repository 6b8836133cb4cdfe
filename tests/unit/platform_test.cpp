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

std::string resolve_typed(const test::scratch_dir& dir, const std::string& typed) {
    std::string upper = typed;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    char out[platform::MAX_PATH_BYTES];
    EXPECT_TRUE(platform::resolve_name(upper.c_str(), out, sizeof out, typed.c_str()));
    EXPECT_EQ(chdir(cwd), 0);
    return out;
}

// Another user's case variant must not stand in for the file the user typed:
// the spelling as typed wins, then upper case, then a case variant only when
// it is the only one.
TEST(NameResolution, TypedSpellingThenUpperCaseThenTheOnlyVariant) {
    test::scratch_dir dir;
    for (const char* n : {"notes.txt", "NOTES.TXT", "Notes.Txt", "data.bin", "Data.Bin", "DATA.BIN",
                          "pair.a", "Pair.a", "lone.Dat"})
        test::write_file(dir / n, n);
    test::fs::create_directory(dir / "work");
    test::fs::create_directory_symlink("/", dir / "WORK");
    struct {
        const char* typed;
        const char* expected;
    } const cases[] = {
        {"notes.txt", "notes.txt"},
        {"NOTES.TXT", "NOTES.TXT"},
        {"Notes.Txt", "Notes.Txt"},
        {"noTes.txt", "NOTES.TXT"}, // not there as typed: upper case next
        {"data.BIN", "DATA.BIN"},
        {"lone.dat", "lone.Dat"},   // the only variant
        {"PAIR.A", "PAIR.A"},       // two variants, neither spelling: absent
        {"pair.A", "PAIR.A"},
        {"pair.a", "pair.a"},
        {"work/x", "work/X"},       // the user's directory, not the planted WORK
        {"Work/x", "WORK/X"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_typed(dir, c.typed), c.expected) << c.typed;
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
