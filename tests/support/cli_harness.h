// Runs a built program as a child in a scratch directory and captures what a
// user would see: standard output, standard error, exit status, and the files
// left behind.
#ifndef ZORBEK_TEST_CLI_HARNESS_H
#define ZORBEK_TEST_CLI_HARNESS_H

#include <cerrno>
#include <csignal>
#include <cstdint>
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
    int status = -1;     // exit status, or -1 when killed by a signal
    int signal = 0;      // the signal that ended it, if any
};

struct run_options {
    std::uint64_t file_size_limit = 0;          // RLIMIT_FSIZE in bytes; 0 = none
    std::vector<std::string> environment;        // extra NAME=VALUE entries
    std::function<void(pid_t)> while_running;    // called in the parent after the start
    int umask_value = 022;                       // the child's umask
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

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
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
    if (options.while_running)
        options.while_running(pid);
    run_result r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char chunk[4096];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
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
    int status = 0;
    waitpid(pid, &status, 0);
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
