#include "peer_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace interop {

scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/zorbek-interop-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    path_ = buffer.data();
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, const bytes& data) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

bytes read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + file.string());
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::string read_text(const std::filesystem::path& file, std::size_t max) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (!in)
        return text;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.size() > max)
        text = text.substr(0, max) + "...";
    return text;
}

[[noreturn]] void child(char* const* argv, const char* dir, const char* out_file,
                        const char* err_file, rlim_t file_size) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_DFL);
    struct rlimit fsize = {file_size, file_size};
    struct rlimit core = {0, 0};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0 || setrlimit(RLIMIT_CORE, &core) != 0)
        _exit(126);
    if (chdir(dir) != 0)
        _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    execv(argv[0], argv);
    _exit(127);
}

} // namespace

run_result run_peer(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                    const run_limits& limits) {
    run_result result;
    if (argv.empty())
        return result;
    // Everything the child needs is prepared before fork.
    std::vector<std::string> args = argv;
    std::vector<char*> c_args;
    for (std::string& a : args)
        c_args.push_back(a.data());
    c_args.push_back(nullptr);
    const std::string dir_text = dir.string();
    const std::string out_file = (dir / "peer.stdout").string();
    const std::string err_file = (dir / "peer.stderr").string();

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0)
        child(c_args.data(), dir_text.c_str(), out_file.c_str(), err_file.c_str(),
              static_cast<rlim_t>(limits.file_size));
    setpgid(pid, pid); // also done in the child: whichever runs first

    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.timed_out = true;
            break;
        }
        const struct timespec pause = {0, 1000000}; // 1 ms
        nanosleep(&pause, nullptr);
    }
    // Anything the peer left running in its group goes too.
    kill(-pid, SIGKILL);

    result.started = true;
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.stdout_text = read_text(out_file, 2000);
    result.stderr_text = read_text(err_file, 2000);
    return result;
}

std::string run_result::describe() const {
    std::ostringstream text;
    if (!started)
        text << "could not be started";
    else if (timed_out)
        text << "was killed at its time limit";
    else if (signal != 0)
        text << "was ended by signal " << signal << " (" << strsignal(signal) << ")";
    else
        text << "exited with status " << exit_code;
    if (started && !timed_out && signal == 0 && (exit_code == 126 || exit_code == 127))
        text << " (126/127: the child's setup or exec may have failed)";
    if (!stderr_text.empty())
        text << "; stderr: " << stderr_text;
    if (!stdout_text.empty())
        text << "; stdout: " << stdout_text;
    return text.str();
}

std::string first_difference(const bytes& expected, const bytes& actual) {
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    std::ostringstream text;
    if (i == expected.size() && i == actual.size())
        return "";
    text << "expected " << expected.size() << " bytes, got " << actual.size() << "; ";
    if (i < expected.size() && i < actual.size())
        text << "first difference at offset " << i << " (expected 0x" << std::hex
             << unsigned{expected[i]} << ", got 0x" << unsigned{actual[i]} << ")";
    else
        text << "identical for the first " << i << " bytes";
    return text.str();
}

std::string hex_prefix(const bytes& data, std::size_t max) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < data.size() && i < max; ++i) {
        if (i != 0)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    if (data.size() > max)
        text += " ...";
    return text;
}

} // namespace interop
