// Copying a stream to its end, for the own file and the payload: by the
// system's own file copy where it can, else block by block.
#ifndef ZORBEK_PACKAGE_COPY_H
#define ZORBEK_PACKAGE_COPY_H

#include "platform/platform.h"

#include <cstdint>

namespace package {

// Size of every copy buffer and of the marker search buffer.
inline constexpr std::int32_t BLOCK_SIZE = 16384;

// The most one system copy moves before the interrupt flag is looked at again.
inline constexpr std::uint64_t SYSTEM_COPY_STEP = 8u << 20;

enum class copy_result { complete, short_write, read_error };
// Copies the source from its position to its end: by the system's own file
// copy where it can, else (and for the end of the file) BLOCK_SIZE bytes at a
// time through the buffer.
copy_result copy_stream(platform::stream* source, platform::stream* destination,
                        unsigned char* buffer);

} // namespace package

#endif
