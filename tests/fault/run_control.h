// Acting on a run while it works: waiting until its files show it has reached
// a phase, and holding it still there with SIGSTOP so the test can act at a
// known point however fast or slow the machine is.
#ifndef ZORBEK_TEST_FAULT_RUN_CONTROL_H
#define ZORBEK_TEST_FAULT_RUN_CONTROL_H

#include "cli_harness.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <thread>

#include <sys/wait.h>

namespace fault {

// The size of a file, or -1 when there is none.
inline std::int64_t size_of(const test::fs::path& p) {
    std::error_code ec;
    const auto size = test::fs::file_size(p, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// Polls until the condition holds or the child has exited; false then.
inline bool wait_for(pid_t pid, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return false; // it has finished (WNOWAIT leaves it for the harness)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}

// Waits for `reached`, stops the child, and checks `still_within` while it is
// stopped. True when the child is stopped within the phase; otherwise it is
// let go (still running or finished) and false is returned.
inline bool stop_within(pid_t pid, const std::function<bool()>& reached,
                        const std::function<bool()>& still_within) {
    if (!wait_for(pid, reached))
        return false;
    kill(pid, SIGSTOP);
    // Wait until it has stopped (or has finished meanwhile, which the harness
    // will collect).
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED)
        return false;
    if (still_within())
        return true;
    kill(pid, SIGCONT);
    return false;
}

} // namespace fault

#endif
