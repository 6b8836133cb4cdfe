// Runs programs as a user would and captures what the user sees: standard
// output, standard error, exit status, and the files left behind. The one
// child runner of the test support: the command-line and fault tests run the
// built zorbek through it, the interop tests the peer programs (with a time
// limit: some never stop on a damaged stream), the Wine tests zorbek.exe, the
// DOS tests the DOS programs in DOSBox, and the benchmark the programs it
// times and its measuring parent.
//
// Two levels. run_in() runs one program of this system in a directory the
// caller has prepared. run_batch() takes a batch of cases, each a command
// line and the files it starts with, runs each in a fresh directory of its
// own through a backend (this system directly, Windows programs under Wine,
// DOS programs in one DOSBox start for the whole batch) and gives back, for
// each, the same result with the files it left.
#ifndef ZORBEK_TEST_CLI_HARNESS_H
#define ZORBEK_TEST_CLI_HARNESS_H

#include "files.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test {

namespace fs = std::filesystem;

// A directory's entries (not recursive): name -> the file's bytes for a
// regular file, "<dir>" for a directory, "-> target" for a symbolic link.
using entries = std::map<std::string, std::string>;

struct run_result {
    std::string out;
    std::string err;
    int status = -1;        // exit status, or -1 when killed by a signal
    int signal = 0;         // the signal that ended it, if any
    bool started = false;   // the fork worked (an exec that fails exits with 127)
    bool timed_out = false; // killed at the time limit
    double seconds = 0;     // wall time, from the start to reaping the child (DOSBox: if the runner says)
    double cpu_seconds = 0; // user and system time of the child and its waited-for children
    entries files;          // run_batch: the run's directory afterwards
    // DOSBox: DOS's termination type (0 normal, 1 Ctrl-C, 2 critical error,
    // 3 resident), and DOS's error when it could not start the program.
    int termination = -1;
    int exec_error = 0;

    bool exited_ok() const { return started && !timed_out && signal == 0 && status == 0; }
};

// "exited with status 1", "was killed at its time limit", ... with the start
// of its standard error and output, for failure messages.
std::string describe(const run_result& r);

struct run_options {
    std::uint64_t file_size_limit = 0;          // RLIMIT_FSIZE in bytes; 0 = none
    std::vector<std::string> environment;        // NAME=VALUE entries, in place of inherited ones
    std::function<void(pid_t)> while_running;    // called in the parent after the start
    int umask_value = 022;                       // the child's umask
    // With a time limit the child leads a process group of its own, without
    // core files, and the whole group is killed at the limit and once the
    // child has ended, so nothing it started stays behind. For DOSBox, the
    // limit of the whole batch's session (two minutes when 0).
    std::chrono::milliseconds time_limit{0};     // 0 = none
    // Standard output into this file (created or truncated; a relative name
    // is the run's directory's) instead of captured: for output too large
    // to hold, as the benchmark's tools write.
    std::string output_file;
    // Descriptors the child's standard output and standard error are in
    // place of the pipes (a terminal, say); what goes there is not captured.
    int output_fd = -1;
    int error_fd = -1;
};

// Starts program with args (argv[0] = program; a name without a slash is
// looked up in PATH) in dir, with standard input from /dev/null; SIGXFSZ is
// ignored in the child, so a full "disk" shows as a short write.
run_result run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                  const run_options& options = {});

// A fresh directory for one test (mkdtemp under $TMPDIR or /tmp), removed
// with everything in it afterwards, even where the test took its rights away.
struct scratch_dir {
    fs::path path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

entries listing(const fs::path& dir);

// ---- Batches and backends ---------------------------------------------------

// The systems a program is built for, as bits: a case names those it applies to.
enum systems : unsigned { LINUX = 1, WINDOWS = 2, DOS = 4, EVERY_SYSTEM = LINUX | WINDOWS | DOS };

// What DOSBox sessions need from the host.
struct dosbox_tools {
    std::string dosbox;   // the dosbox program
    std::string runner;   // RUNNER.EXE of the DOS build (tools/dos/runner.cpp)
    std::string mkfs_fat; // dosfstools' mkfs.fat, for disk images
    std::string mcopy;    // mtools' mcopy
    std::string mmd;      // mtools' mmd, for directories on an image
};

// Where the runs of a batch happen, and the program under test there.
struct backend {
    systems runs = LINUX;
    std::string program;      // a host path: zorbek, zorbek.exe or ZORBEK.EXE
    std::string wine;         // WINDOWS: the wine program
    std::string wine_prefix;  // WINDOWS: WINEPREFIX
    dosbox_tools dos;         // DOS
};

inline backend direct(const std::string& program) { return {LINUX, program, {}, {}, {}}; }
inline backend wine(const std::string& wine_program, const std::string& prefix, const std::string& program) {
    return {WINDOWS, program, wine_program, prefix, {}};
}
inline backend dosbox(const dosbox_tools& tools, const std::string& program) {
    return {DOS, program, {}, {}, tools};
}

// One run of a batch.
struct run_case {
    std::vector<std::string> args;
    // The run's directory before it: name -> bytes; a name that ends in '/'
    // is a directory, and a name may lie in one ("D/A").
    entries files;
    // Empty: the backend's program. Relative: a file of the run's own
    // directory (a package the case brings along), made executable for
    // everyone. Absolute: a host file.
    std::string program;
    // DOSBox: 0 for a directory on drive C:, or else the size in KiB of a new
    // FAT12 disk image whose root is the run's directory (160, 180, 320, 360,
    // 720, 1200 or 1440: sizes DOSBox knows a floppy geometry for), where a
    // full disk gives real short writes. One such run at most in a batch:
    // DOSBox 0.74's FAT driver keeps one sector cache for all its disks, so a
    // second image sees the first one's FAT (a disk that the first run filled
    // is full on the second as well).
    unsigned image_kib = 0;
};

struct batch_result {
    std::vector<run_result> runs; // one per case, in order
    bool finished = false;        // every case was run
    bool timed_out = false;       // DOSBox: killed at the time limit
    std::string log;              // DOSBox: what it printed itself
    double seconds = 0;           // wall time of the whole batch (DOSBox: its session)
};

struct batch_options {
    run_options run;       // for every run (the backend adds what it needs)
    unsigned at_once = 1;  // direct and Wine: how many cases run at a time
    // Direct and Wine: called after each run while its directory still
    // exists, with the case's index, for what a listing does not show
    // (modes, times); from the thread that ran it.
    std::function<void(std::size_t, const fs::path&, run_result&)> inspect;
};

// Runs every case in a directory of its own. The directories are all made
// before the first run, so that no run starts while another thread still
// writes a program it may exec (which fails with ETXTBSY).
batch_result run_batch(const backend& where, const std::vector<run_case>& cases, const batch_options& options = {});

// One run through a direct or Wine backend in a directory the caller has
// prepared; `program` as in run_case (empty: the backend's).
run_result run_in(const backend& where, const fs::path& dir, const std::vector<std::string>& args,
                  const run_options& options = {}, const std::string& program = {});

} // namespace test

#endif
