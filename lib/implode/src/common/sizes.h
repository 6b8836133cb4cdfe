// The sizes of the implode stream format and of the library's calls, each
// named here once, for both directions. Sizes that trade speed or memory
// (the parse's block, the window's spans) belong to each direction's own
// files; the sizes of the program's streams belong to the program.
#ifndef IMPLODE_COMMON_SIZES_H
#define IMPLODE_COMMON_SIZES_H

#include <cstddef>
#include <cstdint>

namespace implode::detail {

// The largest dictionary: the farthest a copy reaches back. So it is the
// history that explode keeps in front of its output, the input before a
// segment that the compressor enters in its match finder, and the span of
// the finder's per-position tables, which are cyclic.
inline constexpr unsigned MAX_DISTANCE = 4096;

// Copy lengths. The length one past the longest, with the same code, ends
// the stream.
inline constexpr unsigned MIN_MATCH = 2;
inline constexpr unsigned MAX_MATCH = 518;
inline constexpr unsigned END_OF_STREAM_LENGTH = MAX_MATCH + 1;

// The largest count of a callback call: implode reads its input in blocks
// of it, whatever counts the callback gives, and explode reads and writes
// up to it at a time.
inline constexpr unsigned IO_BLOCK = 4096;

// The bytes implode hands to each write but the last.
inline constexpr unsigned WRITE_PIECE = 2048;

// The compressor's positions are stream offsets plus ORIGIN, so that 0 is
// never within reach. The match finder's 16-bit links hold positions mod
// ORIGIN, so positions are only ever lowered by whole multiples of it.
inline constexpr std::uint32_t ORIGIN = 0x10000;

// The standard coder's and decoder's own work areas: IMPLODE_WORK_SIZE and
// EXPLODE_WORK_SIZE, but in a library built for small memory, whose calls
// without a coder's name are the compact pair's.
inline constexpr std::size_t STANDARD_IMPLODE_WORK_SIZE = 262144;
inline constexpr std::size_t STANDARD_EXPLODE_WORK_SIZE = 65536;

} // namespace implode::detail

#endif
