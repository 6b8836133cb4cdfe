// Jobs on POSIX: the processors the process may use, threads for jobs, and
// the lock and signals through which jobs wait for one another.
#include "platform/os.h"
#include "platform/platform.h"

#include <atomic>
#include <cstddef>
#include <ctime>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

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

// A job needs a few KiB of stack. The default of 8 MiB would make the C
// library unmap stacks when the threads end (its cache keeps 40 MiB), an
// unmapping it cannot fail from without aborting.
constexpr std::size_t JOB_STACK_SIZE = 256 * 1024;

void* run_job_call(void* arg) {
    const auto& call = *static_cast<const os::job_call*>(arg);
    call.job(call.context, call.index);
    return nullptr;
}

} // namespace

static_assert(sizeof(pthread_t) <= sizeof(os::thread), "a thread's name fits os::thread");

bool os::start_thread(job_call* call, thread* started) {
    pthread_attr_t small_stack;
    const bool sized = ::pthread_attr_init(&small_stack) == 0 &&
                       ::pthread_attr_setstacksize(&small_stack, JOB_STACK_SIZE) == 0;
    pthread_t id;
    if (::pthread_create(&id, sized ? &small_stack : nullptr, run_job_call, call) != 0)
        return false;
    *started = static_cast<thread>(id);
    return true;
}

void os::join_thread(thread t) { ::pthread_join(static_cast<pthread_t>(t), nullptr); }

namespace {

// Written here on futexes, not taken from the C library, for size: its
// mutex and condition variables would be five more imports in a program that
// every package carries, each some 90 bytes of dynamic symbol, string,
// relocation and PLT entries, more than this code takes.
//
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
