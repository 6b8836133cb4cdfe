// implode: a streaming coder for the implode stream format (the fixed-code
// LZ77 format with 1, 2 or 4 KiB dictionaries and binary or ASCII literals).
//
// Both operations do all their input and output through two callbacks and keep
// every byte of their state inside a work area that the caller provides, so
// the library allocates nothing, prints nothing and touches no global state.
// A caller that needs a context for its callbacks keeps it in a process-wide
// value; at most one call may use a given pair of callbacks at a time.
#ifndef IMPLODE_IMPLODE_H
#define IMPLODE_IMPLODE_H

#include <cstddef>

namespace implode {

// Results. The numbers are part of the interface: programs print them.
enum class result : int {
    ok = 0,               // success; explode: the end code was reached
    bad_dictionary = 1,   // implode: dictionary size not 1024/2048/4096;
                          // explode: header byte 1 not 4, 5 or 6
    bad_literal_mode = 2, // implode: literal mode not 0 or 1;
                          // explode: header byte 0 not 0 or 1
    short_input = 3,      // explode: the first read gave fewer than 5 bytes
                          // (the complete 4-byte stream of no data excepted)
    truncated = 4,        // explode: the input ended before the end code
};

// Literal modes, as stored in header byte 0.
inline constexpr unsigned LITERALS_BINARY = 0;
inline constexpr unsigned LITERALS_ASCII = 1;

// Read callback: place up to *count bytes (never more than 4096) in buffer and
// return how many were placed; 0 means the input has ended. *count is not to
// be changed. The library does not read again after a 0.
using read_fn = unsigned (*)(char* buffer, unsigned* count);
// Write callback: consume *count bytes (0 to 4096; 0 can happen) from buffer.
// The library does not look at the value returned.
using write_fn = unsigned (*)(char* buffer, unsigned* count);

// Work area sizes. Fixed, whatever the size of the data. The work area may
// have any alignment and need not be cleared.
inline constexpr std::size_t IMPLODE_WORK_SIZE = 262144;
inline constexpr std::size_t EXPLODE_WORK_SIZE = 65536;

// Compresses everything the read callback gives into one implode stream.
// literal_mode: LITERALS_BINARY or LITERALS_ASCII; dictionary_size: 1024,
// 2048 or 4096. The dictionary size is tested first; on a bad argument
// nothing is read or written. The output depends only on the input bytes and
// the two parameters (not on the work area's old content or the read sizes).
result implode(read_fn read, write_fn write, void* work, unsigned literal_mode,
               unsigned dictionary_size);

// Expands one implode stream; the literal mode and dictionary size come from
// its header. Checks, before anything is written: short_input, then
// bad_dictionary, then bad_literal_mode. On truncated input every byte
// produced so far has been written before truncated is returned. Bytes after
// the end code are not looked at.
//
// Safe for every input: damaged data never makes explode read or write
// outside the work area or loop without consuming input, and its output
// depends only on the input. A distance that reaches before the start of the
// output copies zero bytes, as if the output were preceded by 4096 zeros.
result explode(read_fn read, write_fn write, void* work);

} // namespace implode

#endif
