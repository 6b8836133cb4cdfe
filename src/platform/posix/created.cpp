// The files a run creates on POSIX: OUTFILE, created in the directory the
// run holds open, and TEMPFILE, created afresh in the current directory; both
// locked, both deleted only while their names still refer to them.
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// TEMPFILE as this run created it: its identity, and the descriptor that
// holds the lock until the file is deleted.
file_id temp_id;
int temp_lock_fd = -1;

bool fd_identity(int fd, file_id* id) {
    struct stat st;
    if (posix::status_of(fd, &st) != 0)
        return false;
    *id = posix::identity(st);
    return true;
}

// Identity of the entry `name` of the directory open on `dir` (AT_FDCWD: the
// current directory) itself: a symbolic link is not followed.
file_id entry_identity(int dir, const char* name) {
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return file_id{};
    return posix::identity(st);
}

// Deletes the entry `name` of directory `dir` while it is still the file
// `id`. Both steps look the name up in that directory alone, never through
// the directories above it, so no one who may rename those can redirect the
// deletion. Keeps errno.
void remove_entry(int dir, const char* name, const file_id& id) {
    const int e = errno;
    if (posix::same_file(entry_identity(dir, name), id))
        ::unlinkat(dir, name, 0);
    errno = e;
}

// Undoes a creation that failed halfway: deletes the new file, but only while
// the name still refers to the file open on fd. When that can't be shown (its
// status can't be read), the file stays: deleting an unproven name could hit
// someone else's file. Keeps the failure's errno.
void unlink_new_file(int dir, const char* name, int fd) {
    file_id id;
    if (fd_identity(fd, &id))
        remove_entry(dir, name, id);
}

// Whether a stale TEMPFILE, as lstat saw it, may be replaced: 0 when it has
// been deleted, else the reason it stays.
int remove_stale_tempfile(const struct stat& seen) {
    if (S_ISLNK(seen.st_mode))
        return ELOOP;
    if (S_ISDIR(seen.st_mode))
        return EISDIR;
    if (!S_ISREG(seen.st_mode))
        return EINVAL;
    // The lock first: a file that another run holds is busy, whatever else.
    const int fd = ::openat(AT_FDCWD, TEMPFILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int failure = 0;
    struct stat st;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || posix::status_of(fd, &st) != 0)
        failure = errno;
    else if (!posix::same_file(posix::identity(st), posix::identity(seen)))
        failure = ESTALE;
    else if (st.st_uid != ::geteuid())
        failure = EPERM; // another user's: it may hold a descriptor on the file
    else if (st.st_nlink != 1)
        failure = EMLINK; // its other name would be destroyed with it
    else if ((st.st_mode & 0222) == 0)
        failure = EACCES; // read-only: kept, even where root could write it
    else if (!posix::same_file(entry_identity(AT_FDCWD, TEMPFILE), posix::identity(st)))
        failure = ESTALE;
    else if (::unlinkat(AT_FDCWD, TEMPFILE, 0) != 0)
        failure = errno;
    ::close(fd);
    return failure;
}

} // namespace

stream* create_output(const char* name, const char* typed, created_file* created) {
    // The name goes straight into *created: until its identity is filled in
    // at the end, nothing is deleted by it.
    *created = created_file{};
    char* const path = created->path;
    if (!resolve_name(name, path, sizeof created->path, typed))
        return nullptr;
    // The directory is held from here on (O_PATH: one that may be written
    // and searched but not listed still takes the file), and the file is
    // created, checked and deleted only through it. The last component
    // keeps any trailing slashes, which the creation refuses as ever.
    std::size_t at = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '/' && path[i + 1] != '/' && path[i + 1] != '\0')
            at = i + 1;
    const char* file = path + at;
    int dir = AT_FDCWD; // the current directory is held by the process already
    if (at != 0) {
        const char first = path[at];
        path[at] = '\0'; // the directory's path, for a moment
        dir = ::openat(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        path[at] = first;
        if (dir < 0)
            return nullptr;
    }
    // Private at first: which permissions its content calls for is known only
    // once the mode has been chosen, and they are set before any goes in.
    const int fd = ::openat(dir, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Locked at once and until the process ends (through a second descriptor
    // that no stream closes), so another run can't take the file over.
    file_id id;
    struct stat named;
    int lock_fd = -1;
    int failure = 0;
    stream* s = nullptr;
    if (fd < 0)
        failure = errno;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !fd_identity(fd, &id) ||
             ::fstatat(dir, file, &named, AT_SYMLINK_NOFOLLOW) != 0)
        failure = errno;
    else if (!posix::same_file(posix::identity(named), id))
        failure = ESTALE; // replaced before it was locked: not ours to delete
    else if ((lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0)
        failure = errno;
    if (failure != 0) {
        if (fd >= 0) {
            errno = failure;
            if (failure != ESTALE)
                unlink_new_file(dir, file, fd);
            ::close(fd);
        }
    } else if ((s = adopt(fd)) == nullptr) {
        failure = ENOMEM;
        ::close(lock_fd); // fd is closed: its identity is known
        remove_entry(dir, file, id);
    }
    if (failure != 0) {
        if (dir != AT_FDCWD)
            ::close(dir);
        errno = failure;
        return nullptr;
    }
    created->id = id;
    created->directory = dir;
    created->name_at = at;
    return s;
}

void remove_created(const created_file& file) {
    remove_entry(file.name_at == 0 ? AT_FDCWD : file.directory, file.path + file.name_at, file.id);
}

stream* create_tempfile() {
    struct stat seen;
    if (::fstatat(AT_FDCWD, TEMPFILE, &seen, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const int failure = remove_stale_tempfile(seen)) {
            errno = failure;
            return nullptr;
        }
    } else if (errno != ENOENT) {
        return nullptr;
    }
    const int fd = ::openat(AT_FDCWD, TEMPFILE, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // Locked before anything else, so no other run takes the new file for a
    // stale one of its own.
    int failure = 0;
    struct stat st, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || posix::status_of(fd, &st) != 0)
        failure = errno;
    else if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        failure = errno; // the umask took bits the run needs
    else if (::fstatat(AT_FDCWD, TEMPFILE, &named, AT_SYMLINK_NOFOLLOW) != 0)
        failure = errno;
    else if (!posix::same_file(posix::identity(named), posix::identity(st)))
        failure = ESTALE;
    int data_fd = -1;
    if (failure == 0 && (data_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0)
        failure = errno;
    stream* s = failure == 0 ? adopt(data_fd) : nullptr;
    if (failure == 0 && s == nullptr)
        failure = errno;
    if (failure != 0) {
        errno = failure;
        if (failure != ESTALE)
            unlink_new_file(AT_FDCWD, TEMPFILE, fd);
        posix::close_keeping_errno(fd);
        return nullptr;
    }
    temp_lock_fd = fd;
    temp_id = posix::identity(st);
    return s;
}

stream* reopen_tempfile(bool) {
    // Through the descriptor that holds the lock, never by name: whatever
    // stands under the name now (a FIFO that would hang the open, another
    // user's file), the run goes on with the file it made.
    const int fd = ::fcntl(temp_lock_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        posix::close_keeping_errno(fd);
        return nullptr;
    }
    return adopt(fd);
}

void remove_tempfile() {
    remove_entry(AT_FDCWD, TEMPFILE, temp_id);
    if (temp_lock_fd >= 0)
        ::close(temp_lock_fd);
    temp_lock_fd = -1;
    temp_id = file_id{};
}

bool is_tempfile(const stream* s, bool* same) {
    struct stat named;
    file_id id;
    if (!fd_identity(posix::fd_of(s), &id))
        return false;
    if (::fstatat(AT_FDCWD, TEMPFILE, &named, AT_SYMLINK_NOFOLLOW) != 0) {
        *same = false;
        return errno == ENOENT;
    }
    *same = posix::same_file(id, posix::identity(named));
    return true;
}

} // namespace platform
