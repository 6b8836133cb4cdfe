// The filters move raw bytes. On Windows the C runtime opens standard input
// and output in text mode, which writes 0x0A as CR LF and ends input at the
// first 0x1A, so there both are switched to binary before any I/O.
#ifndef ZORBEK_TOOLS_BINARY_STDIO_H
#define ZORBEK_TOOLS_BINARY_STDIO_H

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace raw_io {

inline void use_binary_stdio() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace raw_io

#endif
