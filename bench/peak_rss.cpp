// peak-rss [-C DIR] [-l LOG] [-w] [-1] -- PROGRAM [ARG...]
//
// Runs PROGRAM (in DIR, with its standard output and error appended to LOG)
// and prints one line: "maxrss_kib=N status=S wall_ms=T", where N is the
// child's peak resident set size from wait4() and S its exit status (128 +
// the signal number when a signal ended it, 127 when it could not start).
// PROGRAM is a path (it is not looked up in PATH).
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
//
// -w first reads into the page cache the parts of PROGRAM that it maps, its
// ELF interpreter and the libraries that the interpreter's --list names.
// Fault-around maps only pages that are cached, so a machine that evicts
// cold page cache (as a proactive reclaimer does) would otherwise lower the
// peak by a varying 100 KiB or so.
//
// -1 runs PROGRAM on one CPU (the one this helper runs on): the kernel keeps
// a process's page counts per CPU and folds them into the total 32 pages at a
// time, so the peak it records for a process that moves between CPUs is off
// by a varying 128 KiB (identical runs gave 1,244 or 1,372 KiB). On one CPU
// the same run gives the same peak. For a program of one thread only.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <string>
#include <vector>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the first `limit` bytes of a file (all of it when limit is 0).
void read_through(const char* path, off_t limit) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    static char buffer[1 << 16];
    off_t done = 0;
    for (ssize_t n; (limit == 0 || done < limit) && (n = read(fd, buffer, sizeof buffer)) > 0;)
        done += n;
    close(fd);
}

// The end of the last PT_LOAD segment in the file and the PT_INTERP path.
bool elf_layout(const char* path, off_t& mapped_end, std::string& interpreter) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    Elf64_Ehdr header{};
    bool ok = pread(fd, &header, sizeof header, 0) == sizeof header && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
              header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr);
    mapped_end = 0;
    for (unsigned i = 0; ok && i < header.e_phnum; ++i) {
        Elf64_Phdr ph{};
        if (pread(fd, &ph, sizeof ph, static_cast<off_t>(header.e_phoff + i * sizeof ph)) != sizeof ph) {
            ok = false;
            break;
        }
        if (ph.p_type == PT_LOAD && static_cast<off_t>(ph.p_offset + ph.p_filesz) > mapped_end)
            mapped_end = static_cast<off_t>(ph.p_offset + ph.p_filesz);
        if (ph.p_type == PT_INTERP && ph.p_filesz > 1 && ph.p_filesz < 4096) {
            std::string text(ph.p_filesz, '\0');
            if (pread(fd, text.data(), ph.p_filesz, static_cast<off_t>(ph.p_offset)) == static_cast<ssize_t>(ph.p_filesz))
                interpreter = text.c_str();
        }
    }
    close(fd);
    return ok;
}

// The libraries that `interpreter --list program` names (it never runs the program).
std::vector<std::string> libraries(const std::string& interpreter, const char* program) {
    std::vector<std::string> out;
    int fds[2];
    if (pipe(fds) != 0)
        return out;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(interpreter.c_str(), interpreter.c_str(), "--list", program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    for (std::size_t at = 0; (at = text.find("=> /", at)) != std::string::npos;) {
        const std::size_t start = at + 3, end = text.find(" (", start);
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(start, end - start));
        at = end;
    }
    return out;
}

void warm_page_cache(const char* program) {
    off_t mapped_end = 0;
    std::string interpreter;
    if (!elf_layout(program, mapped_end, interpreter))
        return;
    read_through(program, mapped_end + 65536);
    if (interpreter.empty())
        return;
    read_through(interpreter.c_str(), 0);
    read_through("/etc/ld.so.cache", 0); // the interpreter maps it while it loads
    for (const std::string& library : libraries(interpreter, program))
        read_through(library.c_str(), 0);
}

} // namespace

int main(int argc, char** argv) {
    const char* dir = nullptr;
    const char* log = nullptr;
    bool warm = false, one_cpu = false;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "-C") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "-l") == 0 && i + 1 < argc)
            log = argv[++i];
        else if (std::strcmp(argv[i], "-w") == 0)
            warm = true;
        else if (std::strcmp(argv[i], "-1") == 0)
            one_cpu = true;
        else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: peak-rss [-C DIR] [-l LOG] [-w] [-1] -- PROGRAM [ARG...]\n");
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
    if (warm) {
        // The program's path is relative to DIR.
        std::string program = argv[i];
        if (dir && program[0] != '/')
            program = std::string(dir) + "/" + program;
        warm_page_cache(program.c_str());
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
        if (one_cpu) {
            const int cpu = sched_getcpu();
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu < 0 ? 0u : static_cast<unsigned>(cpu), &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0)
                _exit(127);
        }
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
