#include "platform/dos/errors.h"

#include <cerrno>

namespace platform::dos {

// The codes DOS shares with Windows (its extended errors, 1 to 89) map as the
// Windows build maps them. The critical errors that only DOS's drivers report
// (19 + the int 24h code) map as Linux reports the same fault: a drive
// without a disk is ENOMEDIUM there, a bad sector EIO.
int errno_for(std::uint16_t dos_error) {
    switch (dos_error) {
    case 2:  // file not found
    case 3:  // path not found
    case 15: // invalid drive
    case 18: // no more files
    case 53: // network path not found
    case 67: // network name not found
        return ENOENT;
    case 4:
        return EMFILE;
    case 5:  // access denied (a read-only file, a directory)
    case 16: // the current directory
    case 19: // write-protected disk
    case 32: // sharing violation
    case 33: // lock violation
    case 65: // network access denied
    case 82: // can't make a directory entry
        return EACCES;
    case 6:
        return EBADF;
    case 8:  // not enough memory
    case 14: // out of memory
        return ENOMEM;
    case 80:
        return EEXIST;
    case 39: // disk full
        return ENOSPC;
    case 17:
        return EXDEV;
    case 21: // drive not ready: no disk in it
        return ENOMEDIUM;
    case 20: // unknown unit
    case 22: // unknown command
    case 23: // CRC error
    case 24: // bad request length
    case 25: // seek error
    case 26: // unknown media type
    case 27: // sector not found
    case 28: // printer out of paper
    case 29: // write fault
    case 30: // read fault
    case 31: // general failure
    case 34: // invalid disk change
    case 83: // critical error answered with "fail"
        return EIO;
    default:
        return EINVAL;
    }
}

namespace {

struct error_entry {
    unsigned char number;
    const char* text;
};

// Every number that errno_for gives, and those the platform layer sets itself.
constexpr error_entry TEXTS[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {ESTALE, "Stale file handle"},
    {ENOMEDIUM, "No medium found"},
};

} // namespace

const char* error_text(int number) {
    for (const error_entry& e : TEXTS)
        if (e.number == number)
            return e.text;
    return nullptr;
}

} // namespace platform::dos
