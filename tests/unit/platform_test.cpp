// Names resolved the way a DOS file system resolves them, the system error
// line, and the system's file copy between streams.
#include "platform/platform.h"
#include "platform/stream.h"

#include "cli_harness.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <elf.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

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

namespace {

// Where the program part of an executable ends, on small images made by hand.
struct elf_image {
    std::vector<std::uint8_t> bytes;
    template <typename T>
    void put(std::size_t at, const T& value) {
        if (bytes.size() < at + sizeof value)
            bytes.resize(at + sizeof value);
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
};

template <typename Ehdr>
Ehdr elf_header(unsigned char elf_class) {
    Ehdr h{};
    std::memcpy(h.e_ident, ELFMAG, SELFMAG);
    h.e_ident[EI_CLASS] = elf_class;
    h.e_ident[EI_DATA] = ELFDATA2LSB;
    h.e_ident[EI_VERSION] = EV_CURRENT;
    h.e_ehsize = sizeof h;
    return h;
}

// The end by program_end, or -1 with errno when it fails.
long long end_of(const std::vector<std::uint8_t>& bytes, int* error = nullptr) {
    test::scratch_dir dir;
    test::write_file(dir / "X", bytes);
    platform::stream* s = platform::open_input((dir / "X").c_str());
    EXPECT_NE(s, nullptr);
    std::uint64_t end = 0;
    errno = 0;
    const bool ok = platform::program_end(s, &end);
    if (error != nullptr)
        *error = errno;
    platform::close(s);
    return ok ? static_cast<long long>(end) : -1;
}

TEST(ProgramEnd, TheLargestEndOfHeadersTablesSegmentsAndSections) {
    // Header at 0, two program headers at 64, a segment at 0x200 (0x100 bytes),
    // an empty segment far out, a section at 0x400 (0x80 bytes), a NOBITS
    // section far out, the section header table at 0x500 (4 entries).
    elf_image img;
    Elf64_Ehdr h = elf_header<Elf64_Ehdr>(ELFCLASS64);
    h.e_phoff = 64;
    h.e_phnum = 2;
    h.e_phentsize = sizeof(Elf64_Phdr);
    h.e_shoff = 0x500;
    h.e_shnum = 4;
    h.e_shentsize = sizeof(Elf64_Shdr);
    img.put(0, h);
    Elf64_Phdr loaded{};
    loaded.p_type = PT_LOAD;
    loaded.p_offset = 0x200;
    loaded.p_filesz = 0x100;
    loaded.p_memsz = 0x9000;
    img.put(64, loaded);
    Elf64_Phdr empty{};
    empty.p_type = PT_LOAD;
    empty.p_offset = 0x7000;
    img.put(64 + sizeof(Elf64_Phdr), empty);
    Elf64_Shdr progbits{};
    progbits.sh_type = SHT_PROGBITS;
    progbits.sh_offset = 0x400;
    progbits.sh_size = 0x80;
    Elf64_Shdr nobits{};
    nobits.sh_type = SHT_NOBITS;
    nobits.sh_offset = 0x480;
    nobits.sh_size = 0x10000;
    img.put(0x500, Elf64_Shdr{});
    img.put(0x500 + 64, progbits);
    img.put(0x500 + 128, nobits);
    img.put(0x500 + 192, Elf64_Shdr{});
    EXPECT_EQ(end_of(img.bytes), 0x500 + 4 * 64);

    // Bytes appended behind the program do not count.
    elf_image appended = img;
    appended.put(0x500 + 4 * 64 + 100, std::uint8_t{1});
    EXPECT_EQ(end_of(appended.bytes), 0x500 + 4 * 64);

    // A segment reaching past everything else sets the end.
    loaded.p_filesz = 0x1000;
    img.put(64, loaded);
    EXPECT_EQ(end_of(img.bytes), 0x1200);

    // Cut inside the section header table: its end lies past the file's.
    img.bytes.resize(0x500 + 100);
    EXPECT_EQ(end_of(img.bytes), 0x1200);
    img.bytes.resize(40); // inside the file header
    EXPECT_EQ(end_of(img.bytes), static_cast<long long>(sizeof(Elf64_Ehdr)));
}

TEST(ProgramEnd, ThirtyTwoBitImagesAndTheBuiltExecutable) {
    elf_image img;
    Elf32_Ehdr h = elf_header<Elf32_Ehdr>(ELFCLASS32);
    h.e_phoff = 52;
    h.e_phnum = 1;
    h.e_phentsize = sizeof(Elf32_Phdr);
    img.put(0, h);
    Elf32_Phdr loaded{};
    loaded.p_type = PT_LOAD;
    loaded.p_offset = 0x100;
    loaded.p_filesz = 0x30;
    img.put(52, loaded);
    img.bytes.resize(0x130);
    EXPECT_EQ(end_of(img.bytes), 0x130);

    // What the build produces ends where its file ends.
    EXPECT_EQ(end_of(test::read_file(ZORBEK_EXE)),
              static_cast<long long>(test::fs::file_size(ZORBEK_EXE)));
}

TEST(ProgramEnd, AFileOfAnotherFormatIsRefused) {
    int error = 0;
    EXPECT_EQ(end_of(std::vector<std::uint8_t>(100, 'M'), &error), -1);
    EXPECT_EQ(error, ENOEXEC);
    // Too short to tell what it is: cut.
    EXPECT_GT(end_of({0x7f, 'E', 'L'}), 3);
}

} // namespace

namespace {

// Permission bits read from an open file, and set under the umask with
// nothing beyond rwx, whatever the bits asked for.
TEST(FileAttributes, PermissionsAreReadAndSetWithinTheUmask) {
    const test::scratch_dir dir;
    const std::string path = (dir.path / "F").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("12345", f);
    std::fclose(f);
    ASSERT_EQ(chmod(path.c_str(), 04751), 0);
    platform::stream* s = platform::open_input(path.c_str());
    ASSERT_NE(s, nullptr);
    unsigned mode = 0;
    ASSERT_TRUE(platform::permissions(s, &mode));
    EXPECT_EQ(mode, 04751u);
    std::uint64_t size = 0;
    ASSERT_TRUE(platform::file_size(s, &size));
    EXPECT_EQ(size, 5u);

    const mode_t old_mask = umask(027);
    struct stat st {};
    for (const auto& [asked, expected] : {std::pair{07777u, 0750u}, std::pair{0644u, 0640u},
                                          std::pair{0100000u | 0600u, 0600u}, std::pair{0u, 0u}}) {
        EXPECT_TRUE(platform::set_permissions(s, asked));
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, expected) << std::oct << asked;
    }
    umask(old_mask);
    platform::close(s);
}

} // namespace

// ---- The system's file copy: buffered bytes first, then the rest in place.

namespace {

// A stream of the pool on a descriptor of the test's own.
struct own_stream {
    platform::stream* s;
    explicit own_stream(int fd) : s(platform::adopt(fd)) {}
    ~own_stream() { platform::close(s); }
    own_stream(const own_stream&) = delete;
    own_stream& operator=(const own_stream&) = delete;
};

std::vector<std::uint8_t> numbered(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return data;
}

TEST(SystemCopy, SendsReadAheadAndPendingBytesFirstThenTheRestToTheEnd) {
    test::scratch_dir dir;
    const auto data = numbered(100000);
    test::write_file(dir / "in", data);
    own_stream in(::open((dir / "in").c_str(), O_RDONLY));
    own_stream out(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    unsigned char head[100];
    ASSERT_EQ(platform::read(in.s, head, sizeof head), sizeof head); // reads a whole buffer ahead
    ASSERT_EQ(platform::write(out.s, "head:", 5), 5u);                // stays in the buffer
    std::uint64_t total = 0, moved = 0, calls = 0;
    platform::system_copy_result r;
    while ((r = platform::system_copy(in.s, out.s, 40000, &moved)) ==
           platform::system_copy_result::progress) {
        total += moved;
        ASSERT_LT(++calls, 10u);
    }
    EXPECT_EQ(r, platform::system_copy_result::fallback); // the end is left to a read
    EXPECT_EQ(total, data.size() - sizeof head);
    EXPECT_FALSE(platform::at_eof(in.s));
    unsigned char rest[16];
    EXPECT_EQ(platform::read(in.s, rest, sizeof rest), 0u);
    EXPECT_TRUE(platform::at_eof(in.s));
    std::vector<std::uint8_t> expected = {'h', 'e', 'a', 'd', ':'};
    expected.insert(expected.end(), data.begin() + sizeof head, data.end());
    EXPECT_TRUE(test::same_bytes(expected, test::read_file(dir / "out")));
}

TEST(SystemCopy, APipeFallsBackWithTheBuffersSettledAndABadTargetFails) {
    test::scratch_dir dir;
    const auto data = numbered(50000);
    test::write_file(dir / "in", data);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    own_stream reader(pipe_fds[0]), in(::open((dir / "in").c_str(), O_RDONLY)), out(pipe_fds[1]);
    unsigned char head[10];
    ASSERT_EQ(platform::read(in.s, head, sizeof head), sizeof head);
    std::uint64_t moved = 1;
    EXPECT_EQ(platform::system_copy(in.s, out.s, 1 << 20, &moved),
              platform::system_copy_result::fallback);
    // The read-ahead went into the pipe; the rest follows by plain reads.
    std::vector<std::uint8_t> got(platform::STREAM_BUFFER_SIZE - sizeof head);
    ASSERT_EQ(::read(pipe_fds[0], got.data(), got.size()), static_cast<ssize_t>(got.size()));
    EXPECT_TRUE(test::starts_with(test::view_of(data).subspan(sizeof head), got));
    unsigned char next;
    ASSERT_EQ(platform::read(in.s, &next, 1), 1u);
    EXPECT_EQ(next, data[platform::STREAM_BUFFER_SIZE]);

    // A destination that can't be written: a failure, as from write().
    own_stream read_only(::open((dir / "in").c_str(), O_RDONLY));
    own_stream again(::open((dir / "in").c_str(), O_RDONLY));
    errno = 0;
    EXPECT_EQ(platform::system_copy(again.s, read_only.s, 1 << 20, &moved),
              platform::system_copy_result::failed);
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(platform::has_error(read_only.s));
}

// ZORBEK_THREADS=0 means the cores this process may run on (each test runs in
// a process of its own, so the mask it sets goes with it).
TEST(JobThreads, ProcessorCountFollowsTheAffinityMask) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(platform::online_cpus(), static_cast<unsigned>(CPU_COUNT(&allowed)));
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    unsigned taken = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &fewer);
            ++taken;
            ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
            EXPECT_EQ(platform::online_cpus(), taken);
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

// The jobs' lock excludes, and a wait ends with a wake: workers count under
// the lock and wait for a go, and the last one to finish wakes the caller.
TEST(JobThreads, JobsLockExcludesAndAWaitEndsWithAWake) {
    struct shared {
        unsigned count = 0, finished = 0;
        bool go = false;
    } state;
    constexpr unsigned JOBS = 6, ROUNDS = 20000;
    platform::run_jobs(
        JOBS,
        [](void* context, unsigned index) {
            auto& st = *static_cast<shared*>(context);
            platform::jobs_lock(nullptr);
            if (index == 0) {
                st.go = true;
                platform::jobs_wake(nullptr, 0, true);
            }
            while (!st.go)
                platform::jobs_wait(nullptr, 0);
            platform::jobs_unlock(nullptr);
            for (unsigned i = 0; i < ROUNDS; ++i) {
                platform::jobs_lock(nullptr);
                ++st.count;
                platform::jobs_unlock(nullptr);
            }
            platform::jobs_lock(nullptr);
            if (++st.finished == JOBS)
                platform::jobs_wake(nullptr, 1, false);
            while (index == 0 && st.finished < JOBS)
                platform::jobs_wait(nullptr, 1);
            platform::jobs_unlock(nullptr);
        },
        &state);
    EXPECT_EQ(state.count, JOBS * ROUNDS);
    EXPECT_EQ(state.finished, JOBS);
}

} // namespace
