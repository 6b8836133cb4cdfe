// What the files of the POSIX platform layer share: small wrappers of the
// calls they all make, and the state that more than one of them reads.
// Internal to the POSIX layer.
#ifndef ZORBEK_PLATFORM_POSIX_SYSTEM_H
#define ZORBEK_PLATFORM_POSIX_SYSTEM_H

#include <cerrno>

#include <unistd.h>

namespace platform::posix {

// Closes a descriptor on a failure path, keeping the failure's errno.
inline void close_keeping_errno(int fd) {
    const int e = errno;
    ::close(fd);
    errno = e;
}

} // namespace platform::posix

#endif
