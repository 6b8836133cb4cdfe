// Runs in directories that other users can write to: what another user plants
// there (a TEMPFILE, case variants of the user's names, links) must neither be
// adopted nor destroyed. A second user is any unused uid, reached through
// setpriv, so these tests need root, as CI has.
#include "fault_support.h"
#include "run_control.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using fault::bytes;

constexpr unsigned OTHER_USER = 4242;
const std::string SETPRIV = "/usr/bin/setpriv";
const std::string STRACE = "/usr/bin/strace";

// A scratch directory as /tmp is: world-writable and sticky.
struct shared_dir : test::scratch_dir {
    shared_dir() { chmod(path.c_str(), 01777); }
};

const fault::built_package& small_package() {
    return fault::package_of("shared", test::datagen(30000, test::data_kind::text, 61));
}

// A copy of the plain program or of the package in dir, where the other user
// may run it.
std::string copy_program(const test::fs::path& dir, bool unpacking, const std::string& name) {
    const test::fs::path to = dir / name;
    test::fs::copy_file(unpacking ? small_package().path : std::string(ZORBEK_EXE), to);
    chmod(to.c_str(), 0755);
    return to.string();
}

test::run_result run_as_other_user(const test::fs::path& dir, const std::string& program,
                                   const std::vector<std::string>& args) {
    std::vector<std::string> all{"--reuid=" + std::to_string(OTHER_USER),
                                 "--regid=" + std::to_string(OTHER_USER), "--clear-groups", program};
    all.insert(all.end(), args.begin(), args.end());
    return test::run_in(dir, SETPRIV, all);
}

struct owner_and_content {
    uid_t uid;
    ino_t inode;
    bytes content;
};

// The same file, of the same owner, with the same bytes.
void expect_same_state(const owner_and_content& before, const owner_and_content& after) {
    EXPECT_EQ(after.uid, before.uid);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_TRUE(test::same_bytes(before.content, after.content));
}

owner_and_content state_of(const test::fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0);
    return {st.st_uid, st.st_ino, test::read_file(p)};
}

#define NEEDS_ROOT()                                                                               \
    if (geteuid() != 0)                                                                            \
    GTEST_SKIP() << "needs root to act as a second user"

// Another user's TEMPFILE is refused in both modes and left exactly as it
// was: root could write it, but the other user may hold a descriptor on it
// and read or rewrite what the run puts there.
TEST(SharedDirectory, AnotherUsersTempfileIsRefusedAndLeftAlone) {
    NEEDS_ROOT();
    for (const bool unpacking : {false, true}) {
        SCOPED_TRACE(unpacking ? "unpacking" : "packing");
        shared_dir dir;
        test::write_file(dir / "IN", "root's data");
        test::write_file(dir / "TEMPFILE", "planted");
        ASSERT_EQ(chown((dir / "TEMPFILE").c_str(), OTHER_USER, OTHER_USER), 0);
        const int planted = open((dir / "TEMPFILE").c_str(), O_RDONLY); // the other user's descriptor
        const owner_and_content before = state_of(dir / "TEMPFILE");
        const test::run_result r = test::run_in(
            dir.path, unpacking ? small_package().path : ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"});
        EXPECT_EQ(r.out, fault::BANNER + fault::TEMPFILE_LINE);
        EXPECT_EQ(r.err, "zorbek: Operation not permitted\n");
        EXPECT_EQ(r.status, 1);
        expect_same_state(before, state_of(dir / "TEMPFILE"));
        EXPECT_FALSE(test::fs::exists(dir / "OUT"));
        char seen[32] = {};
        EXPECT_EQ(pread(planted, seen, sizeof seen, 0), 7); // nothing of root's reached it
        close(planted);
    }
}

// The same for a user who is not root, whose run used to empty the file
// before it failed.
TEST(SharedDirectory, ARunOfAnotherUserLeavesRootsTempfileAlone) {
    NEEDS_ROOT();
    for (const bool unpacking : {false, true}) {
        SCOPED_TRACE(unpacking ? "unpacking" : "packing");
        shared_dir dir;
        const std::string program = copy_program(dir.path, unpacking, "PROG");
        test::write_file(dir / "IN", "data");
        chmod((dir / "IN").c_str(), 0644);
        test::write_file(dir / "TEMPFILE", "root's file");
        chmod((dir / "TEMPFILE").c_str(), 0666);
        const owner_and_content before = state_of(dir / "TEMPFILE");
        const test::run_result r = run_as_other_user(dir.path, program, {"INFILE=IN", "OUTFILE=OUT"});
        EXPECT_EQ(r.out, fault::BANNER + fault::TEMPFILE_LINE);
        EXPECT_EQ(r.err, "zorbek: Operation not permitted\n");
        EXPECT_EQ(r.status, 1);
        expect_same_state(before, state_of(dir / "TEMPFILE"));
        EXPECT_FALSE(test::fs::exists(dir / "OUT"));
    }
}

// A TEMPFILE with a second name: the data would go to that name as well.
TEST(SharedDirectory, HardLinkedTempfileIsRefused) {
    for (const bool unpacking : {false, true}) {
        SCOPED_TRACE(unpacking ? "unpacking" : "packing");
        shared_dir dir;
        test::write_file(dir / "IN", "data");
        test::write_file(dir / "KEEP", "another name");
        test::fs::create_hard_link(dir / "KEEP", dir / "TEMPFILE");
        const auto before = test::listing(dir.path);
        const test::run_result r = test::run_in(
            dir.path, unpacking ? small_package().path : ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"});
        EXPECT_EQ(r.out, fault::BANNER + fault::TEMPFILE_LINE);
        EXPECT_EQ(r.err, "zorbek: Too many links\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(test::listing(dir.path), before);
    }
}

// A stale TEMPFILE of the user's own is replaced by a fresh file, never
// emptied and reused: a descriptor that someone kept on the old file sees
// none of the new run's data.
TEST(SharedDirectory, StaleTempfileIsReplacedNotReused) {
    for (const bool unpacking : {false, true}) {
        SCOPED_TRACE(unpacking ? "unpacking" : "packing");
        test::scratch_dir dir;
        test::write_file(dir / "IN", small_package().data);
        test::write_file(dir / "TEMPFILE", "stale");
        const int kept = open((dir / "TEMPFILE").c_str(), O_RDONLY);
        const test::run_result r = test::run_in(
            dir.path, unpacking ? small_package().path : ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"});
        EXPECT_EQ(r.out, unpacking ? fault::UNPACKED : fault::PACKED);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
        char seen[64] = {};
        EXPECT_EQ(pread(kept, seen, sizeof seen, 0), 5);
        EXPECT_EQ(std::string(seen), "stale");
        close(kept);
    }
}

// Only TEMPFILE in upper case is the program's: a user's "tempfile" or
// "TempFile" is data like any other, and survives both modes.
TEST(SharedDirectory, CaseVariantsOfTempfileAreNotTheProgramsFile) {
    for (const bool unpacking : {false, true}) {
        SCOPED_TRACE(unpacking ? "unpacking" : "packing");
        test::scratch_dir dir;
        test::write_file(dir / "IN", small_package().data);
        test::write_file(dir / "tempfile", "the user's notes");
        test::write_file(dir / "TempFile", "more notes");
        const test::run_result r = test::run_in(
            dir.path, unpacking ? small_package().path : ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"});
        EXPECT_EQ(r.out, unpacking ? fault::UNPACKED : fault::PACKED);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fault::text(test::read_file(dir / "tempfile")), "the user's notes");
        EXPECT_EQ(fault::text(test::read_file(dir / "TempFile")), "more notes");
        EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
        // And such a file packs as INFILE.
        const test::run_result p = test::run_in(dir.path, ZORBEK_EXE, {"infile=tempfile", "OUTFILE=P2"});
        EXPECT_EQ(p.out, fault::PACKED);
        EXPECT_EQ(p.status, 0);
    }
}

// Whether some process holds a flock lock on the file at p, as /proc/locks
// lists them (looking takes no lock that could get in its way).
bool flock_held(const test::fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0)
        return false;
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find("FLOCK") != std::string::npos && line.find(id) != std::string::npos)
            return true;
    return false;
}

// A package being written as B/TEMPFILE is locked for its whole run, so a
// second run in B refuses to take it for a stale TEMPFILE of its own.
TEST(SharedDirectory, ARunCannotTakeOverAnotherRunsOutfile) {
    test::scratch_dir dir;
    test::fs::create_directory(dir / "B");
    test::write_file(dir / "B" / "IN2", "second");
    const bytes data = test::datagen(50000, test::data_kind::text, 62);
    ASSERT_EQ(mkfifo((dir / "IN").c_str(), 0644), 0);
    bool refused = false;
    test::run_options options;
    options.while_running = [&](pid_t pid) {
        // The first run has created and locked its OUTFILE and waits for
        // INFILE's writer. (Between the creation and the lock the file may
        // be taken for a stale one, which the first run then finds and fails
        // for: the second run starts only once the lock is there.)
        if (fault::wait_for(pid, [&] { return flock_held(dir / "B" / "TEMPFILE"); })) {
            const test::run_result second = test::run_in(dir / "B", ZORBEK_EXE, {"INFILE=IN2", "OUTFILE=OUT2"});
            refused = second.out == fault::BANNER + fault::TEMPFILE_LINE &&
                      second.err == "zorbek: Resource temporarily unavailable\n" && second.status == 1;
        }
        // Whatever happened, let the first run through (the data fits the pipe).
        const int fd = open((dir / "IN").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
            close(fd);
        }
    };
    const test::run_result first = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=B/TEMPFILE"}, options);
    EXPECT_TRUE(refused);
    EXPECT_EQ(first.out, fault::PACKED);
    EXPECT_EQ(first.status, 0);
    const test::run_result back = test::run_in(dir / "B", (dir / "B" / "TEMPFILE").string(), {"INFILE=IN2", "OUTFILE=BACK"});
    EXPECT_EQ(back.out, fault::UNPACKED);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "B" / "BACK")));
    EXPECT_FALSE(test::fs::exists(dir / "B" / "OUT2"));
}

// The user's notes.txt and someone else's NOTES.TXT side by side: the name as
// typed finds the user's file. A planted WORK beside the user's work does not
// redirect the output.
TEST(SharedDirectory, TheSpellingAsTypedWinsOverPlantedCaseVariants) {
    test::scratch_dir dir;
    const bytes mine = test::datagen(20000, test::data_kind::text, 63);
    test::write_file(dir / "notes.txt", mine);
    test::write_file(dir / "NOTES.TXT", "someone else's");
    test::fs::create_directory(dir / "work");
    test::fs::create_directory(dir / "elsewhere");
    test::fs::create_directory_symlink("elsewhere", dir / "WORK");
    test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"infile=notes.txt", "outfile=work/x"});
    EXPECT_EQ(r.out, fault::PACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::fs::exists(dir / "work" / "X"));
    EXPECT_TRUE(test::fs::is_empty(dir / "elsewhere"));
    r = test::run_in(dir.path, (dir / "work" / "X").string(), {"INFILE=NOTES.TXT", "OUTFILE=BACK"});
    EXPECT_EQ(r.out, fault::UNPACKED);
    EXPECT_TRUE(test::same_bytes(mine, test::read_file(dir / "BACK")));
}

// Two case variants and neither spelling: no way to tell which is meant.
TEST(SharedDirectory, SeveralCaseVariantsAreNotFound) {
    test::scratch_dir dir;
    test::write_file(dir / "Notes.txt", "one");
    test::write_file(dir / "nOTES.TXT", "two");
    const auto before = test::listing(dir.path);
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"infile=notes.txt", "OUTFILE=P"});
    EXPECT_EQ(r.out, fault::BANNER + "Error: Specified INFILE does not exist\n");
    EXPECT_EQ(r.err, "NOTES.TXT: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::listing(dir.path), before);
}

// A umask that takes the owner's write bit must not leave a TEMPFILE that
// blocks every later run: the new file gets its mode first.
TEST(SharedDirectory, RestrictiveUmaskStillWorksInBothModes) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", small_package().data);
    test::run_options options;
    options.umask_value = 0277;
    test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=P"}, options);
    EXPECT_EQ(r.out, fault::PACKED);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
    r = test::run_in(dir.path, (dir / "P").string(), {"INFILE=IN", "OUTFILE=BACK"}, options);
    EXPECT_EQ(r.out, fault::UNPACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::same_bytes(small_package().data, test::read_file(dir / "BACK")));
    // A failed run's TEMPFILE under that umask is the user's to replace.
    test::write_file(dir / "BAD", test::read_file(ZORBEK_EXE));
    chmod((dir / "BAD").c_str(), 0755);
    std::FILE* f = std::fopen((dir / "BAD").c_str(), "ab");
    std::fputs("ZORBEKZORBEK", f);
    std::fclose(f);
    r = test::run_in(dir.path, (dir / "BAD").string(), {"INFILE=IN", "OUTFILE=X"}, options);
    EXPECT_EQ(r.status, 1);
    struct stat st {};
    ASSERT_EQ(stat((dir / "TEMPFILE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=P2"}, options);
    EXPECT_EQ(r.out, fault::PACKED);
    EXPECT_EQ(r.status, 0);
}

// A directory that its user may write and search but not list still takes
// OUTFILE, and a failed run still deletes it there.
TEST(SharedDirectory, AnOutputDirectoryThatCannotBeListedStillTakesOutfile) {
    NEEDS_ROOT();
    shared_dir dir;
    const std::string program = copy_program(dir.path, false, "PROG");
    test::write_file(dir / "IN", "data");
    chmod((dir / "IN").c_str(), 0644);
    test::fs::create_directory(dir / "W");
    ASSERT_EQ(chown((dir / "W").c_str(), OTHER_USER, OTHER_USER), 0);
    chmod((dir / "W").c_str(), 0300);
    test::run_result r = run_as_other_user(dir.path, program, {"INFILE=MISSING", "OUTFILE=W/OUT"});
    EXPECT_EQ(r.out, fault::BANNER + "Error: Specified INFILE does not exist\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test::fs::exists(dir / "W" / "OUT"));
    r = run_as_other_user(dir.path, program, {"INFILE=IN", "OUTFILE=W/OUT"});
    EXPECT_EQ(r.out, fault::PACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::fs::exists(dir / "W" / "OUT"));
}

// The first child of a process (the program strace runs), or 0 while it has none.
pid_t child_of(pid_t parent) {
    std::ifstream f("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    long child = 0;
    return f >> child ? static_cast<pid_t>(child) : 0;
}

// Whether a process is in one of these system calls now (or held at its entry).
bool in_call(pid_t pid, std::initializer_list<long> calls) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(f >> number))
        return false;
    for (const long call : calls)
        if (number == call)
            return true;
    return false;
}

// A failing run deletes its OUTFILE, and a run whose creation of OUTFILE fails
// halfway deletes the new file again. Whoever may rename the directories on
// OUTFILE's path can swap its parent for another directory between the check
// that the name is the run's file and the deletion (strace holds the deletion
// back long enough here): the deletion must still hit the file the run
// created, never the other directory's file of that name.
TEST(SharedDirectory, ASwappedParentDoesNotRedirectTheDeletionOfOutfile) {
    struct swap_case {
        const char* name;
        std::vector<std::string> injections; // besides the delay
        std::vector<std::string> args;
        std::string out, err;
    };
    const swap_case cases[] = {
        {"a failed run", {}, {"OUTFILE=A/OUT", "INFILE=MISSING"},
         fault::BANNER + "Error: Specified INFILE does not exist\n", "MISSING: No such file or directory\n"},
        {"a creation that fails halfway", {"-e", "inject=flock:error=EIO:when=1"}, {"OUTFILE=A/OUT", "INFILE=IN"},
         fault::BANNER + fault::INTERNAL, "A/OUT: Input/output error\n"},
    };
    for (const swap_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::scratch_dir dir;
        test::write_file(dir / "IN", "data");
        test::fs::create_directory(dir / "A");
        test::fs::create_directory(dir / "B"); // private: only its owner may touch its files
        test::write_file(dir / "B" / "OUT", "the owner's file");
        chmod((dir / "B").c_str(), 0700);
        std::vector<std::string> args{"-qq", "-o", "/dev/null", "-e", "inject=unlink,unlinkat:delay_enter=300000"};
        args.insert(args.end(), c.injections.begin(), c.injections.end());
        args.push_back(ZORBEK_EXE);
        args.insert(args.end(), c.args.begin(), c.args.end());
        bool swapped = false;
        test::run_options options;
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"}; // the leak check can't work under a tracer
        options.while_running = [&](pid_t tracer) {
            pid_t run = 0;
            if (fault::wait_for(tracer, [&] { return (run = child_of(tracer)) != 0 && in_call(run, {SYS_unlink, SYS_unlinkat}); }))
                swapped = renameat2(AT_FDCWD, (dir / "A").c_str(), AT_FDCWD, (dir / "B").c_str(), RENAME_EXCHANGE) == 0;
        };
        const test::run_result r = test::run_in(dir.path, STRACE, args, options);
        EXPECT_TRUE(swapped);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        // A is now the other directory, its file intact; B the run's, emptied.
        EXPECT_EQ(test::listing(dir / "A"), (std::map<std::string, std::string>{{"OUT", "the owner's file"}}));
        EXPECT_TRUE(test::fs::is_empty(dir / "B"));
    }
}

// TEMPFILE swapped, between its writing and its reading back, for a FIFO or
// for another user's private file (strace holds the run in the close after
// the writing long enough here). Opening it again by name would hang on the
// FIFO, or fail: the run goes on with the file it made and leaves what stands
// under the name alone.
TEST(SharedDirectory, ATempfileSwappedMidRunDoesNotDisturbTheRun) {
    NEEDS_ROOT();
    struct swap_case {
        const char* name;
        bool unpacking;
        bool fifo;     // else a file of root's, mode 0600
        bool as_other; // the run is another user's
    };
    const swap_case cases[] = {
        {"a FIFO while unpacking", true, true, false},
        {"a FIFO while packing", false, true, false},
        {"root's private file while another user unpacks", true, false, true},
        {"root's private file while another user packs", false, false, true},
    };
    for (const swap_case& c : cases) {
        SCOPED_TRACE(c.name);
        shared_dir dir;
        const fault::built_package& package = small_package();
        test::write_file(dir / "IN", package.data);
        chmod((dir / "IN").c_str(), 0644);
        const std::string program = copy_program(dir.path, c.unpacking, "PROG");
        // Another user's run is traced by that user: the run is strace's child either way.
        std::vector<std::string> args;
        if (c.as_other)
            args = {"--reuid=" + std::to_string(OTHER_USER), "--regid=" + std::to_string(OTHER_USER),
                    "--clear-groups", STRACE};
        args.insert(args.end(),
                    {"-qq", "-o", "/dev/null", "-e", "inject=close:delay_enter=300000", program, "INFILE=IN", "OUTFILE=OUT"});
        // Complete: the payload copied out of the package, or the compressed data.
        const auto complete = static_cast<std::int64_t>(c.unpacking ? package.payload.size() : package.stream.size());
        bool swapped = false;
        test::run_options options;
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"}; // the leak check can't work under a tracer
        options.time_limit = std::chrono::seconds(20);
        options.while_running = [&](pid_t tracer) {
            pid_t run = 0;
            if (!fault::wait_for(tracer, [&] {
                    return fault::size_of(dir / "TEMPFILE") == complete && (run = child_of(tracer)) != 0 &&
                           in_call(run, {SYS_close});
                }))
                return;
            if (c.fifo) {
                ASSERT_EQ(mkfifo((dir / "SWAP").c_str(), 0600), 0);
            } else {
                test::write_file(dir / "SWAP", "root's");
                chmod((dir / "SWAP").c_str(), 0600);
            }
            swapped = rename((dir / "SWAP").c_str(), (dir / "TEMPFILE").c_str()) == 0;
        };
        const test::run_result r = test::run_in(dir.path, c.as_other ? SETPRIV : STRACE, args, options);
        EXPECT_TRUE(swapped);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, c.unpacking ? fault::UNPACKED : fault::PACKED);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        if (test::fs::exists(dir / "OUT")) {
            EXPECT_TRUE(test::same_bytes(c.unpacking ? package.data : package.package, test::read_file(dir / "OUT")));
        }
        struct stat st {};
        ASSERT_EQ(lstat((dir / "TEMPFILE").c_str(), &st), 0);
        if (c.fifo) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else {
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(fault::text(test::read_file(dir / "TEMPFILE")), "root's");
        }
    }
}

} // namespace
