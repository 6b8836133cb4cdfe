// Windows implementation of the platform layer.
//
// The file system resolves names without regard to case by itself, so names
// go to it as typed; new files get the upper-case name. Files are Win32
// handles, held in a table beside the stream pool (a stream's fd is its
// slot). The C runtime is used only for errno and its texts, so that failures
// read as they do in the POSIX build.
//
// Files a run creates are deleted through the run's own handle, never by
// name: OUTFILE and TEMPFILE are opened without FILE_SHARE_DELETE, so nobody
// can rename or replace them while the run holds them, and a delete
// disposition set on that handle can only ever reach the file it created.
#include "platform/os_file.h"
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

namespace platform {
namespace {

// The pool lives in zero-filled storage: a stream's initialisers would put
// its buffers into the executable's data. Slots are set up by adopt.
alignas(stream) unsigned char pool_storage[sizeof(stream) * MAX_STREAMS];
HANDLE handles[MAX_STREAMS];

stream* slot(std::size_t i) { return std::launder(reinterpret_cast<stream*>(pool_storage)) + i; }
bool pool_ready = false;

void prepare_pool() {
    if (pool_ready)
        return;
    for (std::size_t i = 0; i < MAX_STREAMS; ++i) {
        new (slot(i)) stream;
        handles[i] = INVALID_HANDLE_VALUE;
    }
    pool_ready = true;
}

volatile LONG interrupt_seen = 0;
HANDLE main_thread = nullptr;

// OUTFILE: a second handle on the created file, kept until the process ends
// (closing the streams leaves it open), through which a failure deletes it.
HANDLE output_keep = INVALID_HANDLE_VALUE;
file_id output_id;

// TEMPFILE: the handle that holds the lock for the whole run. The stages'
// streams are duplicates of it, so no reopen goes through the name again.
HANDLE temp_handle = INVALID_HANDLE_VALUE;
file_id temp_id;

char stdout_buffer[4096];

const wchar_t TEMPFILE_W[] = L"TEMPFILE";

// Far beyond any data, so the lock excludes other runs but not this run's own
// reads and writes (Windows byte-range locks are mandatory).
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFEu;
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFFu;

void close_handle_keeping_errno(HANDLE h) {
    const int e = errno;
    CloseHandle(h);
    errno = e;
}

bool handle_identity(HANDLE h, file_id* id, BY_HANDLE_FILE_INFORMATION* info_out = nullptr) {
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

bool same_file(const file_id& a, const file_id& b) {
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

bool mark_for_deletion(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

void release(stream* s) {
    handles[s->fd] = INVALID_HANDLE_VALUE;
    s->in_use = false;
    s->fd = -1;
}

// The largest piece one ReadFile or WriteFile call is given.
constexpr std::size_t MAX_PIECE = 1u << 30;

// The security a new file of this run gets: full access for this user and
// no one else, like the POSIX build's mode 0600 for TEMPFILE. (Named by the
// user's SID rather than "owner rights", which Wine maps to no access at all.)
struct owner_only {
    SECURITY_ATTRIBUTES attributes{};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    owner_only() {
        attributes.nLength = sizeof attributes;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        alignas(8) unsigned char buffer[512];
        DWORD size = 0;
        wchar_t* sid = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            wchar_t text[256] = L"D:P(A;;FA;;;";
            const std::size_t used = std::wcslen(text);
            const std::size_t length = std::wcslen(sid);
            if (used + length + 2 <= std::size(text)) {
                std::wmemcpy(text + used, sid, length);
                text[used + length] = L')';
                text[used + length + 1] = L'\0';
            }
            if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
                attributes.lpSecurityDescriptor = descriptor;
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    ~owner_only() {
        if (descriptor != nullptr)
            LocalFree(descriptor);
    }
    owner_only(const owner_only&) = delete;
    owner_only& operator=(const owner_only&) = delete;
};

// True when the file's owner is this process's user (or the owner this
// process gives its new files, which for an elevated administrator is the
// Administrators group).
bool owned_by_user(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool mine = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(8) unsigned char buffer[512];
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
            mine = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != 0;
        if (!mine && GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size))
            mine = EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner) != 0;
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return mine;
}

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

// True when the open file is the entry "TEMPFILE" of the current directory,
// stored with exactly that name. The native lookup also matches "tempfile",
// and under Wine a symbolic link of that name leads to a file elsewhere.
bool is_own_tempfile_entry(HANDLE h) {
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
    const std::size_t want = sizeof TEMPFILE_W / sizeof(wchar_t) - 1;
    if (file.length != dir_length + 1 + want || file.text[dir_length] != L'\\')
        return false;
    const bool same_directory =
        dir_length == 0 || CompareStringOrdinal(file.text, static_cast<int>(dir_length), directory.text,
                                                static_cast<int>(dir_length), TRUE) == CSTR_EQUAL;
    return same_directory &&
           std::memcmp(file.text + dir_length + 1, TEMPFILE_W, want * sizeof(wchar_t)) == 0;
}

bool take_lock(HANDLE h) {
    OVERLAPPED where{};
    where.Offset = LOCK_OFFSET_LOW;
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

// A TEMPFILE left by an earlier run: deleted when it is a plain file of this
// user's, stored as exactly TEMPFILE, with one link, writable, and not in use
// by another run. Anything else is refused and left as it is.
bool remove_stale_tempfile() {
    const HANDLE h = CreateFileW(TEMPFILE_W, GENERIC_READ | DELETE | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Another run holds it without sharing deletion: it is in use.
        errno = GetLastError() == ERROR_SHARING_VIOLATION ? EAGAIN : windows::errno_for(GetLastError());
        return false;
    }
    int failure = 0;
    file_id id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle_identity(h, &id, &info))
        failure = errno;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        failure = EISDIR;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
             GetFileType(h) != FILE_TYPE_DISK)
        failure = EINVAL;
    else if (!take_lock(h))
        failure = EAGAIN;
    else if (!is_own_tempfile_entry(h))
        failure = EEXIST; // a name differing in case, or a link to elsewhere
    else if (info.nNumberOfLinks != 1)
        failure = EMLINK;
    else if (!owned_by_user(h))
        failure = EPERM;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        failure = EACCES;
    else if (!mark_for_deletion(h))
        failure = windows::errno_for(GetLastError());
    CloseHandle(h);
    errno = failure;
    return failure == 0;
}

bool attributes_of(HANDLE h, DWORD* attributes) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
        windows::set_errno_from_last_error();
        return false;
    }
    *attributes = info.FileAttributes;
    return true;
}

bool set_read_only(HANDLE h, bool read_only) {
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
    if (output_keep != INVALID_HANDLE_VALUE) {
        set_read_only(output_keep, false);
        mark_for_deletion(output_keep);
    }
    ExitProcess(1);
}

} // namespace

stream* windows::adopt(HANDLE h) {
    prepare_pool();
    for (std::size_t i = 0; i < MAX_STREAMS; ++i) {
        stream& s = *slot(i);
        if (!s.in_use) {
            handles[i] = h;
            s.fd = static_cast<int>(i);
            s.in_use = true;
            s.eof = s.error = s.writing = false;
            s.next = s.filled = 0;
            return &s;
        }
    }
    CloseHandle(h);
    errno = ENOMEM;
    return nullptr;
}

HANDLE windows::handle_of(const stream* s) { return handles[s->fd]; }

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
        output_keep != INVALID_HANDLE_VALUE) {
        // The OUTFILE this run created, named again, is open for writing
        // here. Shared with, it is read as the empty file it is; OUTFILE's
        // own handle, which shares only reading, still keeps other writers
        // out. Any other file in use stays refused.
        h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        file_id id;
        if (h != INVALID_HANDLE_VALUE && !(handle_identity(h, &id) && same_file(id, output_id))) {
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

stream* create_output(const char* name, const char*, created_file* created) {
    *created = created_file{};
    file_id* id = &created->id;
    if (!resolve_name(name, created->path, sizeof created->path))
        return nullptr;
    wchar_t path[MAX_PATH_BYTES];
    if (!windows::widen(name, path, std::size(path)))
        return nullptr;
    if (windows::is_device_name(path)) {
        errno = EEXIST;
        return nullptr;
    }
    // CREATE_NEW: an existing entry of that name, in any case, a reparse
    // point included, fails and is not touched.
    const HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory of that name is refused as access denied: it exists.
        errno = (error == ERROR_ACCESS_DENIED &&
                 GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
                    ? EEXIST
                    : windows::errno_for(error);
        return nullptr;
    }
    // Any other name that reaches a device exists as well.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        errno = EEXIST;
        return nullptr;
    }
    HANDLE keep = INVALID_HANDLE_VALUE;
    if (!handle_identity(h, id) ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &keep, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        if (errno == 0 || !id->valid)
            windows::set_errno_from_last_error();
        mark_for_deletion(h);
        close_handle_keeping_errno(h);
        return nullptr;
    }
    output_keep = keep;
    output_id = *id;
    return windows::adopt(h);
}

stream* create_tempfile() {
    owner_only security;
    const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileW(TEMPFILE_W, access, sharing, &security.attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            !(error == ERROR_ACCESS_DENIED && GetFileAttributesW(TEMPFILE_W) != INVALID_FILE_ATTRIBUTES)) {
            errno = windows::errno_for(error);
            return nullptr;
        }
        // Never reused in place: a stale file is deleted and a fresh one made.
        if (!remove_stale_tempfile())
            return nullptr;
        h = CreateFileW(TEMPFILE_W, access, sharing, &security.attributes, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            windows::set_errno_from_last_error();
            return nullptr;
        }
    }
    HANDLE data = INVALID_HANDLE_VALUE;
    int failure = 0;
    if (!take_lock(h))
        failure = EAGAIN;
    else if (!handle_identity(h, &temp_id))
        failure = errno;
    else if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &data, 0, FALSE,
                              DUPLICATE_SAME_ACCESS))
        failure = windows::errno_for(GetLastError());
    if (failure != 0) {
        mark_for_deletion(h);
        CloseHandle(h);
        temp_id = file_id{};
        errno = failure;
        return nullptr;
    }
    temp_handle = h;
    return windows::adopt(data);
}

stream* reopen_tempfile(bool writable) {
    if (temp_handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return nullptr;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD access = writable ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
    if (!DuplicateHandle(GetCurrentProcess(), temp_handle, GetCurrentProcess(), &h, access, FALSE, 0)) {
        windows::set_errno_from_last_error();
        return nullptr;
    }
    // A duplicate shares the file position with the lock handle.
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) {
        windows::set_errno_from_last_error();
        CloseHandle(h);
        return nullptr;
    }
    return windows::adopt(h);
}

void remove_tempfile() {
    if (temp_handle != INVALID_HANDLE_VALUE) {
        mark_for_deletion(temp_handle);
        CloseHandle(temp_handle);
    }
    temp_handle = INVALID_HANDLE_VALUE;
    temp_id = file_id{};
}

bool is_tempfile(const stream* s, bool* same) {
    // The native lookup: a case variant of TEMPFILE counts as TEMPFILE, since
    // this run could not create TEMPFILE beside it.
    // A TEMPFILE that can't even be opened to look at (another user's file
    // under Wine, a socket) can't be opened to be replaced either, and one
    // that is no file of a disk (a FIFO) is not the stream's file: creating
    // TEMPFILE then fails and says what is wrong with it.
    *same = false;
    file_id id;
    if (!handle_identity(windows::handle_of(s), &id))
        return false;
    const HANDLE h = CreateFileW(TEMPFILE_W, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    file_id named;
    const bool known = GetFileType(h) != FILE_TYPE_DISK || handle_identity(h, &named);
    close_handle_keeping_errno(h);
    *same = known && same_file(id, named);
    return known;
}

void remove_created(const created_file& file) {
    // Through the handle kept since creation: never a file someone put in its
    // place, and no name is looked up again.
    if (output_keep == INVALID_HANDLE_VALUE || !same_file(file.id, output_id))
        return;
    set_read_only(output_keep, false); // a read-only file can't be deleted
    mark_for_deletion(output_keep);
    CloseHandle(output_keep);
    output_keep = INVALID_HANDLE_VALUE;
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
    return set_read_only(windows::handle_of(s), (mode & 0222u) == 0);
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

system_copy_result system_copy(stream* source, stream* destination, std::uint64_t, std::uint64_t* moved) {
    // Windows has no copy between two open handles; the buffers are settled
    // as the contract asks, and the caller copies the rest itself.
    *moved = 0;
    if (source->error || destination->error) {
        destination->error = true;
        errno = EIO;
        return system_copy_result::failed;
    }
    if (source->writing) {
        if (!flush(source)) {
            destination->error = true;
            return system_copy_result::failed;
        }
        source->writing = false;
    } else if (source->next < source->filled) {
        const std::size_t pending = source->filled - source->next;
        if (write(destination, source->buffer + source->next, pending) != pending)
            return system_copy_result::failed;
        *moved = pending;
    }
    source->next = source->filled = 0;
    if (!flush(destination))
        return system_copy_result::failed;
    return *moved > 0 ? system_copy_result::progress : system_copy_result::fallback;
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

bool read_some(stream* s, void* buffer, std::size_t count, std::size_t* got) {
    DWORD n = 0;
    if (!ReadFile(windows::handle_of(s), buffer, static_cast<DWORD>(std::min(count, MAX_PIECE)), &n, nullptr)) {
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

std::size_t write_some(stream* s, const void* buffer, std::size_t count) {
    DWORD written = 0;
    if (!WriteFile(windows::handle_of(s), buffer, static_cast<DWORD>(std::min(count, MAX_PIECE)), &written, nullptr) ||
        written == 0) {
        if (written == 0 && GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_DISK_FULL);
        windows::set_errno_from_last_error();
        return 0;
    }
    return written;
}

bool seek_to(stream* s, std::uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(windows::handle_of(s), to, nullptr, FILE_BEGIN)) {
        windows::set_errno_from_last_error();
        return false;
    }
    return true;
}

bool close_file(stream* s) {
    const bool ok = CloseHandle(windows::handle_of(s)) != 0;
    const int e = ok ? 0 : windows::errno_for(GetLastError());
    release(s);
    if (!ok)
        errno = e;
    return ok;
}

} // namespace os

void close_all_streams() {
    if (!pool_ready)
        return;
    for (std::size_t i = 0; i < MAX_STREAMS; ++i)
        if (slot(i)->in_use)
            close(slot(i));
}

bool init_process() {
    // The C runtime does not buffer by lines: on a console each line goes out
    // as it is written (one piece per call); elsewhere output is buffered.
    const bool console = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
    std::setvbuf(stdout, console ? nullptr : stdout_buffer, console ? _IONBF : _IOFBF,
                 sizeof stdout_buffer);
    prepare_pool();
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

unsigned online_cpus() {
    // The processors of the process's affinity mask, as start /affinity sets it.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1)
            ++n;
        return n;
    }
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n >= 1 ? static_cast<unsigned>(n) : 1u;
}

namespace {

struct job_call {
    job_fn job;
    void* context;
    unsigned index;
};

DWORD WINAPI run_job_call(LPVOID arg) {
    const auto& call = *static_cast<const job_call*>(arg);
    call.job(call.context, call.index);
    return 0;
}

// The stack a POSIX thread gets by default, reserved rather than committed.
constexpr SIZE_T JOB_STACK_SIZE = 8u << 20;

} // namespace

void run_jobs(unsigned count, job_fn job, void* context) {
    HANDLE threads[MAX_THREADS] = {};
    job_call calls[MAX_THREADS];
    const unsigned spread = count < MAX_THREADS ? count : MAX_THREADS;
    for (unsigned i = 1; i < spread; ++i) {
        calls[i] = {job, context, i};
        threads[i] = CreateThread(nullptr, JOB_STACK_SIZE, run_job_call, &calls[i],
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    }
    job(context, 0);
    // A thread that could not be started costs speed only: its job runs here.
    for (unsigned i = 1; i < count; ++i)
        if (i >= spread || threads[i] == nullptr)
            job(context, i);
    for (unsigned i = 1; i < spread; ++i) {
        if (threads[i] != nullptr) {
            WaitForSingleObject(threads[i], INFINITE);
            CloseHandle(threads[i]);
        }
    }
}

namespace {

SRWLOCK jobs_mutex = SRWLOCK_INIT;
CONDITION_VARIABLE jobs_signals[2] = {CONDITION_VARIABLE_INIT, CONDITION_VARIABLE_INIT};

} // namespace

void jobs_lock(void*) { AcquireSRWLockExclusive(&jobs_mutex); }
void jobs_unlock(void*) { ReleaseSRWLockExclusive(&jobs_mutex); }
void jobs_wait(void*, unsigned signal) {
    SleepConditionVariableSRW(&jobs_signals[signal & 1u], &jobs_mutex, INFINITE, 0);
}
void jobs_wake(void*, unsigned signal, bool all) {
    if (all)
        WakeAllConditionVariable(&jobs_signals[signal & 1u]);
    else
        WakeConditionVariable(&jobs_signals[signal & 1u]);
}

} // namespace platform
