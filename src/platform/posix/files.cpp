// POSIX implementation of the platform layer.
#include "platform/os_file.h"
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace {

stream pool[MAX_STREAMS];

void release(stream* s) {
    s->in_use = false;
    s->fd = -1;
}

} // namespace

stream* posix::adopt(int fd) {
    for (stream& s : pool) {
        if (!s.in_use) {
            s.fd = fd;
            s.in_use = true;
            s.eof = s.error = s.writing = false;
            s.next = s.filled = 0;
            return &s;
        }
    }
    ::close(fd);
    errno = ENOMEM;
    return nullptr;
}

stream* open_input(const char* name, const char* typed) {
    char path[MAX_PATH_BYTES];
    if (!resolve_name(name, path, sizeof path, typed))
        return nullptr;
    // O_NONBLOCK: a FIFO or a device must not hold up the open; start_reading
    // restores blocking reads where the content is wanted.
    const int fd = ::openat(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (posix::status_of(fd, &st) != 0) {
        posix::close_keeping_errno(fd);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    return posix::adopt(fd);
}

bool start_reading(stream* s) {
    struct stat st;
    if (posix::status_of(s->fd, &st) != 0)
        return false;
    if (S_ISFIFO(st.st_mode)) {
        // Until a writer has come, a FIFO opened without waiting reads as
        // empty; poll waits for its data or for its writer to leave.
        pollfd p{s->fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0)
            if (errno != EINTR || posix::interrupt_seen)
                return false;
    }
    const int flags = ::fcntl(s->fd, F_GETFL);
    return flags >= 0 && ((flags & O_NONBLOCK) == 0 || ::fcntl(s->fd, F_SETFL, flags & ~O_NONBLOCK) == 0);
}

bool permissions(const stream* s, unsigned* mode) {
    struct stat st;
    if (posix::status_of(s->fd, &st) != 0)
        return false;
    *mode = static_cast<unsigned>(st.st_mode & 07777);
    return true;
}

bool set_permissions(const stream* s, unsigned mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(s->fd, static_cast<mode_t>(mode & 0777) & ~mask) == 0;
}

bool file_size(const stream* s, std::uint64_t* size) {
    struct stat st;
    if (posix::status_of(s->fd, &st) != 0)
        return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool version_of(const stream* s, file_version* version) {
    struct stat st;
    if (posix::status_of(s->fd, &st) != 0)
        return false;
    *version = file_version{};
    if (!S_ISREG(st.st_mode))
        return true;
    version->regular = true;
    version->size = static_cast<std::uint64_t>(st.st_size);
    version->modified_seconds = st.st_mtim.tv_sec;
    version->modified_nanoseconds = st.st_mtim.tv_nsec;
    version->changed_seconds = st.st_ctim.tv_sec;
    version->changed_nanoseconds = st.st_ctim.tv_nsec;
    return true;
}

namespace os {

bool read_some(stream* s, void* buffer, std::size_t count, std::size_t* got) {
    for (;;) {
        const ssize_t n = ::read(s->fd, buffer, count);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR || posix::interrupt_seen)
            return false;
    }
}

std::size_t write_some(stream* s, const void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(s->fd, buffer, count);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n == 0) {
            errno = ENOSPC; // nothing stored and no reason given
            return 0;
        }
        if (errno != EINTR || posix::interrupt_seen)
            return 0;
    }
}

bool seek_to(stream* s, std::uint64_t offset) {
    return ::lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool close_file(stream* s) {
    const bool ok = ::close(s->fd) == 0;
    const int e = errno;
    release(s);
    errno = e;
    return ok;
}

} // namespace os

void close_all_streams() {
    for (stream& s : pool)
        if (s.in_use)
            close(&s);
}


unsigned online_cpus() {
    // Under taskset or a container's CPU set, the cores that may be used.
    // (The system call: the C library's wrapper and CPU_COUNT are two more
    // imports.)
    unsigned long allowed[16] = {};
    unsigned count = 0;
    if (::syscall(SYS_sched_getaffinity, 0, sizeof allowed, allowed) > 0)
        for (unsigned long cores : allowed)
            for (; cores != 0; cores &= cores - 1)
                ++count;
    if (count >= 1)
        return count;
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n >= 1 ? static_cast<unsigned>(n) : 1u;
}

namespace {

struct job_call {
    job_fn job;
    void* context;
    unsigned index;
};

constexpr std::size_t JOB_STACK_SIZE = 256 * 1024;

void* run_job_call(void* arg) {
    const auto& call = *static_cast<const job_call*>(arg);
    call.job(call.context, call.index);
    return nullptr;
}

} // namespace

void run_jobs(unsigned count, job_fn job, void* context) {
    pthread_t threads[MAX_THREADS];
    job_call calls[MAX_THREADS];
    bool started[MAX_THREADS] = {};
    // A job needs a few KiB of stack. The default of 8 MiB would make the C
    // library unmap stacks when the threads end (its cache keeps 40 MiB), an
    // unmapping it cannot fail from without aborting.
    pthread_attr_t small_stack;
    const bool sized = ::pthread_attr_init(&small_stack) == 0 &&
                       ::pthread_attr_setstacksize(&small_stack, JOB_STACK_SIZE) == 0;
    const unsigned spread = count < MAX_THREADS ? count : MAX_THREADS;
    for (unsigned i = 1; i < spread; ++i) {
        calls[i] = {job, context, i};
        started[i] = ::pthread_create(&threads[i], sized ? &small_stack : nullptr, run_job_call, &calls[i]) == 0;
    }
    job(context, 0);
    for (unsigned i = 1; i < count; ++i)
        if (i >= spread || !started[i])
            job(context, i);
    for (unsigned i = 1; i < spread; ++i)
        if (started[i])
            ::pthread_join(threads[i], nullptr);
}

namespace {

// The lock: 0 free, 1 held, 2 held and maybe waited for. Each signal is a
// count of wakes that a waiter sleeps on until it changes. The kernel puts a
// waiter to sleep only while the word still holds the value it saw, so no
// wake is lost between a look and a sleep, and a wait that returns early (a
// signal, a changed word) is one of the wake-ups for no reason that the
// callers allow. A wake that the system failed to deliver (it never does,
// but a fault injected into the call can make it) costs one backstop's
// sleep, not the run.
std::atomic<int> jobs_lock_word{0};
std::atomic<int> jobs_signal_words[2];
constexpr struct timespec WAKE_BACKSTOP = {0, 50000000};

void futex_wait(std::atomic<int>* word, int seen) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, seen, &WAKE_BACKSTOP, nullptr, 0);
}

void futex_wake(std::atomic<int>* word, int count) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace

void jobs_lock(void*) {
    int seen = 0;
    if (jobs_lock_word.compare_exchange_strong(seen, 1, std::memory_order_acquire))
        return;
    if (seen != 2)
        seen = jobs_lock_word.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        futex_wait(&jobs_lock_word, 2);
        seen = jobs_lock_word.exchange(2, std::memory_order_acquire);
    }
}

void jobs_unlock(void*) {
    if (jobs_lock_word.fetch_sub(1, std::memory_order_release) != 1) {
        jobs_lock_word.store(0, std::memory_order_release);
        futex_wake(&jobs_lock_word, 1);
    }
}

void jobs_wait(void*, unsigned signal) {
    std::atomic<int>* word = &jobs_signal_words[signal & 1u];
    const int seen = word->load(std::memory_order_relaxed);
    jobs_unlock(nullptr);
    futex_wait(word, seen);
    jobs_lock(nullptr);
}

void jobs_wake(void*, unsigned signal, bool all) {
    std::atomic<int>* word = &jobs_signal_words[signal & 1u];
    word->fetch_add(1, std::memory_order_relaxed);
    futex_wake(word, all ? 0x7FFFFFFF : 1);
}

} // namespace platform
