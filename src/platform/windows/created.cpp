// The files a run creates on Windows, OUTFILE and TEMPFILE: both created new
// and held without delete sharing for the whole run, so nobody can rename or
// replace them, and deleted through the run's own handle, never by name: a
// delete disposition set on that handle can only ever reach the file it
// created.
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <iterator>

#include <aclapi.h>
#include <sddl.h>

namespace platform {

namespace windows {
HANDLE output_keep = INVALID_HANDLE_VALUE;
file_id output_id;
} // namespace windows

namespace {

// TEMPFILE: the handle that holds the lock for the whole run. The stages'
// streams are duplicates of it, so no reopen goes through the name again.
HANDLE temp_handle = INVALID_HANDLE_VALUE;
file_id temp_id;

const wchar_t TEMPFILE_W[] = L"TEMPFILE";

// Far beyond any data, so the lock excludes other runs but not this run's own
// reads and writes (Windows byte-range locks are mandatory).
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFEu;
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFFu;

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
    if (!windows::handle_identity(h, &id, &info))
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
    else if (!windows::mark_for_deletion(h))
        failure = windows::errno_for(GetLastError());
    CloseHandle(h);
    errno = failure;
    return failure == 0;
}

} // namespace

bool windows::mark_for_deletion(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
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
    if (!windows::handle_identity(h, id) ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &keep, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        if (errno == 0 || !id->valid)
            windows::set_errno_from_last_error();
        windows::mark_for_deletion(h);
        windows::close_handle_keeping_errno(h);
        return nullptr;
    }
    windows::output_keep = keep;
    windows::output_id = *id;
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
    else if (!windows::handle_identity(h, &temp_id))
        failure = errno;
    else if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &data, 0, FALSE,
                              DUPLICATE_SAME_ACCESS))
        failure = windows::errno_for(GetLastError());
    if (failure != 0) {
        windows::mark_for_deletion(h);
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
        windows::mark_for_deletion(temp_handle);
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
    if (!windows::handle_identity(windows::handle_of(s), &id))
        return false;
    const HANDLE h = CreateFileW(TEMPFILE_W, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    file_id named;
    const bool known = GetFileType(h) != FILE_TYPE_DISK || windows::handle_identity(h, &named);
    windows::close_handle_keeping_errno(h);
    *same = known && windows::same_file(id, named);
    return known;
}

void remove_created(const created_file& file) {
    // Through the handle kept since creation: never a file someone put in its
    // place, and no name is looked up again.
    if (windows::output_keep == INVALID_HANDLE_VALUE || !windows::same_file(file.id, windows::output_id))
        return;
    windows::set_read_only(windows::output_keep, false); // a read-only file can't be deleted
    windows::mark_for_deletion(windows::output_keep);
    CloseHandle(windows::output_keep);
    windows::output_keep = INVALID_HANDLE_VALUE;
}

} // namespace platform
