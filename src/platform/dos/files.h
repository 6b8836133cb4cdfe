// What the files of the DOS platform layer share: the table of open files.
// DOS reaches a file's attributes only through its name, and tells that two
// names mean one file only by their full names, so every open file keeps its
// full name beside its handle; an os::file on DOS is its place in this table,
// and what is kept there travels with it through streams and duplicates.
// Internal to the DOS platform layer.
#ifndef ZORBEK_PLATFORM_DOS_FILES_H
#define ZORBEK_PLATFORM_DOS_FILES_H

#include "platform/dos/services.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/stream.h"

#include <cstdint>

namespace platform::dos {

struct file_record {
    bool open;
    std::uint16_t handle;
    char full[FULL_NAME_SIZE];    // full name of the file; empty for the own file
    bool device;                  // a character device (NUL, CON ...), not a file
    bool disk_full;               // a write stored less than it was given
    bool read_only_at_close;      // give the file the read-only attribute once closed
};

// An open handle entered in the table, with the file's full name (nullptr:
// none kept). When the table is full, the handle is closed and the result is
// NO_FILE with errno ENOMEM.
os::file enter_file(std::uint16_t handle, const char* full, bool device);
file_record& record(os::file f);
// Closes the handle as it stands (no attribute is set) and frees its place.
void release_file(os::file f);

// A stream on an open handle (platform/stream.h), as enter_file takes it.
stream* adopt(std::uint16_t handle, const char* full, bool device);
inline file_record& record_of(const stream* s) { return record(file_of(s)); }
inline std::uint16_t handle_of(const stream* s) { return record_of(s).handle; }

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
