// The steps of creating, checking and deleting the files a run makes, on
// Windows (platform/created.cpp puts them in order). OUTFILE and TEMPFILE are
// created new and held without delete sharing for the whole run, so nobody
// can rename or replace them, and deleted through the run's own handle, never
// by name: a delete disposition set on that handle can only ever reach the
// file it created.
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <cerrno>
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

bool take_lock(HANDLE h) {
    OVERLAPPED where{};
    where.Offset = LOCK_OFFSET_LOW;
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

} // namespace

bool windows::mark_for_deletion(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

namespace os {

bool hold_directory(char*, directory* dir, std::size_t* name_at) {
    // Names are looked up whole, from the current directory.
    *dir = HERE;
    *name_at = 0;
    return true;
}

void release_directory(directory) {}

bool create_new(directory, const char* name, new_file kind, file* created) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (kind == new_file::tempfile) {
        owner_only security;
        h = CreateFileW(windows::TEMPFILE_W, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &security.attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            windows::set_errno_from_last_error();
            return false;
        }
        *created = windows::file(h);
        return true;
    }
    wchar_t path[MAX_PATH_BYTES];
    if (!windows::widen(name, path, std::size(path)))
        return false;
    if (windows::is_device_name(path)) {
        errno = EEXIST;
        return false;
    }
    // CREATE_NEW: an existing entry of that name, in any case, a reparse
    // point included, fails and is not touched.
    h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A directory of that name is refused as access denied: it exists.
        errno = (error == ERROR_ACCESS_DENIED && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
                    ? EEXIST
                    : windows::errno_for(error);
        return false;
    }
    // Any other name that reaches a device exists as well.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        errno = EEXIST;
        return false;
    }
    *created = windows::file(h);
    return true;
}

bool lock(file f) {
    if (take_lock(windows::handle(f)))
        return true;
    errno = EAGAIN;
    return false;
}

bool settle_new(file f, new_file, file_id* id) { return windows::handle_identity(windows::handle(f), id); }

int still_named(directory, const char*, file, const file_id*) {
    return 1; // held without delete sharing: nobody can rename or replace it
}

bool delete_named(directory, const char*, file* f) {
    if (windows::mark_for_deletion(windows::handle(*f)))
        return true;
    windows::set_errno_from_last_error();
    return false;
}

bool duplicate(file f, access a, file* copy) {
    const DWORD rights = a == access::read_write ? (GENERIC_READ | GENERIC_WRITE) : a == access::read ? GENERIC_READ : 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), windows::handle(f), GetCurrentProcess(), &h, rights, FALSE,
                         a == access::same ? DUPLICATE_SAME_ACCESS : 0)) {
        windows::set_errno_from_last_error();
        return false;
    }
    *copy = windows::file(h);
    return true;
}

bool keep_created(file f, const file_id& id) {
    file keep = NO_FILE;
    if (!duplicate(f, access::same, &keep))
        return false;
    windows::output_keep = windows::handle(keep);
    windows::output_id = id;
    return true;
}

void close_quietly(file f) {
    if (f != NO_FILE)
        windows::close_handle_keeping_errno(windows::handle(f));
}

lookup open_stale(const char*, stale_entry* entry) {
    // Only TEMPFILE is ever looked at so.
    const HANDLE h = CreateFileW(windows::TEMPFILE_W, GENERIC_READ | DELETE | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Another run holds it without sharing deletion: it is in use.
        const DWORD error = GetLastError();
        errno = error == ERROR_SHARING_VIOLATION ? EAGAIN : windows::errno_for(error);
        return errno == ENOENT ? lookup::absent : lookup::failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    entry->f = NO_FILE;
    if (!windows::handle_identity(h, &entry->id, &info)) {
        windows::close_handle_keeping_errno(h);
        return lookup::failed;
    }
    entry->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::dir
                  : (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || GetFileType(h) != FILE_TYPE_DISK
                      ? entry_kind::special
                      : entry_kind::regular;
    if (entry->kind == entry_kind::regular)
        entry->f = windows::file(h);
    else
        CloseHandle(h);
    return lookup::found;
}

bool examine(const stale_entry& entry, const char*, stale_facts* facts) {
    const HANDLE h = windows::handle(entry.f);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!windows::handle_identity(h, &facts->id, &info))
        return false;
    facts->exact_name = windows::stored_here_as(h, windows::TEMPFILE_W);
    facts->owned = owned_by_user(h);
    facts->links = info.nNumberOfLinks;
    facts->read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

} // namespace os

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
    const HANDLE h = CreateFileW(windows::TEMPFILE_W, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    file_id named;
    const bool known = GetFileType(h) != FILE_TYPE_DISK || windows::handle_identity(h, &named);
    windows::close_handle_keeping_errno(h);
    *same = known && os::same_file(id, named);
    return known;
}

void remove_created(const created_file& file) {
    // Through the handle kept since creation: never a file someone put in its
    // place, and no name is looked up again.
    if (windows::output_keep == INVALID_HANDLE_VALUE || !os::same_file(file.id, windows::output_id))
        return;
    windows::set_read_only(windows::output_keep, false); // a read-only file can't be deleted
    windows::mark_for_deletion(windows::output_keep);
    CloseHandle(windows::output_keep);
    windows::output_keep = INVALID_HANDLE_VALUE;
}

} // namespace platform
