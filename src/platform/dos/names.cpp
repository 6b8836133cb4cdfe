// Names on DOS. DOS itself resolves a name as its file system does: without
// regard to case, every component cut to 8.3, in upper case. So a name goes
// to DOS as it stands (platform/names_as_given.cpp), and where two names must
// be told apart or known to be one file, their full names (int 21h 60h) are
// compared.
#include "platform/dos/files.h"

#include <cstring>

namespace platform {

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
