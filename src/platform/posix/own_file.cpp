// The program's own file on POSIX: the executable the system reports, or,
// when the program was started through the dynamic loader, the file that
// holds its code as the process's mappings name it; and where its program
// part ends, by its ELF headers.
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

// Reads exactly count bytes at an offset, unless the file ends first: *got
// tells how many arrived. False with errno set when a read fails.
bool read_at(int fd, void* buffer, std::size_t count, std::uint64_t offset, std::size_t* got) {
    auto* out = static_cast<unsigned char*>(buffer);
    *got = 0;
    while (*got < count) {
        const ssize_t n = ::pread(fd, out + *got, count - *got, static_cast<off_t>(offset + *got));
        if (n < 0) {
            if (errno == EINTR && !posix::interrupt_seen)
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
        if (n < 0 && errno == EINTR && !posix::interrupt_seen)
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
            if (posix::status_of(fd, &st) != 0) {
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
        if (posix::status_of(fd, &exe) != 0) {
            posix::close_keeping_errno(fd);
            return nullptr;
        }
        const bool found = ::fstatat(AT_FDCWD, program.interpreter, &loader, 0) == 0;
        if (!found && errno != ENOENT) {
            posix::close_keeping_errno(fd);
            return nullptr;
        }
        if (found && os::same_file(posix::identity(exe), posix::identity(loader))) {
            ::close(fd);
            fd = open_mapped_file(program.headers);
            if (fd < 0)
                return nullptr;
        }
    }
    return adopt(fd);
}

bool program_end(const stream* s, std::uint64_t* end) {
    const int fd = posix::fd_of(s);
    struct stat st;
    if (posix::status_of(fd, &st) != 0)
        return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned char ident[EI_NIDENT];
    std::size_t got = 0;
    if (!read_at(fd, ident, sizeof ident, 0, &got))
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
        return elf_end(fd, elf64, size, end);
    if (ident[EI_CLASS] == ELFCLASS32)
        return elf_end(fd, elf32, size, end);
    errno = ENOEXEC;
    return false;
}

// An ELF file has no signature of its own behind its program.
bool appended_end(const stream* s, std::uint64_t* end) { return file_size(s, end); }

} // namespace platform
