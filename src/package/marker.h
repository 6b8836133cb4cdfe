// The package marker and the search for it, which tells a plain copy from a
// package: a package is this program's executable file byte for byte, the
// 12-byte marker, then the payload up to the end of the file.
#ifndef ZORBEK_PACKAGE_MARKER_H
#define ZORBEK_PACKAGE_MARKER_H

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace package {

struct marker {
    char* text;           // zero-terminated marker, in a 14-byte buffer
    std::uint16_t length; // always 12
};

struct search_result {
    int found = 0;           // 1 when the pattern occurs
    std::int32_t offset = 0; // its first occurrence; 0 when absent
};

// The marker written into the package, kept until the process ends.
extern char* package_marker;

// Builds the marker at run time from its two halves, so that the executable
// itself never holds the 12 bytes. The caller owns the buffer.
marker make_marker();
// The lowest position in buffer[0, length) where the pattern starts, or -1.
std::int32_t search_block(const unsigned char* buffer, std::int32_t length,
                          const unsigned char* pattern, std::int32_t pattern_length);
// The first occurrence of a zero-terminated pattern (1 to BLOCK_SIZE bytes) in
// a whole file, read in BLOCK_SIZE blocks. Leaves the stream at offset 0 with
// its end-of-file indicator clear.
search_result find_pattern(platform::stream* file, const char* pattern);
// Searches the own executable for the marker: found, and the offset of the
// byte behind it (the payload).
search_result locate_payload(platform::stream* own);

} // namespace package

#endif
