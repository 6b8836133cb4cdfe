// What each system's platform layer gives the parts that every system
// shares: the calls that move bytes between an open file and a stream's
// buffer, and the system's own copy between two files (for
// platform/stream.cpp); threads (for platform/jobs.cpp). Internal to the
// platform layer.
#ifndef ZORBEK_PLATFORM_OS_H
#define ZORBEK_PLATFORM_OS_H

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace platform::os {

// An open file as the system names it (a descriptor, a handle), in a form
// that holds any system's.
using file = std::intptr_t;
inline constexpr file NO_FILE = -1;

// Reads up to count bytes into buffer: *got is the number read, 0 at the end
// of the file. False with errno set on failure. A call cut short by a signal
// is repeated unless an interrupt has arrived.
bool read_some(file f, void* buffer, std::size_t count, std::size_t* got);
// Writes between 1 and count bytes of buffer and returns how many; 0 with
// errno set on failure (a full disk included), never 0 otherwise. A call cut
// short by a signal is repeated unless an interrupt has arrived.
std::size_t write_some(file f, const void* buffer, std::size_t count);
// Moves the file position to an absolute offset. False with errno set.
bool seek_to(file f, std::uint64_t offset);
// Closes the file, whatever the outcome. False with errno set when the close
// reported a failure.
bool close_file(file f);

enum class copy_outcome {
    copied,      // *copied bytes (possibly 0, after an interrupt) were copied
    none,        // nothing was copied: the end of the source, or a file
                 // system that copies nothing this way for files whose size
                 // it doesn't know
    unsupported, // the system can't copy between these two files (another
                 // file system, not regular files, no such service)
    failed,      // a read or a write inside the copy failed: errno is set
};
// Copies up to count bytes from the source's file position to the
// destination's inside the system, without passing them through this
// process, and advances both positions. Called with both streams' buffers
// settled. A system without such a service answers unsupported.
copy_outcome copy_range(file source, file destination, std::uint64_t count, std::uint64_t* copied);

// ---- Threads ---------------------------------------------------------------
// One job, to run on a thread of its own.
struct job_call {
    job_fn job;
    void* context;
    unsigned index;
};
// A thread as the system names it.
using thread = std::uintptr_t;
// Starts a thread that makes the call and ends; *started names it. False
// when no thread can be started now (a system without threads always says
// so).
bool start_thread(job_call* call, thread* started);
// Waits until the thread has ended, and lets it go.
void join_thread(thread t);

} // namespace platform::os

#endif
