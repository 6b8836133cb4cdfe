// What the files of the POSIX platform layer share: small wrappers of the
// calls they all make, and the state that more than one of them reads.
// Internal to the POSIX layer.
#ifndef ZORBEK_PLATFORM_POSIX_SYSTEM_H
#define ZORBEK_PLATFORM_POSIX_SYSTEM_H

#include "platform/platform.h"
#include "platform/stream.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

// Set by the handler of every signal that interrupts the run.
extern volatile std::sig_atomic_t interrupt_seen;

// Names are opened and examined with the calls that take a directory
// (openat, fstatat; AT_FDCWD for the current one) throughout: OUTFILE needs
// them, and one entry point of the C library for each keeps the executable
// small. For the same reason a descriptor's status is fstatat on it too.
inline int status_of(int fd, struct stat* st) { return ::fstatat(fd, "", st, AT_EMPTY_PATH); }

inline file_id identity(const struct stat& st) {
    return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// The descriptor a stream reads and writes.
inline int fd_of(const stream* s) { return static_cast<int>(file_of(s)); }

// Closes a descriptor on a failure path, keeping the failure's errno.
inline void close_keeping_errno(int fd) {
    const int e = errno;
    ::close(fd);
    errno = e;
}

} // namespace platform::posix

#endif
