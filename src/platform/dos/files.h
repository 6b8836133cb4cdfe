// The DOS platform layer's shared parts: the stream pool, and what it keeps
// beside each stream of the stream's file. DOS reaches a file's attributes
// only through its name, and tells that two names mean one file only by
// their full names, so every stream keeps its file's full name. Internal to
// the DOS platform layer.
#ifndef ZORBEK_PLATFORM_DOS_FILES_H
#define ZORBEK_PLATFORM_DOS_FILES_H

#include "platform/dos/services.h"
#include "platform/platform.h"

#include <cstdint>

namespace platform::dos {

struct file_record {
    char full[FULL_NAME_SIZE];    // full name of the file; empty for the own file
    bool device;                  // a character device (NUL, CON ...), not a file
    bool disk_full;               // a write stored less than it was given
    bool read_only_at_close;      // give the file the read-only attribute once closed
};

// A stream on an open handle, with the file's full name (nullptr: none
// kept). When the pool is full, the handle is closed and the result is
// nullptr with errno ENOMEM.
stream* adopt(std::uint16_t handle, const char* full, bool device);
file_record& record_of(const stream* s);
inline std::uint16_t handle_of(const stream* s) { return static_cast<std::uint16_t>(s->fd); }

// Closes every stream's handle without writing out what its buffer holds,
// for a run that ends at once (a second Ctrl-C, an overrun stack) and whose
// OUTFILE goes anyway.
void abandon_all_streams();

// ---- Created files (created.cpp) -----------------------------------------
// Gives a file, by name, the read-only attribute or takes it away, leaving
// its other attributes. DOS checks the attribute only when a file is opened
// or deleted, but its close writes the directory entry again: the attribute
// is set once the file is closed, never while a handle may still write.
bool set_read_only(const char* name, bool read_only);
// Deletes a file by name, first taking away a read-only attribute, which
// would make DOS refuse the deletion. False with errno set.
bool remove_file(const char* name);
// Deletes the OUTFILE this run created, if there is one: for the ends that
// do not pass through the program's own clean-up.
void remove_output();

} // namespace platform::dos

#endif
