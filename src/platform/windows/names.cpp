// Names on Windows. The file system resolves a name without regard to case by
// itself, so names go to it as typed; what is left here is a name's wide form
// and the names that Windows keeps for devices.
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace platform {

bool resolve_name(const char* name, char* resolved, std::size_t resolved_size, const char*) {
    // The file system matches names without regard to case itself; a new
    // file gets the upper-case name.
    const std::size_t length = std::strlen(name);
    if (length + 1 > resolved_size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(resolved, name, length + 1);
    return true;
}

bool windows::widen(const char* name, wchar_t* out, std::size_t out_size) {
    if (std::strlen(name) + 1 > MAX_PATH_BYTES) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int n = MultiByteToWideChar(CP_ACP, 0, name, -1, out, static_cast<int>(out_size));
    if (n <= 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

bool windows::is_device_name(const wchar_t* path) {
    const wchar_t* base = path[0] != L'\0' && path[1] == L':' ? path + 2 : path;
    for (const wchar_t* p = base; *p != L'\0'; ++p)
        if (*p == L'\\' || *p == L'/')
            base = p + 1;
    char stem[16];
    std::size_t n = 0;
    for (const wchar_t* p = base; *p != L'\0' && *p != L'.' && *p != L':'; ++p) {
        if (n == sizeof stem - 1 || *p > 0x7F)
            return false;
        stem[n++] = static_cast<char>(*p >= L'a' && *p <= L'z' ? *p - L'a' + L'A' : *p);
    }
    while (n > 0 && stem[n - 1] == ' ')
        --n;
    stem[n] = '\0';
    if (n == 4 && stem[3] >= '1' && stem[3] <= '9' &&
        (std::memcmp(stem, "COM", 3) == 0 || std::memcmp(stem, "LPT", 3) == 0))
        return true;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (std::strcmp(stem, device) == 0)
            return true;
    return false;
}

} // namespace platform
