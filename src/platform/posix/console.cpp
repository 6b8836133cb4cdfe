// The console and the signals on POSIX: standard output's buffering, the
// handlers that turn every signal that ends a run from outside into an
// interrupt, the system error line, the environment, and the terminal on
// standard error for the status line.
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace posix {
volatile std::sig_atomic_t interrupt_seen = 0;
} // namespace posix

namespace {

char stdout_buffer[4096];

extern "C" void on_interrupt(int) { posix::interrupt_seen = 1; }

} // namespace

bool init_process() {
    std::setvbuf(stdout, stdout_buffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF,
                 sizeof stdout_buffer);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns at once
    bool ok = true;
    // Every signal whose default ends the process from outside interrupts
    // the run, so that it deletes what it created: those of a terminal, a
    // kill, a timer, a limit, the user's own and the real-time ones. Not one
    // that was ignored when the run started (nohup's SIGHUP), and not those
    // of a fault of the program itself (SIGSEGV, SIGABRT and the like),
    // which debuggers and sanitizers must still see.
    constexpr std::uint32_t interrupts =
        1u << SIGHUP | 1u << SIGINT | 1u << SIGQUIT | 1u << SIGTERM | 1u << SIGALRM | 1u << SIGVTALRM |
        1u << SIGPROF | 1u << SIGUSR1 | 1u << SIGUSR2 | 1u << SIGXCPU | 1u << SIGIO | 1u << SIGPWR |
        1u << SIGSTKFLT;
    // The real-time signals are those from 32 on; the C library refuses the
    // few of them that it keeps for itself (EINVAL), and they stay its own.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction was;
        if (sig < 32 && (interrupts >> sig & 1) == 0)
            continue;
        if (::sigaction(sig, nullptr, &was) != 0)
            ok = ok && errno == EINVAL;
        else if (was.sa_handler != SIG_IGN)
            ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    }
    // A write past a file-size limit then fails like one on a full disk and is
    // reported, and OUTFILE deleted, instead of the signal killing the run
    // halfway and leaving a partial OUTFILE behind. Likewise a console line
    // that can't be delivered (a closed pipe) just fails, and the run goes on
    // to its proper end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGXFSZ, SIGPIPE})
        ok = ::sigaction(sig, &ignore, nullptr) == 0 && ok;
    return ok;
}

void print_system_error(const char* prefix) {
    const int e = errno;
    const char* text = ::strerrordesc_np(e);
    if (text == nullptr)
        text = "Unknown error";
    // Gathered, not formatted into a buffer: a prefix of any length (a long
    // program path) keeps its text and its line end.
    char colon[] = ": ";
    char line_end[] = "\n";
    struct iovec parts[4];
    int count = 0;
    if (prefix != nullptr && prefix[0] != '\0') {
        parts[count++] = {const_cast<char*>(prefix), std::strlen(prefix)};
        parts[count++] = {colon, 2};
    }
    parts[count++] = {const_cast<char*>(text), std::strlen(text)};
    parts[count++] = {line_end, 1};
    struct iovec* next = parts;
    while (count > 0) {
        const ssize_t w = ::writev(STDERR_FILENO, next, count);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        // A partial write: skip what went out and send the rest.
        auto done = static_cast<std::size_t>(w);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    errno = e;
}

bool interrupted() { return posix::interrupt_seen != 0; }

const char* environment(const char* name) { return std::getenv(name); }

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
