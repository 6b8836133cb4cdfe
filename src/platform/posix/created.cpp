// The steps of creating, checking and deleting the files a run makes, on
// POSIX (platform/created.cpp puts them in order): names are looked up,
// created and deleted through the directory the run holds open for them,
// never through the directories above it; files are locked with flock; a
// file is known by its device and inode.
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The directory a name is looked up in, as the calls that take one want it.
int at(os::directory dir) { return dir == os::HERE ? AT_FDCWD : static_cast<int>(dir); }
int fd(os::file f) { return static_cast<int>(f); }

bool fd_identity(int fd, file_id* id) {
    struct stat st;
    if (posix::status_of(fd, &st) != 0)
        return false;
    *id = posix::identity(st);
    return true;
}

// Identity of the entry `name` of the directory open on `dir` (AT_FDCWD: the
// current directory) itself: a symbolic link is not followed. False with
// errno set.
bool entry_identity(int dir, const char* name, file_id* id) {
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *id = posix::identity(st);
    return true;
}

} // namespace

namespace os {

bool hold_directory(char* path, directory* dir, std::size_t* name_at) {
    // O_PATH: a directory that may be written and searched but not listed
    // still takes the file. The last component keeps any trailing slashes,
    // which the creation refuses as ever.
    std::size_t at = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '/' && path[i + 1] != '/' && path[i + 1] != '\0')
            at = i + 1;
    *dir = HERE; // the current directory is held by the process already
    *name_at = at;
    if (at == 0)
        return true;
    const char first = path[at];
    path[at] = '\0'; // the directory's path, for a moment
    const int held = ::openat(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    path[at] = first;
    if (held < 0)
        return false;
    *dir = held;
    return true;
}

void release_directory(directory dir) {
    if (dir != HERE)
        ::close(static_cast<int>(dir));
}

bool create_new(directory dir, const char* name, new_file kind, file* created) {
    // OUTFILE is private at first: which permissions its content calls for is
    // known only once the mode has been chosen, and they are set before any
    // goes in.
    const int flags = kind == new_file::tempfile ? O_RDWR : O_WRONLY;
    const int made = ::openat(at(dir), name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0)
        return false;
    *created = made;
    return true;
}

bool lock(file f) { return ::flock(fd(f), LOCK_EX | LOCK_NB) == 0; }

bool settle_new(file f, new_file kind, file_id* id) {
    struct stat st;
    if (posix::status_of(fd(f), &st) != 0)
        return false;
    if (kind == new_file::tempfile && (st.st_mode & 07777) != 0600 && ::fchmod(fd(f), 0600) != 0)
        return false; // the umask took bits the run needs
    *id = posix::identity(st);
    return true;
}

int still_named(directory dir, const char* name, file f, const file_id* id) {
    file_id own, named;
    if (id == nullptr) {
        if (!fd_identity(fd(f), &own))
            return -1;
        id = &own;
    }
    if (!entry_identity(at(dir), name, &named))
        return -1;
    return os::same_file(named, *id) ? 1 : 0;
}

bool delete_named(directory dir, const char* name, file*) { return ::unlinkat(at(dir), name, 0) == 0; }

bool duplicate(file f, access, file* copy) {
    const int made = ::fcntl(fd(f), F_DUPFD_CLOEXEC, 0);
    if (made < 0)
        return false;
    *copy = made;
    return true;
}

bool keep_created(file f, const file_id&) {
    // A second descriptor that no stream closes holds the lock until the
    // process ends.
    return ::fcntl(fd(f), F_DUPFD_CLOEXEC, 0) >= 0;
}

void close_quietly(file f) {
    if (f != NO_FILE)
        posix::close_keeping_errno(fd(f));
}

lookup open_stale(const char* name, stale_entry* entry) {
    struct stat seen;
    if (::fstatat(AT_FDCWD, name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? lookup::absent : lookup::failed;
    entry->id = posix::identity(seen);
    entry->f = NO_FILE;
    entry->kind = S_ISLNK(seen.st_mode)   ? entry_kind::link
                  : S_ISDIR(seen.st_mode) ? entry_kind::dir
                  : S_ISREG(seen.st_mode) ? entry_kind::regular
                                          : entry_kind::special;
    if (entry->kind != entry_kind::regular)
        return lookup::found;
    const int opened = ::openat(AT_FDCWD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
        return lookup::failed;
    entry->f = opened;
    return lookup::found;
}

bool examine(const stale_entry& entry, const char*, stale_facts* facts) {
    struct stat st;
    if (posix::status_of(fd(entry.f), &st) != 0)
        return false;
    facts->id = posix::identity(st);
    facts->exact_name = true; // names are looked up as spelled
    facts->owned = st.st_uid == ::geteuid();
    facts->links = static_cast<unsigned long>(st.st_nlink);
    facts->read_only = (st.st_mode & 0222) == 0;
    return true;
}

} // namespace os

void remove_created(const created_file& file) {
    // Looked up and deleted in the directory held since the creation alone:
    // a directory on the path renamed or swapped for a link meanwhile can't
    // point the deletion at another directory's file.
    os::delete_if_named(file.name_at == 0 ? os::HERE : file.directory, file.path + file.name_at, os::NO_FILE,
                        &file.id);
}

bool is_tempfile(const stream* s, bool* same) {
    const int named = os::still_named(os::HERE, TEMPFILE, posix::fd_of(s), nullptr);
    *same = named == 1;
    return named >= 0 || errno == ENOENT; // ENOENT: there is no TEMPFILE
}

} // namespace platform
