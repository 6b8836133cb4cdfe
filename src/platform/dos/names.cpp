// Names on DOS. DOS itself resolves a name as its file system does: without
// regard to case, every component cut to 8.3, in upper case. So a name goes
// to DOS as it stands, and where two names must be told apart or known to be
// one file, their full names (int 21h 60h) are compared.
#include "platform/dos/files.h"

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

bool is_tempfile(const stream* s, bool* same) {
    // Any spelling that DOS takes to TEMPFILE: ".\TEMPFILE", "TEMPFILEX"
    // (cut to eight letters), a path through another directory.
    char temp[dos::FULL_NAME_SIZE];
    if (!dos::full_name(TEMPFILE, temp))
        return false;
    *same = std::strcmp(dos::record_of(s).full, temp) == 0;
    return true;
}

} // namespace platform
