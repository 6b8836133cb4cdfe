// POSIX: the terminal on standard error, for the status line.
#include "platform/console.h"

#include <cerrno>
#include <ctime>

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// Both through syscall(), which the program imports anyway: the C library's
// wrappers would be two more imports in every package.

unsigned status_columns() {
    // Fails (ENOTTY) for anything but a terminal: the one question answers both.
    struct winsize size {};
    if (::syscall(SYS_ioctl, STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col != 0 ? size.ws_col : 80;
}

std::uint64_t clock_ms() {
    struct timespec now {};
    ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void write_status(const char* bytes, std::size_t length, std::size_t) {
    // One write: a terminal takes a short line whole, and a line lost to a
    // signal is only a courtesy lost. The run's own system error line must
    // keep its errno.
    const int e = errno;
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, bytes, length);
    errno = e;
}

} // namespace platform
