// Names on Windows. The file system resolves a name without regard to case by
// itself, so names go to it as given (platform/names_as_given.cpp), and
// INFILE as typed (files.cpp); what is left here is a name's wide form, the
// names that Windows keeps for devices, and the spelling under which the file
// system stores an open file.
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace platform {
namespace {

// The name the file system stores for an open file, from its volume's root
// (no drive); false when it does not fit.
struct stored_name {
    alignas(8) unsigned char buffer[sizeof(FILE_NAME_INFO) + 4096 * sizeof(wchar_t)];
    const wchar_t* text = nullptr;
    std::size_t length = 0;
};
bool query_stored_name(HANDLE h, stored_name* name) {
    if (!GetFileInformationByHandleEx(h, FileNameInfo, name->buffer, sizeof name->buffer))
        return false;
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(name->buffer);
    name->text = info->FileName;
    name->length = info->FileNameLength / sizeof(wchar_t);
    return true;
}

} // namespace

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

bool windows::stored_here_as(HANDLE h, const wchar_t* name) {
    stored_name file;
    stored_name directory;
    const HANDLE here = CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (here == INVALID_HANDLE_VALUE)
        return false;
    const bool named = query_stored_name(here, &directory) && query_stored_name(h, &file);
    CloseHandle(here);
    if (!named)
        return false;
    std::size_t dir_length = directory.length;
    while (dir_length > 0 && directory.text[dir_length - 1] == L'\\')
        --dir_length; // the root is "\"
    const std::size_t want = std::wcslen(name);
    if (file.length != dir_length + 1 + want || file.text[dir_length] != L'\\')
        return false;
    const bool same_directory =
        dir_length == 0 || CompareStringOrdinal(file.text, static_cast<int>(dir_length), directory.text,
                                                static_cast<int>(dir_length), TRUE) == CSTR_EQUAL;
    return same_directory &&
           std::wmemcmp(file.text + dir_length + 1, name, want) == 0;
}

} // namespace platform
