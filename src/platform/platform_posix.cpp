// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {
namespace {

stream pool[MAX_STREAMS];

volatile std::sig_atomic_t interrupt_seen = 0;

// TEMPFILE as this run created it: its resolved name, its identity, and the
// descriptor that holds the lock until the file is deleted.
char temp_name[MAX_PATH_BYTES];
file_id temp_id;
int temp_lock_fd = -1;

char stdout_buffer[4096];

file_id identity(const struct stat& st) {
    return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

bool same_file(const file_id& a, const file_id& b) {
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

bool fd_identity(int fd, file_id* id) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    *id = identity(st);
    return true;
}

// Identity of the directory entry itself (a symbolic link is not followed).
file_id name_identity(const char* name) {
    struct stat st;
    if (::lstat(name, &st) != 0)
        return file_id{};
    return identity(st);
}

// Wraps an open descriptor in a pool stream, or closes it when the pool is full.
stream* adopt(int fd) {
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

void release(stream* s) {
    s->in_use = false;
    s->fd = -1;
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// Finds the entry of directory `dir` that `component` (length bytes) names:
// an exact match, else the lowest inexact one in byte order. Writes it over
// the component. Nothing is changed when the directory can't be read or has no
// such entry: the later open then fails with the system's own reason.
void match_component(const char* dir, char* component, std::size_t length) {
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) static char entries[8192];
    char best[256];
    bool have_best = false;
    bool exact = false;
    for (;;) {
        const ssize_t got = ::getdents64(fd, entries, sizeof entries);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got && !exact;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strlen(name) != length || !equal_folded(name, component, length))
                continue;
            if (std::memcmp(name, component, length) == 0) {
                exact = true;
            } else if (!have_best || std::memcmp(name, best, length) < 0) {
                std::memcpy(best, name, length);
                have_best = true;
            }
        }
        if (exact)
            break;
    }
    ::close(fd);
    if (!exact && have_best)
        std::memcpy(component, best, length);
}

// Writes count bytes straight to the descriptor; a failure sets the error flag.
bool write_all(stream* s, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(s->fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR && !interrupt_seen)
                continue;
            s->error = true;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool flush_buffer(stream* s) {
    if (!write_all(s, s->buffer, s->filled))
        return false;
    s->filled = 0;
    return true;
}

extern "C" void on_interrupt(int) { interrupt_seen = 1; }

} // namespace

bool resolve_name(const char* name, char* resolved, std::size_t resolved_size) {
    const std::size_t length = std::strlen(name);
    if (length + 1 > resolved_size)
        return false;
    std::memcpy(resolved, name, length + 1);
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && resolved[end] != '/')
            ++end;
        const std::size_t part = end - start;
        const bool special = part == 0 || (part == 1 && resolved[start] == '.') ||
                             (part == 2 && resolved[start] == '.' && resolved[start + 1] == '.');
        if (!special) {
            // The directory holding this component: what has been resolved so far.
            char dir[MAX_PATH_BYTES];
            if (start == 0) {
                std::strcpy(dir, ".");
            } else if (start == 1) {
                std::strcpy(dir, "/");
            } else {
                std::memcpy(dir, resolved, start - 1);
                dir[start - 1] = '\0';
            }
            match_component(dir, resolved + start, part);
        }
        start = end + 1;
    }
    return true;
}

stream* open_own_executable() {
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : adopt(fd);
}

stream* open_input(const char* name) {
    char path[MAX_PATH_BYTES];
    if (!resolve_name(name, path, sizeof path)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    return adopt(fd);
}

stream* create_output(const char* name, file_id* id) {
    char path[MAX_PATH_BYTES];
    if (!resolve_name(name, path, sizeof path)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    if (!fd_identity(fd, id)) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    return adopt(fd);
}

stream* create_tempfile() {
    if (!resolve_name(TEMPFILE, temp_name, sizeof temp_name)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // O_NONBLOCK: a FIFO of that name must not hang the run.
    const int fd = ::open(temp_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    int failure = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        failure = errno;
    else if (!S_ISREG(st.st_mode))
        failure = EINVAL;
    else if ((st.st_mode & 0222) == 0)
        failure = EACCES; // read-only: refused even where the permissions would let root write
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        failure = errno; // another run is using it
    else if (!same_file(name_identity(temp_name), identity(st)))
        failure = ESTALE; // deleted or replaced while this run was opening it
    else if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0)
        failure = errno;
    if (failure == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            failure = errno;
    }
    int data_fd = -1;
    if (failure == 0 && (data_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0)
        failure = errno;
    if (failure != 0) {
        ::close(fd);
        errno = failure;
        return nullptr;
    }
    temp_lock_fd = fd;
    temp_id = identity(st);
    return adopt(data_fd);
}

stream* reopen_tempfile(bool writable) {
    const int fd = ::open(temp_name, (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    file_id id;
    if (!fd_identity(fd, &id) || !same_file(id, temp_id)) {
        ::close(fd);
        errno = ESTALE;
        return nullptr;
    }
    return adopt(fd);
}

void remove_tempfile() {
    if (same_file(name_identity(temp_name), temp_id))
        ::unlink(temp_name);
    if (temp_lock_fd >= 0)
        ::close(temp_lock_fd);
    temp_lock_fd = -1;
    temp_id = file_id{};
}

bool is_tempfile(const stream* s) {
    char path[MAX_PATH_BYTES];
    resolve_name(TEMPFILE, path, sizeof path);
    file_id id;
    return fd_identity(s->fd, &id) && same_file(id, name_identity(path));
}

void remove_if_same(const char* name, const file_id& id) {
    char path[MAX_PATH_BYTES];
    if (resolve_name(name, path, sizeof path) && same_file(name_identity(path), id))
        ::unlink(path);
}

bool make_executable(const stream* s) {
    struct stat st;
    if (::fstat(s->fd, &st) != 0)
        return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t exec = static_cast<mode_t>((st.st_mode & 0444) >> 2) & ~mask;
    return ::fchmod(s->fd, (st.st_mode & 07777) | exec) == 0;
}

std::size_t read(stream* s, void* buffer, std::size_t count) {
    if (s->writing) {
        flush_buffer(s);
        s->writing = false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (s->next < s->filled) {
            const std::size_t take = std::min(count - done, s->filled - s->next);
            std::memcpy(out + done, s->buffer + s->next, take);
            s->next += take;
            done += take;
            continue;
        }
        if (s->eof || s->error)
            break;
        // Large requests bypass the buffer.
        const bool direct = count - done >= STREAM_BUFFER_SIZE;
        unsigned char* target = direct ? out + done : s->buffer;
        const std::size_t want = direct ? count - done : STREAM_BUFFER_SIZE;
        const ssize_t n = ::read(s->fd, target, want);
        if (n < 0) {
            if (errno == EINTR && !interrupt_seen)
                continue;
            s->error = true;
            break;
        }
        if (n == 0) {
            s->eof = true;
            break;
        }
        if (direct) {
            done += static_cast<std::size_t>(n);
        } else {
            s->next = 0;
            s->filled = static_cast<std::size_t>(n);
        }
    }
    return done;
}

std::size_t write(stream* s, const void* buffer, std::size_t count) {
    if (s->error)
        return 0;
    if (!s->writing) {
        s->next = s->filled = 0;
        s->writing = true;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (s->filled == 0 && count - done >= STREAM_BUFFER_SIZE)
            return write_all(s, in + done, count - done) ? count : done;
        const std::size_t take = std::min(count - done, STREAM_BUFFER_SIZE - s->filled);
        std::memcpy(s->buffer + s->filled, in + done, take);
        s->filled += take;
        done += take;
        if (s->filled == STREAM_BUFFER_SIZE && !flush_buffer(s))
            return done - take;
    }
    return done;
}

bool flush(stream* s) { return !s->error && (!s->writing || flush_buffer(s)); }

bool seek(stream* s, std::uint64_t offset) {
    bool ok = true;
    if (s->writing)
        ok = flush_buffer(s);
    s->writing = false;
    s->next = s->filled = 0;
    s->eof = false;
    return ::lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && ok;
}

bool close(stream* s) {
    bool ok = !s->error;
    int e = 0;
    if (s->writing && !flush_buffer(s)) {
        ok = false;
        e = errno;
    }
    if (::close(s->fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    release(s);
    if (!ok && e != 0)
        errno = e;
    return ok;
}

void close_all_streams() {
    for (stream& s : pool)
        if (s.in_use)
            close(&s);
}

void init_process() {
    std::setvbuf(stdout, stdout_buffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF,
                 sizeof stdout_buffer);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns at once
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    // A write past a file-size limit then fails like one on a full disk and is
    // reported, and OUTFILE deleted, instead of the signal killing the run
    // halfway and leaving a partial OUTFILE behind. Likewise a console line
    // that can't be delivered (a closed pipe) just fails, and the run goes on
    // to its proper end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGXFSZ, SIGPIPE})
        ::sigaction(sig, &ignore, nullptr);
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

bool interrupted() { return interrupt_seen != 0; }

} // namespace platform
