// The calls that move bytes between a stream and its file: each system's
// platform layer gives them, and the buffered streams above them
// (platform/stream.cpp) are the same on every system. Internal to the
// platform layer.
#ifndef ZORBEK_PLATFORM_OS_FILE_H
#define ZORBEK_PLATFORM_OS_FILE_H

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace platform::os {

// Reads up to count bytes into buffer: *got is the number read, 0 at the end
// of the file. False with errno set on failure. A call cut short by a signal
// is repeated unless an interrupt has arrived.
bool read_some(stream* s, void* buffer, std::size_t count, std::size_t* got);
// Writes between 1 and count bytes of buffer and returns how many; 0 with
// errno set on failure (a full disk included), never 0 otherwise. A call cut
// short by a signal is repeated unless an interrupt has arrived.
std::size_t write_some(stream* s, const void* buffer, std::size_t count);
// Moves the file position to an absolute offset. False with errno set.
bool seek_to(stream* s, std::uint64_t offset);
// Closes the stream's file and frees its place in the pool, whatever the
// outcome. False with errno set when the close reported a failure.
bool close_file(stream* s);

} // namespace platform::os

#endif
