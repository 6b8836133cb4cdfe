// Files and streams on POSIX: streams on descriptors, INFILE's open,
// a file's attributes, and the calls that move bytes beneath the buffered
// streams that every system shares (platform/stream.cpp).
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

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
    return adopt(fd);
}

bool start_reading(stream* s) {
    const int fd = posix::fd_of(s);
    struct stat st;
    if (posix::status_of(fd, &st) != 0)
        return false;
    if (S_ISFIFO(st.st_mode)) {
        // Until a writer has come, a FIFO opened without waiting reads as
        // empty; poll waits for its data or for its writer to leave.
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0)
            if (errno != EINTR || posix::interrupt_seen)
                return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ((flags & O_NONBLOCK) == 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0);
}

bool permissions(const stream* s, unsigned* mode) {
    struct stat st;
    if (posix::status_of(posix::fd_of(s), &st) != 0)
        return false;
    *mode = static_cast<unsigned>(st.st_mode & 07777);
    return true;
}

bool set_permissions(const stream* s, unsigned mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(posix::fd_of(s), static_cast<mode_t>(mode & 0777) & ~mask) == 0;
}

bool file_size(const stream* s, std::uint64_t* size) {
    struct stat st;
    if (posix::status_of(posix::fd_of(s), &st) != 0)
        return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool version_of(const stream* s, file_version* version) {
    struct stat st;
    if (posix::status_of(posix::fd_of(s), &st) != 0)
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

bool read_some(file f, void* buffer, std::size_t count, std::size_t* got) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(f), buffer, count);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR || posix::interrupt_seen)
            return false;
    }
}

std::size_t write_some(file f, const void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(f), buffer, count);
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

bool seek_to(file f, std::uint64_t offset) {
    return ::lseek(static_cast<int>(f), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool close_file(file f) { return ::close(static_cast<int>(f)) == 0; }

copy_outcome copy_range(file source, file destination, std::uint64_t count, std::uint64_t* copied) {
    for (;;) {
        const ssize_t n = ::copy_file_range(static_cast<int>(source), nullptr, static_cast<int>(destination), nullptr,
                                            static_cast<std::size_t>(count), 0);
        if (n > 0) {
            *copied = static_cast<std::uint64_t>(n);
            return copy_outcome::copied;
        }
        // 0 is the end of the source, or a file system that copies nothing
        // this way (some report 0 for files whose size they don't know).
        if (n == 0)
            return copy_outcome::none;
        switch (errno) {
        case EINTR:
            if (posix::interrupt_seen)
                return copy_outcome::copied; // nothing: the caller stops the run
            continue;
        case EXDEV:      // between file systems (before Linux 5.3, and some since)
        case EINVAL:     // not regular files, or the same file
        case EOPNOTSUPP: // a file system without the service
        case ENOSYS:     // a kernel without the call
            return copy_outcome::unsupported;
        default:
            return copy_outcome::failed;
        }
    }
}

} // namespace os

} // namespace platform
