// Runs a program as a child in a scratch directory and captures what a user
// would see: standard output, standard error, exit status, and the files left
// behind. The one child runner of the test support: the command-line and
// fault tests run the built zorbek through it, the interop tests the peer
// programs (with a time limit: some never stop on a damaged stream), and the
// benchmark its measuring parent.
#ifndef ZORBEK_TEST_CLI_HARNESS_H
#define ZORBEK_TEST_CLI_HARNESS_H

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace fs = std::filesystem;

struct run_result {
    std::string out;
    std::string err;
    int status = -1;        // exit status, or -1 when killed by a signal
    int signal = 0;         // the signal that ended it, if any
    bool started = false;   // the fork worked (an exec that fails exits with 127)
    bool timed_out = false; // killed at the time limit
};

struct run_options {
    std::uint64_t file_size_limit = 0;          // RLIMIT_FSIZE in bytes; 0 = none
    std::vector<std::string> environment;        // extra NAME=VALUE entries
    std::function<void(pid_t)> while_running;    // called in the parent after the start
    int umask_value = 022;                       // the child's umask
    // With a time limit the child leads a process group of its own, without
    // core files, and the whole group is killed at the limit and once the
    // child has ended, so nothing it started stays behind.
    std::chrono::milliseconds time_limit{0};     // 0 = none
    // Descriptors the child's standard output and standard error are in
    // place of the pipes (a terminal, say); what goes there is not captured.
    int output_fd = -1;
    int error_fd = -1;
};

// Starts program with args (argv[0] = program) in dir; SIGXFSZ is ignored in
// the child, so a full "disk" shows as a short write.
inline run_result run_in(const fs::path& dir, const std::string& program,
                         const std::vector<std::string>& args, const run_options& options = {}) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        std::abort();
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e)
        env_strings.emplace_back(*e);
    for (const std::string& e : options.environment)
        env_strings.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const bool limited = options.time_limit.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (limited) {
            setpgid(0, 0);
            rlimit core{0, 0};
            setrlimit(RLIMIT_CORE, &core);
        }
        dup2(options.output_fd >= 0 ? options.output_fd : out_pipe[1], 1);
        dup2(options.error_fd >= 0 ? options.error_fd : err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        signal(SIGXFSZ, SIG_IGN);
        umask(static_cast<mode_t>(options.umask_value));
        if (options.file_size_limit != 0) {
            rlimit limit{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    run_result r;
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return r;
    }
    r.started = true;
    if (limited)
        setpgid(pid, pid); // also done in the child: whichever runs first
    if (options.while_running)
        options.while_running(pid);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char chunk[4096];
    while (open_count > 0) {
        int wait_ms = -1;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(-pid, SIGKILL);
                r.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        const int ready = poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? r.out : r.err).append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (limited)
        kill(-pid, SIGKILL); // whatever it left running in its group
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

// A fresh directory for one test, removed afterwards.
struct scratch_dir {
    fs::path path;
    scratch_dir() {
        std::string pattern = (fs::temp_directory_path() / "zorbek-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
    }
    ~scratch_dir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    fs::path operator/(const std::string& name) const { return path / name; }
};

// Every entry of a directory (not recursive), with a short description of
// what it is: the file's bytes for regular files, "<dir>" or "-> target".
inline std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            out[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            out[name] = "<dir>";
        else {
            const auto bytes = read_file(entry.path());
            out[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return out;
}

} // namespace test

#endif
