// POSIX implementation of the platform layer.
#include "platform/os_file.h"
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {
namespace {

stream pool[MAX_STREAMS];

volatile std::sig_atomic_t interrupt_seen = 0;

// TEMPFILE as this run created it: its identity, and the descriptor that
// holds the lock until the file is deleted.
file_id temp_id;
int temp_lock_fd = -1;

char stdout_buffer[4096];

// Names are opened and examined with the calls that take a directory
// (openat, fstatat; AT_FDCWD for the current one) throughout: OUTFILE needs
// them, and one entry point of the C library for each keeps the executable
// small. For the same reason a descriptor's status is fstatat on it too.
int status_of(int fd, struct stat* st) { return ::fstatat(fd, "", st, AT_EMPTY_PATH); }

file_id identity(const struct stat& st) {
    return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

bool same_file(const file_id& a, const file_id& b) {
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

bool fd_identity(int fd, file_id* id) {
    struct stat st;
    if (status_of(fd, &st) != 0)
        return false;
    *id = identity(st);
    return true;
}

// Identity of the entry `name` of the directory open on `dir` (AT_FDCWD: the
// current directory) itself: a symbolic link is not followed.
file_id entry_identity(int dir, const char* name) {
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return file_id{};
    return identity(st);
}

// Deletes the entry `name` of directory `dir` while it is still the file
// `id`. Both steps look the name up in that directory alone, never through
// the directories above it, so no one who may rename those can redirect the
// deletion. Keeps errno.
void remove_entry(int dir, const char* name, const file_id& id) {
    const int e = errno;
    if (same_file(entry_identity(dir, name), id))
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

// Wraps an open descriptor in a pool stream, or closes it when the pool is full.
stream* adopt(int fd) {
    for (stream& s : pool) {
        if (!s.in_use) {
            s.fd = fd;
            s.in_use = true;
            s.eof = s.error = s.writing = false;
            s.next = s.filled = 0;
            return &s;
        }
    }
    ::close(fd);
    errno = ENOMEM;
    return nullptr;
}

void release(stream* s) {
    s->in_use = false;
    s->fd = -1;
}


// Reads exactly count bytes at an offset, unless the file ends first: *got
// tells how many arrived. False with errno set when a read fails.
bool read_at(int fd, void* buffer, std::size_t count, std::uint64_t offset, std::size_t* got) {
    auto* out = static_cast<unsigned char*>(buffer);
    *got = 0;
    while (*got < count) {
        const ssize_t n = ::pread(fd, out + *got, count - *got, static_cast<off_t>(offset + *got));
        if (n < 0) {
            if (errno == EINTR && !interrupt_seen)
                continue;
            return false;
        }
        if (n == 0)
            break;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t end_of(std::uint64_t offset, std::uint64_t size) {
    std::uint64_t end;
    return __builtin_add_overflow(offset, size, &end) ? UINT64_MAX : end;
}

// Where the fields that bound the file's parts lie in each ELF class, so one
// walk serves both. Offsets and sizes are `word` bytes wide, counts 2.
struct elf_layout {
    std::size_t word;
    std::size_t header, phoff, shoff, ehsize, phentsize, phnum, shentsize, shnum;
    std::size_t phdr, p_offset, p_filesz;
    std::size_t shdr, sh_type, sh_offset, sh_size;
};

#define ELF_LAYOUT(bits)                                                                           \
    elf_layout {                                                                                   \
        bits / 8, sizeof(Elf##bits##_Ehdr), offsetof(Elf##bits##_Ehdr, e_phoff),                   \
            offsetof(Elf##bits##_Ehdr, e_shoff), offsetof(Elf##bits##_Ehdr, e_ehsize),              \
            offsetof(Elf##bits##_Ehdr, e_phentsize), offsetof(Elf##bits##_Ehdr, e_phnum),           \
            offsetof(Elf##bits##_Ehdr, e_shentsize), offsetof(Elf##bits##_Ehdr, e_shnum),           \
            sizeof(Elf##bits##_Phdr), offsetof(Elf##bits##_Phdr, p_offset),                        \
            offsetof(Elf##bits##_Phdr, p_filesz), sizeof(Elf##bits##_Shdr),                        \
            offsetof(Elf##bits##_Shdr, sh_type), offsetof(Elf##bits##_Shdr, sh_offset),            \
            offsetof(Elf##bits##_Shdr, sh_size)                                                    \
    }
constexpr elf_layout elf64 = ELF_LAYOUT(64);
constexpr elf_layout elf32 = ELF_LAYOUT(32);
#undef ELF_LAYOUT

// A field of `size` bytes (2, 4 or 8) in the system's byte order.
std::uint64_t field(const unsigned char* at, std::size_t size) {
    std::uint16_t v16;
    std::uint32_t v32;
    std::uint64_t v64;
    switch (size) {
    case 2:
        std::memcpy(&v16, at, 2);
        return v16;
    case 4:
        std::memcpy(&v32, at, 4);
        return v32;
    default:
        std::memcpy(&v64, at, 8);
        return v64;
    }
}

// Where the executable's header tables are read, a piece at a time.
alignas(8) unsigned char header_piece[4096];

// Raises *end to the end of a table of `count` entries of `entry_size` bytes
// at `offset`, and to the end of the file part of each entry (sections: when
// `sections`, except those that take no file space). A table that doesn't fit
// the file is not read: its own end already lies past the file's.
bool table_end(int fd, const elf_layout& l, bool sections, std::uint64_t file_size, std::uint64_t offset,
               std::uint64_t count, std::uint64_t entry_size, std::uint64_t* end) {
    if (count == 0)
        return true;
    if (entry_size < (sections ? l.shdr : l.phdr)) {
        errno = ENOEXEC;
        return false;
    }
    const std::uint64_t table = end_of(offset, count > UINT64_MAX / entry_size ? UINT64_MAX : count * entry_size);
    *end = std::max(*end, table);
    if (table > file_size)
        return true;
    const std::uint64_t per_piece = std::max<std::uint64_t>(1, sizeof header_piece / entry_size);
    for (std::uint64_t first = 0; first < count; first += per_piece) {
        const std::uint64_t n = std::min(per_piece, count - first);
        std::size_t got = 0;
        if (!read_at(fd, header_piece, static_cast<std::size_t>(std::min<std::uint64_t>(n * entry_size, sizeof header_piece)),
                     offset + first * entry_size, &got))
            return false;
        for (std::uint64_t i = 0; i < n && i * entry_size + entry_size <= got; ++i) {
            const unsigned char* e = header_piece + i * entry_size;
            std::uint64_t part_offset, part_size;
            if (sections) {
                const auto type = field(e + l.sh_type, 4);
                if (type == SHT_NOBITS || type == SHT_NULL)
                    continue;
                part_offset = field(e + l.sh_offset, l.word);
                part_size = field(e + l.sh_size, l.word);
            } else {
                part_offset = field(e + l.p_offset, l.word);
                part_size = field(e + l.p_filesz, l.word);
            }
            if (part_size != 0)
                *end = std::max(*end, end_of(part_offset, part_size));
        }
    }
    return true;
}

bool elf_end(int fd, const elf_layout& l, std::uint64_t file_size, std::uint64_t* end) {
    unsigned char header[sizeof(Elf64_Ehdr)];
    std::size_t got = 0;
    if (!read_at(fd, header, l.header, 0, &got))
        return false;
    *end = l.header;
    if (got < l.header)
        return true; // cut inside the header itself
    *end = std::max(*end, field(header + l.ehsize, 2));
    const std::uint64_t shoff = field(header + l.shoff, l.word);
    if (!table_end(fd, l, false, file_size, field(header + l.phoff, l.word), field(header + l.phnum, 2),
                   field(header + l.phentsize, 2), end))
        return false;
    if (shoff == 0)
        return true;
    // Many sections: the count is in the first section header.
    std::uint64_t sections = field(header + l.shnum, 2);
    if (sections == 0) {
        if (!read_at(fd, header_piece, l.shdr, shoff, &got))
            return false;
        if (got < l.shdr) {
            *end = std::max(*end, end_of(shoff, l.shdr));
            return true;
        }
        sections = field(header_piece + l.sh_size, l.word);
    }
    return table_end(fd, l, true, file_size, shoff, sections, field(header + l.shentsize, 2), end);
}

// The main program's interpreter path and the address of its program
// headers, from the program as loaded.
struct loaded_program {
    const char* interpreter = nullptr;
    std::uintptr_t headers = 0;
};

extern "C" int first_object(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* program = static_cast<loaded_program*>(data);
    program->headers = reinterpret_cast<std::uintptr_t>(info->dlpi_phdr);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_INTERP)
            program->interpreter = reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    return 1; // the main program comes first
}

// Opens the file mapped at `address` as /proc/self/maps names it, accepting
// it only if it is the very file mapped there (same device and inode): the
// name may have been given to another file since.
int open_mapped_file(std::uintptr_t address) {
    const int maps = ::openat(AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return -1;
    static char chunk[4096];
    static char line[MAX_PATH_BYTES * 16];
    std::size_t used = 0;
    bool overlong = false;
    for (;;) {
        const ssize_t n = ::read(maps, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR && !interrupt_seen)
            continue;
        if (n <= 0) {
            posix::close_keeping_errno(maps);
            if (n == 0)
                errno = ESTALE; // no mapping holds the program
            return -1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                if (used + 1 < sizeof line)
                    line[used++] = chunk[i];
                else
                    overlong = true;
                continue;
            }
            line[used] = '\0';
            const bool skip = overlong;
            used = 0;
            overlong = false;
            // low-high perms offset major:minor inode path
            unsigned long low = 0, high = 0, inode = 0;
            unsigned major_number = 0, minor_number = 0;
            int path_at = 0;
            if (skip || std::sscanf(line, "%lx-%lx %*s %*x %x:%x %lu %n", &low, &high, &major_number,
                                    &minor_number, &inode, &path_at) < 5 ||
                address < low || address >= high)
                continue;
            ::close(maps);
            const char* path = line + path_at;
            const int fd = path[0] == '/' ? ::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC) : -1;
            if (path[0] != '/')
                errno = ESTALE;
            if (fd < 0)
                return -1;
            struct stat st;
            if (status_of(fd, &st) != 0) {
                posix::close_keeping_errno(fd);
                return -1;
            }
            if (major(st.st_dev) != major_number || minor(st.st_dev) != minor_number || st.st_ino != inode) {
                ::close(fd);
                errno = ESTALE;
                return -1;
            }
            return fd;
        }
    }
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || status_of(fd, &st) != 0)
        failure = errno;
    else if (!same_file(identity(st), identity(seen)))
        failure = ESTALE;
    else if (st.st_uid != ::geteuid())
        failure = EPERM; // another user's: it may hold a descriptor on the file
    else if (st.st_nlink != 1)
        failure = EMLINK; // its other name would be destroyed with it
    else if ((st.st_mode & 0222) == 0)
        failure = EACCES; // read-only: kept, even where root could write it
    else if (!same_file(entry_identity(AT_FDCWD, TEMPFILE), identity(st)))
        failure = ESTALE;
    else if (::unlinkat(AT_FDCWD, TEMPFILE, 0) != 0)
        failure = errno;
    ::close(fd);
    return failure;
}

extern "C" void on_interrupt(int) { interrupt_seen = 1; }

} // namespace


stream* open_own_executable() {
    int fd = ::openat(AT_FDCWD, "/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Started as "loader program ...", the system's executable is the loader;
    // the program is then found as the file it was mapped from.
    loaded_program program;
    ::dl_iterate_phdr(first_object, &program);
    if (program.interpreter != nullptr) {
        struct stat exe, loader;
        if (status_of(fd, &exe) != 0) {
            posix::close_keeping_errno(fd);
            return nullptr;
        }
        const bool found = ::fstatat(AT_FDCWD, program.interpreter, &loader, 0) == 0;
        if (!found && errno != ENOENT) {
            posix::close_keeping_errno(fd);
            return nullptr;
        }
        if (found && same_file(identity(exe), identity(loader))) {
            ::close(fd);
            fd = open_mapped_file(program.headers);
            if (fd < 0)
                return nullptr;
        }
    }
    return adopt(fd);
}

bool program_end(const stream* s, std::uint64_t* end) {
    struct stat st;
    if (status_of(s->fd, &st) != 0)
        return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned char ident[EI_NIDENT];
    std::size_t got = 0;
    if (!read_at(s->fd, ident, sizeof ident, 0, &got))
        return false;
    if (got < sizeof ident) {
        *end = sizeof ident; // too short to tell: cut
        return true;
    }
    const unsigned char native = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != native) {
        errno = ENOEXEC;
        return false;
    }
    if (ident[EI_CLASS] == ELFCLASS64)
        return elf_end(s->fd, elf64, size, end);
    if (ident[EI_CLASS] == ELFCLASS32)
        return elf_end(s->fd, elf32, size, end);
    errno = ENOEXEC;
    return false;
}

// An ELF file has no signature of its own behind its program.
bool appended_end(const stream* s, std::uint64_t* end) { return file_size(s, end); }

stream* open_input(const char* name, const char* typed) {
    char path[MAX_PATH_BYTES];
    if (!resolve_name(name, path, sizeof path, typed))
        return nullptr;
    // O_NONBLOCK: a FIFO or a device must not hold up the open; start_reading
    // restores blocking reads where the content is wanted.
    const int fd = ::openat(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (status_of(fd, &st) != 0) {
        posix::close_keeping_errno(fd);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    return adopt(fd);
}

bool start_reading(stream* s) {
    struct stat st;
    if (status_of(s->fd, &st) != 0)
        return false;
    if (S_ISFIFO(st.st_mode)) {
        // Until a writer has come, a FIFO opened without waiting reads as
        // empty; poll waits for its data or for its writer to leave.
        pollfd p{s->fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0)
            if (errno != EINTR || interrupt_seen)
                return false;
    }
    const int flags = ::fcntl(s->fd, F_GETFL);
    return flags >= 0 && ((flags & O_NONBLOCK) == 0 || ::fcntl(s->fd, F_SETFL, flags & ~O_NONBLOCK) == 0);
}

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
    else if (!same_file(identity(named), id))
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || status_of(fd, &st) != 0)
        failure = errno;
    else if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        failure = errno; // the umask took bits the run needs
    else if (::fstatat(AT_FDCWD, TEMPFILE, &named, AT_SYMLINK_NOFOLLOW) != 0)
        failure = errno;
    else if (!same_file(identity(named), identity(st)))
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
    temp_id = identity(st);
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
    if (!fd_identity(s->fd, &id))
        return false;
    if (::fstatat(AT_FDCWD, TEMPFILE, &named, AT_SYMLINK_NOFOLLOW) != 0) {
        *same = false;
        return errno == ENOENT;
    }
    *same = same_file(id, identity(named));
    return true;
}

bool permissions(const stream* s, unsigned* mode) {
    struct stat st;
    if (status_of(s->fd, &st) != 0)
        return false;
    *mode = static_cast<unsigned>(st.st_mode & 07777);
    return true;
}

bool set_permissions(const stream* s, unsigned mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(s->fd, static_cast<mode_t>(mode & 0777) & ~mask) == 0;
}

bool file_size(const stream* s, std::uint64_t* size) {
    struct stat st;
    if (status_of(s->fd, &st) != 0)
        return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool version_of(const stream* s, file_version* version) {
    struct stat st;
    if (status_of(s->fd, &st) != 0)
        return false;
    *version = file_version{};
    if (!S_ISREG(st.st_mode))
        return true;
    version->regular = true;
    version->size = static_cast<std::uint64_t>(st.st_size);
    version->modified_seconds = st.st_mtim.tv_sec;
    version->modified_nanoseconds = st.st_mtim.tv_nsec;
    version->changed_seconds = st.st_ctim.tv_sec;
    version->changed_nanoseconds = st.st_ctim.tv_nsec;
    return true;
}

namespace os {

bool read_some(stream* s, void* buffer, std::size_t count, std::size_t* got) {
    for (;;) {
        const ssize_t n = ::read(s->fd, buffer, count);
        if (n >= 0) {
            *got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR || interrupt_seen)
            return false;
    }
}

std::size_t write_some(stream* s, const void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(s->fd, buffer, count);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n == 0) {
            errno = ENOSPC; // nothing stored and no reason given
            return 0;
        }
        if (errno != EINTR || interrupt_seen)
            return 0;
    }
}

bool seek_to(stream* s, std::uint64_t offset) {
    return ::lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool close_file(stream* s) {
    const bool ok = ::close(s->fd) == 0;
    const int e = errno;
    release(s);
    errno = e;
    return ok;
}

} // namespace os

void close_all_streams() {
    for (stream& s : pool)
        if (s.in_use)
            close(&s);
}

bool init_process() {
    std::setvbuf(stdout, stdout_buffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF,
                 sizeof stdout_buffer);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or write returns at once
    bool ok = true;
    // Every signal whose default ends the process from outside interrupts
    // the run, so that it deletes what it created: those of a terminal, a
    // kill, a timer, a limit, the user's own and the real-time ones. Not one
    // that was ignored when the run started (nohup's SIGHUP), and not those
    // of a fault of the program itself (SIGSEGV, SIGABRT and the like),
    // which debuggers and sanitizers must still see.
    constexpr std::uint32_t interrupts =
        1u << SIGHUP | 1u << SIGINT | 1u << SIGQUIT | 1u << SIGTERM | 1u << SIGALRM | 1u << SIGVTALRM |
        1u << SIGPROF | 1u << SIGUSR1 | 1u << SIGUSR2 | 1u << SIGXCPU | 1u << SIGIO | 1u << SIGPWR |
        1u << SIGSTKFLT;
    // The real-time signals are those from 32 on; the C library refuses the
    // few of them that it keeps for itself (EINVAL), and they stay its own.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction was;
        if (sig < 32 && (interrupts >> sig & 1) == 0)
            continue;
        if (::sigaction(sig, nullptr, &was) != 0)
            ok = ok && errno == EINVAL;
        else if (was.sa_handler != SIG_IGN)
            ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    }
    // A write past a file-size limit then fails like one on a full disk and is
    // reported, and OUTFILE deleted, instead of the signal killing the run
    // halfway and leaving a partial OUTFILE behind. Likewise a console line
    // that can't be delivered (a closed pipe) just fails, and the run goes on
    // to its proper end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGXFSZ, SIGPIPE})
        ok = ::sigaction(sig, &ignore, nullptr) == 0 && ok;
    return ok;
}

void print_system_error(const char* prefix) {
    const int e = errno;
    const char* text = ::strerrordesc_np(e);
    if (text == nullptr)
        text = "Unknown error";
    // Gathered, not formatted into a buffer: a prefix of any length (a long
    // program path) keeps its text and its line end.
    char colon[] = ": ";
    char line_end[] = "\n";
    struct iovec parts[4];
    int count = 0;
    if (prefix != nullptr && prefix[0] != '\0') {
        parts[count++] = {const_cast<char*>(prefix), std::strlen(prefix)};
        parts[count++] = {colon, 2};
    }
    parts[count++] = {const_cast<char*>(text), std::strlen(text)};
    parts[count++] = {line_end, 1};
    struct iovec* next = parts;
    while (count > 0) {
        const ssize_t w = ::writev(STDERR_FILENO, next, count);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        // A partial write: skip what went out and send the rest.
        auto done = static_cast<std::size_t>(w);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    errno = e;
}

bool interrupted() { return interrupt_seen != 0; }

const char* environment(const char* name) { return std::getenv(name); }

unsigned online_cpus() {
    // Under taskset or a container's CPU set, the cores that may be used.
    // (The system call: the C library's wrapper and CPU_COUNT are two more
    // imports.)
    unsigned long allowed[16] = {};
    unsigned count = 0;
    if (::syscall(SYS_sched_getaffinity, 0, sizeof allowed, allowed) > 0)
        for (unsigned long cores : allowed)
            for (; cores != 0; cores &= cores - 1)
                ++count;
    if (count >= 1)
        return count;
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n >= 1 ? static_cast<unsigned>(n) : 1u;
}

namespace {

struct job_call {
    job_fn job;
    void* context;
    unsigned index;
};

constexpr std::size_t JOB_STACK_SIZE = 256 * 1024;

void* run_job_call(void* arg) {
    const auto& call = *static_cast<const job_call*>(arg);
    call.job(call.context, call.index);
    return nullptr;
}

} // namespace

void run_jobs(unsigned count, job_fn job, void* context) {
    pthread_t threads[MAX_THREADS];
    job_call calls[MAX_THREADS];
    bool started[MAX_THREADS] = {};
    // A job needs a few KiB of stack. The default of 8 MiB would make the C
    // library unmap stacks when the threads end (its cache keeps 40 MiB), an
    // unmapping it cannot fail from without aborting.
    pthread_attr_t small_stack;
    const bool sized = ::pthread_attr_init(&small_stack) == 0 &&
                       ::pthread_attr_setstacksize(&small_stack, JOB_STACK_SIZE) == 0;
    const unsigned spread = count < MAX_THREADS ? count : MAX_THREADS;
    for (unsigned i = 1; i < spread; ++i) {
        calls[i] = {job, context, i};
        started[i] = ::pthread_create(&threads[i], sized ? &small_stack : nullptr, run_job_call, &calls[i]) == 0;
    }
    job(context, 0);
    for (unsigned i = 1; i < count; ++i)
        if (i >= spread || !started[i])
            job(context, i);
    for (unsigned i = 1; i < spread; ++i)
        if (started[i])
            ::pthread_join(threads[i], nullptr);
}

namespace {

// The lock: 0 free, 1 held, 2 held and maybe waited for. Each signal is a
// count of wakes that a waiter sleeps on until it changes. The kernel puts a
// waiter to sleep only while the word still holds the value it saw, so no
// wake is lost between a look and a sleep, and a wait that returns early (a
// signal, a changed word) is one of the wake-ups for no reason that the
// callers allow. A wake that the system failed to deliver (it never does,
// but a fault injected into the call can make it) costs one backstop's
// sleep, not the run.
std::atomic<int> jobs_lock_word{0};
std::atomic<int> jobs_signal_words[2];
constexpr struct timespec WAKE_BACKSTOP = {0, 50000000};

void futex_wait(std::atomic<int>* word, int seen) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, seen, &WAKE_BACKSTOP, nullptr, 0);
}

void futex_wake(std::atomic<int>* word, int count) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace

void jobs_lock(void*) {
    int seen = 0;
    if (jobs_lock_word.compare_exchange_strong(seen, 1, std::memory_order_acquire))
        return;
    if (seen != 2)
        seen = jobs_lock_word.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        futex_wait(&jobs_lock_word, 2);
        seen = jobs_lock_word.exchange(2, std::memory_order_acquire);
    }
}

void jobs_unlock(void*) {
    if (jobs_lock_word.fetch_sub(1, std::memory_order_release) != 1) {
        jobs_lock_word.store(0, std::memory_order_release);
        futex_wake(&jobs_lock_word, 1);
    }
}

void jobs_wait(void*, unsigned signal) {
    std::atomic<int>* word = &jobs_signal_words[signal & 1u];
    const int seen = word->load(std::memory_order_relaxed);
    jobs_unlock(nullptr);
    futex_wait(word, seen);
    jobs_lock(nullptr);
}

void jobs_wake(void*, unsigned signal, bool all) {
    std::atomic<int>* word = &jobs_signal_words[signal & 1u];
    word->fetch_add(1, std::memory_order_relaxed);
    futex_wake(word, all ? 0x7FFFFFFF : 1);
}

} // namespace platform
