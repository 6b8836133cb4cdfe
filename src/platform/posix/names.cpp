// Names on POSIX: a name is resolved the way a DOS file system finds a file,
// one path component at a time, without letting a case variant stand in for
// the file the user meant.
#include "platform/platform.h"
#include "platform/posix/system.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_folded(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// Whether `path` names an entry: 1 yes, 0 no (absent, or a directory on the
// way is missing or not searchable, which the later open reports itself),
// -1 when the lookup failed otherwise (errno set).
int entry_exists(const char* path) {
    struct stat st;
    if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return 1;
    return (errno == ENOENT || errno == ENOTDIR || errno == EACCES) ? 0 : -1;
}

// The one entry of directory `dir` that equals `component` (length bytes) but
// for the case of ASCII letters, written over the component. Nothing changes
// when there is none, several, or the directory may not be listed. False
// with errno set when reading the directory fails otherwise.
bool match_folded(const char* dir, char* component, std::size_t length) {
    const int fd = ::openat(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    alignas(8) static char entries[8192];
    char match[256];
    int matches = 0;
    for (;;) {
        const ssize_t got = ::getdents64(fd, entries, sizeof entries);
        if (got < 0) {
            posix::close_keeping_errno(fd);
            return false;
        }
        if (got == 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strlen(name) == length && equal_folded(name, component, length) && matches++ == 0)
                std::memcpy(match, name, length);
        }
    }
    ::close(fd);
    if (matches == 1)
        std::memcpy(component, match, length);
    return true;
}
} // namespace

bool resolve_name(const char* name, char* resolved, std::size_t resolved_size, const char* typed) {
    const std::size_t length = std::strlen(name);
    if (length + 1 > resolved_size || length + 1 > MAX_PATH_BYTES) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (typed == nullptr || std::strlen(typed) != length)
        typed = name;
    std::memcpy(resolved, name, length + 1);
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && resolved[end] != '/')
            ++end;
        const std::size_t part = end - start;
        const bool special = part == 0 || (part == 1 && resolved[start] == '.') ||
                             (part == 2 && resolved[start] == '.' && resolved[start + 1] == '.');
        if (!special) {
            // The path up to this component, as resolved so far, with each
            // spelling in turn.
            char probe[MAX_PATH_BYTES];
            std::memcpy(probe, resolved, end);
            probe[end] = '\0';
            std::memcpy(probe + start, typed + start, part);
            int found = entry_exists(probe);
            if (found == 1)
                std::memcpy(resolved + start, typed + start, part);
            if (found == 0 && std::memcmp(typed + start, name + start, part) != 0) {
                std::memcpy(probe + start, name + start, part);
                found = entry_exists(probe);
            }
            if (found < 0)
                return false;
            if (found == 0) {
                if (start == 0)
                    std::strcpy(probe, ".");
                else if (start == 1)
                    std::strcpy(probe, "/");
                else
                    probe[start - 1] = '\0';
                if (!match_folded(probe, resolved + start, part))
                    return false;
            }
        }
        start = end + 1;
    }
    return true;
}

} // namespace platform
