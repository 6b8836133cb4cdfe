// peak-rss [-C DIR] [-l LOG] -- PROGRAM [ARG...]
//
// Runs PROGRAM (in DIR, with its standard output and error appended to LOG)
// and prints one line: "maxrss_kib=N status=S wall_ms=T", where N is the
// child's peak resident set size from wait4() and S its exit status (128 +
// the signal number when a signal ended it, 127 when it could not start).
//
// A child's peak RSS starts from the RSS of the process that forked it (the
// kernel counts the old image up to exec), so this helper is kept tiny and
// is linked statically: it is the parent, and its own footprint is the floor
// of every measurement.
//
// The program runs without address space randomisation (as under
// `setarch -R`): with it, the peak moves by up to about 150 KiB from one run
// to the next, since where the libraries land decides which of their pages
// the kernel's fault-around maps in. Without it, repeated runs give the same
// number to the KiB, so a difference between two inputs is the program's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* dir = nullptr;
    const char* log = nullptr;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "-C") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "-l") == 0 && i + 1 < argc)
            log = argv[++i];
        else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: peak-rss [-C DIR] [-l LOG] -- PROGRAM [ARG...]\n");
        return 2;
    }
    int log_fd = -1;
    if (log) {
        log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log_fd < 0) {
            std::fprintf(stderr, "peak-rss: %s: %s\n", log, std::strerror(errno));
            return 2;
        }
    }
    std::fflush(stdout);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "peak-rss: fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (pid == 0) {
        if (log_fd >= 0) {
            dup2(log_fd, 1);
            dup2(log_fd, 2);
        }
        if (dir && chdir(dir) != 0)
            _exit(127);
        personality(ADDR_NO_RANDOMIZE);
        execv(argv[i], argv + i);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "peak-rss: wait4: %s\n", std::strerror(errno));
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double ms = static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 +
                      static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
    std::printf("maxrss_kib=%ld status=%d wall_ms=%.1f\n", usage.ru_maxrss, code, ms);
    return 0;
}
