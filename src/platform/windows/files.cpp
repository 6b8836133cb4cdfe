// Files and streams on Windows: streams on Win32 handles, INFILE's open, a
// file's attributes, and the calls that move bytes beneath the buffered streams
// that every system shares (platform/stream.cpp). The C runtime is used only
// for errno and its texts, so that failures read as they do in the POSIX
// build.
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace platform {
namespace {

// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t MAX_PIECE = 1u << 30;

bool attributes_of(HANDLE h, DWORD* attributes) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
        windows::set_errno_from_last_error();
        return false;
    }
    *attributes = info.FileAttributes;
    return true;
}

} // namespace

void windows::close_handle_keeping_errno(HANDLE h) {
    const int e = errno;
    CloseHandle(h);
    errno = e;
}

bool windows::handle_identity(HANDLE h, file_id* id, BY_HANDLE_FILE_INFORMATION* info_out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        windows::set_errno_from_last_error();
        return false;
    }
    id->device = info.dwVolumeSerialNumber;
    id->inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id->valid = true;
    if (info_out != nullptr)
        *info_out = info;
    return true;
}

bool windows::set_read_only(HANDLE h, bool read_only) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
        windows::set_errno_from_last_error();
        return false;
    }
    const DWORD before = info.FileAttributes;
    DWORD after = read_only ? (before | FILE_ATTRIBUTE_READONLY) : (before & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (after == before)
        return true;
    if (after == 0)
        after = FILE_ATTRIBUTE_NORMAL;
    // Zero times mean "leave unchanged".
    info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = 0;
    info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart = 0;
    info.FileAttributes = after;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) {
        windows::set_errno_from_last_error();
        return false;
    }
    return true;
}

stream* open_input(const char* name, const char* typed) {
    // The spelling as typed goes to the native lookup: where case variants
    // stand side by side (Wine on a POSIX file system), it picks that one.
    wchar_t path[MAX_PATH_BYTES];
    if (!windows::widen(typed != nullptr ? typed : name, path, std::size(path)))
        return nullptr;
    // Nobody may write to it while it is packed; a directory opens too (with
    // backup semantics) so that it can be refused as one.
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION &&
        windows::output_keep != INVALID_HANDLE_VALUE) {
        // The OUTFILE this run created, named again, is open for writing
        // here. Shared with, it is read as the empty file it is; OUTFILE's
        // own handle, which shares only reading, still keeps other writers
        // out. Any other file in use stays refused.
        h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        file_id id;
        if (h != INVALID_HANDLE_VALUE && !(windows::handle_identity(h, &id) && os::same_file(id, windows::output_id))) {
            CloseHandle(h);
            h = INVALID_HANDLE_VALUE;
        }
        if (h == INVALID_HANDLE_VALUE)
            SetLastError(ERROR_SHARING_VIOLATION);
    }
    if (h == INVALID_HANDLE_VALUE) {
        windows::set_errno_from_last_error();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        errno = EISDIR;
        return nullptr;
    }
    return windows::adopt(h);
}

bool start_reading(stream*) {
    // Opening never waits here, and reads block as they should.
    return true;
}

// Windows has no read or write bits for others and runs a file by its
// name's .EXE ending, so the read-only attribute is all there is to carry.
bool permissions(const stream* s, unsigned* mode) {
    DWORD attributes = 0;
    if (!attributes_of(windows::handle_of(s), &attributes))
        return false;
    *mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444u : 0666u;
    return true;
}

bool set_permissions(const stream* s, unsigned mode) {
    return windows::set_read_only(windows::handle_of(s), (mode & 0222u) == 0);
}

bool version_of(const stream* s, file_version* version) {
    *version = file_version{};
    const HANDLE h = windows::handle_of(s);
    if (GetFileType(h) != FILE_TYPE_DISK)
        return true; // a pipe or a device: nothing to compare
    FILE_BASIC_INFO info{};
    LARGE_INTEGER size;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) || !GetFileSizeEx(h, &size)) {
        windows::set_errno_from_last_error();
        return false;
    }
    // File times count 100 ns from 1601; only equality matters here.
    const auto seconds = [](LARGE_INTEGER t) { return static_cast<std::int64_t>(t.QuadPart / 10000000); };
    const auto nanoseconds = [](LARGE_INTEGER t) {
        return static_cast<std::int64_t>(t.QuadPart % 10000000) * 100;
    };
    version->regular = true;
    version->size = static_cast<std::uint64_t>(size.QuadPart);
    version->modified_seconds = seconds(info.LastWriteTime);
    version->modified_nanoseconds = nanoseconds(info.LastWriteTime);
    version->changed_seconds = seconds(info.ChangeTime);
    version->changed_nanoseconds = nanoseconds(info.ChangeTime);
    return true;
}

bool file_size(const stream* s, std::uint64_t* size) {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(windows::handle_of(s), &n)) {
        windows::set_errno_from_last_error();
        return false;
    }
    *size = static_cast<std::uint64_t>(n.QuadPart);
    return true;
}

namespace os {

bool read_some(file f, void* buffer, std::size_t count, std::size_t* got) {
    DWORD n = 0;
    if (!ReadFile(windows::handle(f), buffer, static_cast<DWORD>(std::min(count, MAX_PIECE)), &n, nullptr)) {
        // The writer of a pipe has gone: that is its end.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            *got = 0;
            return true;
        }
        windows::set_errno_from_last_error();
        return false;
    }
    *got = n;
    return true;
}

std::size_t write_some(file f, const void* buffer, std::size_t count) {
    DWORD written = 0;
    if (!WriteFile(windows::handle(f), buffer, static_cast<DWORD>(std::min(count, MAX_PIECE)), &written, nullptr) ||
        written == 0) {
        if (written == 0 && GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_DISK_FULL);
        windows::set_errno_from_last_error();
        return 0;
    }
    return written;
}

bool seek_to(file f, std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(windows::handle(f), to, nullptr, FILE_BEGIN)) {
        windows::set_errno_from_last_error();
        return false;
    }
    return true;
}

bool close_file(file f) {
    if (CloseHandle(windows::handle(f)) != 0)
        return true;
    windows::set_errno_from_last_error();
    return false;
}

copy_outcome copy_range(file, file, std::uint64_t, std::uint64_t* copied) {
    // Windows has no copy between two open handles: the caller copies the
    // rest itself.
    *copied = 0;
    return copy_outcome::unsupported;
}

} // namespace os

} // namespace platform
