// DOS error codes as the C library's error numbers, and those numbers' texts,
// so that a failure prints the same system error line in the DOS build as in
// the Linux and Windows builds. Plain C++: the host's tests check the texts
// against its C library.
#ifndef ZORBEK_PLATFORM_DOS_ERRORS_H
#define ZORBEK_PLATFORM_DOS_ERRORS_H

#include <cstdint>

namespace platform::dos {

// The errno value for a DOS extended error code; EINVAL for a code without
// an equivalent.
int errno_for(std::uint16_t dos_error);
// glibc's strerror text for an errno value, or nullptr when the table has
// none (the caller prints "Unknown error", as on the other systems).
const char* error_text(int number);

} // namespace platform::dos

#endif
