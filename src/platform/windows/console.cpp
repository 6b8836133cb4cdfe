// The console and its events on Windows: standard output's buffering, the
// handler that turns Ctrl-C, Ctrl-Break and the ends of a session into an
// interrupt, the system error line, the environment, and the console window
// on standard error for the status line.
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

volatile LONG interrupt_seen = 0;
HANDLE main_thread = nullptr;

char stdout_buffer[4096];

// Columns of the status line that hold text, for the console handler.
volatile LONG status_shown = 0;

// Takes the status line away for a run that the console handler ends; on the
// handler's thread.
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

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    InterlockedExchange(&interrupt_seen, 1);
    // A read or write the main thread is blocked in fails at once, as an
    // interrupted system call does on POSIX; the run then ends through its
    // failure path and deletes OUTFILE.
    if (main_thread != nullptr)
        CancelSynchronousIo(main_thread);
    // The run normally ends within moments. If it is stuck where nothing can
    // be cancelled, end it here: OUTFILE still goes, through its handle.
    Sleep(3000);
    if (windows::output_keep != INVALID_HANDLE_VALUE) {
        windows::set_read_only(windows::output_keep, false);
        windows::mark_for_deletion(windows::output_keep);
    }
    clear_status_at_exit(); // the screen keeps the run's lines only
    ExitProcess(1);
}

} // namespace

bool init_process() {
    // The C runtime does not buffer by lines: on a console each line goes out
    // as it is written (one piece per call); elsewhere output is buffered.
    const bool console = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
    std::setvbuf(stdout, console ? nullptr : stdout_buffer, console ? _IONBF : _IOFBF,
                 sizeof stdout_buffer);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    if (!SetConsoleCtrlHandler(on_console_event, TRUE)) {
        windows::set_errno_from_last_error();
        return false;
    }
    return true;
}

void print_system_error(const char* prefix) {
    const int e = errno;
    const char* text = std::strerror(e);
    if (text == nullptr)
        text = "Unknown error";
    // Console lines end in CR LF here. One unbuffered write when the line
    // fits the buffer; a longer prefix goes out first on its own, so the
    // line stays whole.
    static char line[MAX_PATH_BYTES + 256];
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const bool has_prefix = prefix != nullptr && prefix[0] != '\0';
    std::size_t length = 0;
    const auto put = [&](const char* piece) {
        for (std::size_t n = std::strlen(piece); n > 0;) {
            const std::size_t take = std::min(n, sizeof line - length);
            std::memcpy(line + length, piece, take);
            length += take;
            piece += take;
            n -= take;
            if (length == sizeof line) {
                DWORD written = 0;
                WriteFile(err, line, static_cast<DWORD>(length), &written, nullptr);
                length = 0;
            }
        }
    };
    std::fflush(stderr);
    if (has_prefix) {
        put(prefix);
        put(": ");
    }
    put(text);
    put("\r\n");
    DWORD written = 0;
    if (length > 0)
        WriteFile(err, line, static_cast<DWORD>(length), &written, nullptr);
    errno = e;
}

bool interrupted() { return interrupt_seen != 0; }

const char* environment(const char* name) { return std::getenv(name); }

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

} // namespace platform
