// The two filters' callbacks: standard input in, standard output out, and a
// note of a write that fell short, since the library takes no result from its
// writer.
#ifndef ZORBEK_TOOLS_RAW_IO_H
#define ZORBEK_TOOLS_RAW_IO_H

#include <cstdio>

namespace raw_io {

inline bool write_failed = false;

inline unsigned read_stdin(char* buffer, unsigned* count) {
    return static_cast<unsigned>(std::fread(buffer, 1, *count, stdin));
}

inline unsigned write_stdout(char* buffer, unsigned* count) {
    const auto n = std::fwrite(buffer, 1, *count, stdout);
    if (n != *count)
        write_failed = true;
    return static_cast<unsigned>(n);
}

// Exit status once the library has returned: its result when it failed, 74
// (an I/O error) when the input could not be read or the output not all be
// written, else 0.
inline int exit_status(int library_result) {
    const bool io_failed = std::fflush(stdout) != 0 || write_failed || std::ferror(stdin);
    if (library_result != 0)
        return library_result;
    return io_failed ? 74 : 0;
}

} // namespace raw_io

#endif
