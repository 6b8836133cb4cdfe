/*
 * Runs a program through the test support's child runner and turns the outcome into a run_result.
 * run_peer copies the limits into the runner's options and clips the captured output, and describe
 * words the result for failure messages. A scratch_dir used as the working directory must outlive
 * both the run and the reading of its files.
 */
#include "peer_process.h"

#include "cli_harness.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace interop {

scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/zorbek-interop-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    path_ = buffer.data();
}

scratch_dir::~scratch_dir() {
    // With an error_code, a failed removal doesn't throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string clipped(const std::string& text, std::size_t max) {
    return text.size() > max ? text.substr(0, max) + "..." : text;
}

} // namespace

run_result run_peer(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                    const run_limits& limits) {
    run_result result;
    // Leaves started false, so describe reports a failed start, and argv[0] is never read from an
    // empty vector.
    if (argv.empty())
        return result;
    test::run_options options;
    options.file_size_limit = limits.file_size;
    options.time_limit = limits.time;
    const test::run_result run =
        test::run_in(dir, argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), options);
    result.started = run.started;
    result.timed_out = run.timed_out;
    result.exit_code = run.status;
    result.signal = run.signal;
    result.stdout_text = clipped(run.out, 2000);
    result.stderr_text = clipped(run.err, 2000);
    return result;
}

std::string run_result::describe() const {
    std::ostringstream text;
    // The time limit is tested before the signal, so a run killed at its limit is reported as
    // that.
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

} // namespace interop
