// The package file format and the search that tells a plain copy from a
// package: a package is this program's executable file byte for byte, the
// 12-byte marker, then the payload up to the end of the file.
#ifndef ZORBEK_PACKAGE_LAYOUT_H
#define ZORBEK_PACKAGE_LAYOUT_H

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace package {

// Size of every copy buffer and of the marker search buffer.
inline constexpr std::int32_t BLOCK_SIZE = 16384;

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

// Whether an own file of file_size bytes, whose program part ends at
// program_end and is followed by the tail bytes (the first tail_length of
// what lies behind it, at most 12), is cut: shorter than its program, or
// followed by 1 to 11 bytes that begin the marker, as a package cut inside
// its marker is. Such a file must not be packed: the package would not run,
// or would take the cut marker's remains for part of its program.
bool own_file_is_cut(std::uint64_t program_end, std::uint64_t file_size, const unsigned char* tail,
                     std::size_t tail_length, const marker& m);
// Whether an own file without the marker is a package whose marker was
// damaged rather than a plain copy with bytes appended: bytes follow its
// program (behind: the first behind_length of them, at most 12), and either
// they are the marker with at most 2 bytes changed (a byte missing at the
// end counts as changed), or the file ends in an intact trailer. Unpacked
// as a plain copy, such a package would pack itself instead.
bool damaged_marker(const unsigned char* behind, std::size_t behind_length, const marker& m,
                    bool ends_in_trailer);
// Ends the run when the own file must not be packed: with "Internal error"
// when it is cut, with the damaged line when it is a package whose marker
// was damaged. Leaves the own stream at offset 0.
void refuse_unfit_own_file(platform::stream* own);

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
