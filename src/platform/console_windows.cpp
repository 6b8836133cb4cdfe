// Windows: the console window on standard error, for the status line.
#include "platform/console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {
namespace {

// Columns of the status line that hold text, for the console handler.
volatile LONG status_shown = 0;

} // namespace

unsigned status_columns() {
    // Only a console has a screen buffer: a file or a pipe fails here.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<unsigned>(columns) : 80;
}

std::uint64_t clock_ms() { return GetTickCount64(); }

void write_status(const char* bytes, std::size_t length, std::size_t shown) {
    const DWORD error = GetLastError();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(length), &written, nullptr);
    InterlockedExchange(&status_shown, static_cast<LONG>(shown));
    SetLastError(error);
}

void clear_status_at_exit() {
    const LONG shown = InterlockedExchange(&status_shown, 0);
    if (shown <= 0)
        return;
    char line[2 + 64];
    line[0] = '\r';
    LONG n = 1;
    for (LONG i = 0; i < shown && n < 65; ++i)
        line[n++] = ' ';
    line[n++] = '\r';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

} // namespace platform
