// Names on a system whose file system finds a name without regard to case by
// itself (Windows, DOS): a name goes to it as given, and a new file gets the
// upper-case name the program hands in.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

namespace platform {

bool resolve_name(const char* name, char* resolved, std::size_t resolved_size, const char*) {
    const std::size_t length = std::strlen(name);
    if (length + 1 > resolved_size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(resolved, name, length + 1);
    return true;
}

} // namespace platform
