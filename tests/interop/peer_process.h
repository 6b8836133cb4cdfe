// Running an external peer program safely, through the child runner of the
// test support: in a scratch directory of its own, with standard input from
// /dev/null, its standard output and error captured, a limit on the size of
// any file it writes (SIGXFSZ ignored, so an oversized write fails instead of
// killing it) and a time limit after which its whole process group is killed. Some peers never stop on a damaged or
// cut-off stream, so every peer run goes through here.
#ifndef ZORBEK_INTEROP_PEER_PROCESS_H
#define ZORBEK_INTEROP_PEER_PROCESS_H

#include "files.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace interop {

using bytes = std::vector<std::uint8_t>;

// A fresh directory made with mkdtemp under $TMPDIR (or /tmp); removed with
// everything in it when the object goes away.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using test::read_file;  // throws if it can't be opened
using test::write_file;

struct run_limits {
    std::chrono::milliseconds time{20000};
    std::uint64_t file_size = 64u << 20; // bytes, for every file the peer writes
};

struct run_result {
    bool started = false;   // fork and exec worked
    bool timed_out = false; // killed at the time limit
    int exit_code = -1;     // when it exited
    int signal = 0;         // when a signal ended it
    std::string stderr_text;
    std::string stdout_text;

    bool exited_ok() const { return started && !timed_out && signal == 0 && exit_code == 0; }
    // "exit 0", "killed after the 20000 ms limit", ... with the first part of
    // its standard error, for failure messages.
    std::string describe() const;
};

// Runs argv[0] (an absolute path) with argv in directory `dir`; its standard
// output and error go to files there.
run_result run_peer(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                    const run_limits& limits);

} // namespace interop

#endif
