// A preloaded library that injects faults into one run of the program, chosen
// by environment variables. Every count starts when main starts, so what the
// C runtime and the C++ library do before main is never counted or failed.
//
//   ZORBEK_FAULT_ALLOC=N    the Nth malloc, calloc or realloc returns null (ENOMEM)
//   ZORBEK_FAULT_ALLOC_ABOVE=B
//                           every one of more than B bytes does
//   ZORBEK_FAULT_READ=N     the Nth read() fails with EIO and reads nothing
//   ZORBEK_FAULT_SIGNAL=N:S signal S is raised just before the Nth read() or write()
//   ZORBEK_FAULT_THREAD=N   the Nth pthread_create fails with EAGAIN and starts nothing;
//                           N+ fails it and every later one
//   ZORBEK_FAULT_THREAD_SIGNAL=N:S
//                           signal S is raised on the Nth thread started, as it begins
//   ZORBEK_FAULT_REPORT=F   at exit, "allocations reads writes threads" of the run go to
//                           file F, on a second line the numbers of the allocations
//                           made within pthread_create (its own, not the program's),
//                           and on a third the size of each allocation
//   ZORBEK_FAULT_CHANGE=N:HOW:F
//                           just after the Nth read() of file F, the file changes as if
//                           another program wrote it: HOW "append" adds a byte at its
//                           end, "overwrite" flips its first byte in place
//
// N counts from 1; 0 or unset injects nothing. Only the one call fails (but
// for the size limit and N+): the program must end at the first failure, so
// nothing later should matter; and a refused thread start must cost nothing
// but speed, however many there are.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtld_fini)(), void* stack_end);
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

using main_fn = int (*)(int, char**, char**);
using start_fn = int (*)(main_fn, int, char**, void (*)(), void (*)(), void (*)(), void*);

bool counting = false; // set when main starts
// Atomic, so that the counts stay exact when several threads allocate, read
// or write at once.
std::atomic<unsigned long> allocations{0};
std::atomic<unsigned long> reads{0};
std::atomic<unsigned long> writes{0};
std::atomic<unsigned long> io_calls{0}; // reads and writes

unsigned long fail_allocation = 0;
unsigned long fail_above = 0;
unsigned long fail_read = 0;
unsigned long signal_at = 0;
int signal_number = 0;
const char* report_path = nullptr;

std::atomic<unsigned long> threads{0}; // pthread_create calls
unsigned long fail_thread = 0;
bool fail_later_threads = false;
unsigned long thread_signal_at = 0;
int thread_signal_number = 0;
// Allocations made by the C library while it starts a thread: their numbers,
// for the report. Only the main thread starts threads.
bool starting_thread = false;
constexpr int MAX_LISTED = 256;
unsigned long thread_allocations[MAX_LISTED];
int thread_allocations_listed = 0;
std::size_t allocation_sizes[MAX_LISTED];

unsigned long change_at = 0;
bool change_appends = false;
const char* change_path = nullptr;
unsigned long change_reads = 0;

main_fn real_main = nullptr;

using thread_fn = void* (*)(void*);
using create_fn = int (*)(pthread_t*, const pthread_attr_t*, thread_fn, void*);
// Looked up before main, so that no lookup is counted among the allocations.
create_fn real_create = nullptr;

unsigned long number(const char* name) {
    const char* text = std::getenv(name);
    return text == nullptr ? 0 : std::strtoul(text, nullptr, 10);
}

bool allocation_fails(std::size_t size) {
    if (!counting)
        return false;
    const unsigned long n = ++allocations;
    if (n <= MAX_LISTED)
        allocation_sizes[n - 1] = size;
    if (starting_thread && thread_allocations_listed < MAX_LISTED)
        thread_allocations[thread_allocations_listed++] = n;
    if (n != fail_allocation && (fail_above == 0 || size <= fail_above))
        return false;
    errno = ENOMEM;
    return true;
}

// Counts one read() or write() and returns its number among its kind (0 when
// not counting); raises the signal when its turn has come.
unsigned long count_io(std::atomic<unsigned long>& counter) {
    if (!counting)
        return 0;
    const unsigned long n = ++counter;
    if (++io_calls == signal_at && signal_number != 0)
        std::raise(signal_number);
    return n;
}

bool same_file(int fd, const char* path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Changes the file the way a second writer would, through a descriptor of its own.
void change_file() {
    const int fd = ::open(change_path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    if (change_appends) {
        const unsigned char extra = '+';
        struct stat st;
        if (::fstat(fd, &st) == 0)
            (void)!::pwrite(fd, &extra, 1, st.st_size);
    } else {
        unsigned char first = 0;
        if (::pread(fd, &first, 1, 0) == 1) {
            first = static_cast<unsigned char>(~first);
            (void)!::pwrite(fd, &first, 1, 0);
        }
    }
    ::close(fd);
}

// Counts a read of the file to change; changes it when its turn has come.
void after_read(int fd) {
    if (!counting || change_path == nullptr || change_reads >= change_at)
        return;
    const int saved = errno; // the program looks at the read's own errno
    if (same_file(fd, change_path) && ++change_reads == change_at)
        change_file();
    errno = saved;
}

int counted_main(int argc, char** argv, char** envp) {
    counting = true;
    return real_main(argc, argv, envp);
}

// "N:S" into N and S.
void number_and_signal(const char* name, unsigned long& at, int& sig) {
    const char* text = std::getenv(name);
    if (text == nullptr)
        return;
    char* colon = nullptr;
    at = std::strtoul(text, &colon, 10);
    if (colon != nullptr && *colon == ':')
        sig = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
}

__attribute__((constructor)) void read_settings() {
    fail_allocation = number("ZORBEK_FAULT_ALLOC");
    fail_above = number("ZORBEK_FAULT_ALLOC_ABOVE");
    fail_thread = number("ZORBEK_FAULT_THREAD");
    if (const char* text = std::getenv("ZORBEK_FAULT_THREAD"))
        fail_later_threads = std::strchr(text, '+') != nullptr;
    number_and_signal("ZORBEK_FAULT_THREAD_SIGNAL", thread_signal_at, thread_signal_number);
    real_create = reinterpret_cast<create_fn>(::dlsym(RTLD_NEXT, "pthread_create"));
    fail_read = number("ZORBEK_FAULT_READ");
    number_and_signal("ZORBEK_FAULT_SIGNAL", signal_at, signal_number);
    report_path = std::getenv("ZORBEK_FAULT_REPORT");
    if (const char* text = std::getenv("ZORBEK_FAULT_CHANGE")) {
        char* rest = nullptr;
        change_at = std::strtoul(text, &rest, 10);
        if (rest != nullptr && *rest == ':') {
            change_appends = std::strncmp(rest + 1, "append:", 7) == 0;
            const char* colon = std::strchr(rest + 1, ':');
            if (colon != nullptr)
                change_path = colon + 1;
        }
    }
}

__attribute__((destructor)) void write_report() {
    counting = false;
    if (report_path == nullptr)
        return;
    char line[96 + 2 * MAX_LISTED * 21];
    int n = std::snprintf(line, sizeof line, "%lu %lu %lu %lu\n", allocations.load(), reads.load(), writes.load(),
                          threads.load());
    for (int i = 0; i < thread_allocations_listed && n > 0; ++i)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %lu", thread_allocations[i]);
    if (n > 0)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\n");
    for (unsigned long i = 0; i < allocations.load() && i < MAX_LISTED && n > 0; ++i)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %zu", allocation_sizes[i]);
    if (n > 0)
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\n");
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, report_path,
                                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0 || n <= 0)
        return;
    ::syscall(SYS_write, fd, line, static_cast<std::size_t>(n));
    ::syscall(SYS_close, fd);
}

// What a started thread runs first when it is to take the signal.
struct signalled_start {
    thread_fn start;
    void* arg;
};
signalled_start signalled;

void* signal_then_start(void*) {
    std::raise(thread_signal_number);
    return signalled.start(signalled.arg);
}

} // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, thread_fn start, void* arg) {
    if (real_create == nullptr) // called before the settings were read
        real_create = reinterpret_cast<create_fn>(::dlsym(RTLD_NEXT, "pthread_create"));
    create_fn real = real_create;
    if (!counting)
        return real(thread, attr, start, arg);
    const unsigned long n = ++threads;
    if (n == fail_thread || (fail_later_threads && fail_thread != 0 && n > fail_thread))
        return EAGAIN;
    if (thread_signal_number != 0 && n == thread_signal_at) {
        signalled = {start, arg};
        start = signal_then_start;
        arg = nullptr;
    }
    starting_thread = true;
    const int result = real(thread, attr, start, arg);
    starting_thread = false;
    return result;
}

// The program's entry goes through here, so counting can begin with main.
int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
    real_main = main;
    const auto real = reinterpret_cast<start_fn>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    return real(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

void* malloc(std::size_t size) { return allocation_fails(size) ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
    return allocation_fails(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    return allocation_fails(size) ? nullptr : __libc_realloc(block, size);
}

ssize_t read(int fd, void* buffer, std::size_t count) {
    if (count_io(reads) == fail_read && fail_read != 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = ::syscall(SYS_read, fd, buffer, count);
    after_read(fd);
    return n;
}

ssize_t write(int fd, const void* buffer, std::size_t count) {
    count_io(writes);
    return ::syscall(SYS_write, fd, buffer, count);
}

} // extern "C"
