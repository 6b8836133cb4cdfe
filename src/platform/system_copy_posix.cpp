// The in-kernel copy between two files, on Linux through copy_file_range.
// Kept apart from the streams themselves: it needs only their public state.
#include "platform/platform.h"

#include <cerrno>

#include <unistd.h>

namespace platform {
namespace {

// Leaves both buffers empty, each stream's descriptor at its stream position.
bool settle_buffers(stream* source, stream* destination) {
    if (source->writing) {
        if (!flush(source)) {
            destination->error = true;
            return false;
        }
        source->writing = false;
    } else if (source->next < source->filled) {
        const std::size_t pending = source->filled - source->next;
        if (write(destination, source->buffer + source->next, pending) != pending)
            return false;
    }
    source->next = source->filled = 0;
    return flush(destination);
}

} // namespace

system_copy_result system_copy(stream* source, stream* destination, std::uint64_t count,
                               std::uint64_t* moved) {
    *moved = 0;
    if (source->error || destination->error) { // a failure the caller has not seen
        destination->error = true;
        errno = EIO;
        return system_copy_result::failed;
    }
    const std::size_t buffered = source->writing ? 0 : source->filled - source->next;
    if (!settle_buffers(source, destination))
        return system_copy_result::failed;
    *moved = buffered;
    for (;;) {
        const ssize_t n = ::copy_file_range(source->fd, nullptr, destination->fd, nullptr,
                                            static_cast<std::size_t>(count), 0);
        if (n > 0) {
            *moved += static_cast<std::uint64_t>(n);
            return system_copy_result::progress;
        }
        // 0 is the end of the source, or a file system that copies nothing
        // this way (some report 0 for files whose size they don't know): the
        // plain reads tell which.
        if (n == 0)
            return *moved > 0 ? system_copy_result::progress : system_copy_result::fallback;
        switch (errno) {
        case EINTR:
            if (interrupted())
                return system_copy_result::progress; // the caller stops the run
            continue;
        case EXDEV:      // between file systems (before Linux 5.3, and some since)
        case EINVAL:     // not regular files, or the same file
        case EOPNOTSUPP: // a file system without the service
        case ENOSYS:     // a kernel without the call
            return system_copy_result::fallback;
        default:
            destination->error = true;
            return system_copy_result::failed;
        }
    }
}

} // namespace platform
