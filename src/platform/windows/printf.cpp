// printf of the Windows program, through the system C runtime.
//
// In C++ mingw-w64 sends printf to its own C99 formatter, which with its
// floating-point conversion is a quarter of the executable that every package
// carries. The program's formats are only %s and %d, which the system C
// runtime formats alike, so the program's printf goes there. (Formats the old
// msvcrt lacks, such as %zu or %lld, must not be used in the program.) Only
// the program links this, not the tests.
#include <cstdarg>
#include <cstdio>

extern "C" int msvcrt_vfprintf(std::FILE* file, const char* format, va_list args) __asm__("vfprintf");
extern "C" int __mingw_vfprintf(std::FILE* file, const char* format, va_list args);

extern "C" int __mingw_vfprintf(std::FILE* file, const char* format, va_list args) {
    return msvcrt_vfprintf(file, format, args);
}
