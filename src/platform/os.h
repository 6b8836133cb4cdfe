// What each system's platform layer gives the parts that every system
// shares: the calls that move bytes between an open file and a stream's
// buffer, and the system's own copy between two files (for
// platform/stream.cpp); the steps of creating, checking and deleting the
// files a run makes (for platform/created.cpp); threads (for
// platform/jobs.cpp). Internal to the platform layer.
#ifndef ZORBEK_PLATFORM_OS_H
#define ZORBEK_PLATFORM_OS_H

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace platform::os {

// An open file as the system names it (a descriptor, a handle), in a form
// that holds any system's.
using file = std::intptr_t;
inline constexpr file NO_FILE = -1;

// Whether two identities are known and name one file.
inline bool same_file(const file_id& a, const file_id& b) {
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

// Reads up to count bytes into buffer: *got is the number read, 0 at the end
// of the file. False with errno set on failure. A call cut short by a signal
// is repeated unless an interrupt has arrived.
bool read_some(file f, void* buffer, std::size_t count, std::size_t* got);
// Writes between 1 and count bytes of buffer and returns how many; 0 with
// errno set on failure (a full disk included), never 0 otherwise. A call cut
// short by a signal is repeated unless an interrupt has arrived.
std::size_t write_some(file f, const void* buffer, std::size_t count);
// Moves the file position to an absolute offset. False with errno set.
bool seek_to(file f, std::uint64_t offset);
// Closes the file, whatever the outcome. False with errno set when the close
// reported a failure.
bool close_file(file f);

enum class copy_outcome {
    copied,      // *copied bytes (possibly 0, after an interrupt) were copied
    none,        // nothing was copied: the end of the source, or a file
                 // system that copies nothing this way for files whose size
                 // it doesn't know
    unsupported, // the system can't copy between these two files (another
                 // file system, not regular files, no such service)
    failed,      // a read or a write inside the copy failed: errno is set
};
// Copies up to count bytes from the source's file position to the
// destination's inside the system, without passing them through this
// process, and advances both positions. Called with both streams' buffers
// settled. A system without such a service answers unsupported.
copy_outcome copy_range(file source, file destination, std::uint64_t count, std::uint64_t* copied);

// ---- The files a run creates --------------------------------------------
// Where names are looked up: a directory the run holds open for a file it
// creates there, or HERE, the current directory. A system without such
// handles looks every name up from the current directory.
using directory = std::intptr_t;
inline constexpr directory HERE = -1;
// Holds the directory in which the file named by `path` (a resolved name) is
// to be created, and tells where the file's own name begins in path. A
// system without directory handles gives HERE and 0. False with errno set.
bool hold_directory(char* path, directory* dir, std::size_t* name_at);
void release_directory(directory dir);

enum class new_file { output, tempfile };
// Creates the entry `name` of dir, new and never through a link: an existing
// entry (even a dangling symbolic link or a device's name) fails with EEXIST
// and is not touched. OUTFILE is for writing and private (0600 within the
// umask) until its permissions are set; TEMPFILE is for reading and writing
// and private whatever the umask, where the system makes it so at creation.
// False with errno set; nothing is left to undo then.
bool create_new(directory dir, const char* name, new_file kind, file* created);
// Takes the run's lock on a file, without waiting, so that no other run
// takes it for its own; false with errno set when another run holds it. A
// system without locks succeeds.
bool lock(file f);
// The identity of a file this run has just created and locked. TEMPFILE is
// also made private here where the umask may have taken bits from it.
bool settle_new(file f, new_file kind, file_id* id);
// Whether the entry `name` of dir is still the file `id` (nullptr: the file
// open as f): 1 yes, 0 no, -1 when that can't be told (errno set). A system
// on which nobody can rename or replace a file that this run holds open says
// 1 without looking.
int still_named(directory dir, const char* name, file f, const file_id* id);
// Deletes the entry `name` of dir, the file open as *f. A system that
// deletes through the handle uses *f; one that can't delete an open file
// closes it first and sets *f to NO_FILE. False with errno set.
bool delete_named(directory dir, const char* name, file* f);

enum class access { same, read, read_write };
// A second handle on an open file, sharing its file position; `same` gives
// it the first one's access. False with errno set.
bool duplicate(file f, access a, file* copy);
// Keeps OUTFILE open until the process ends, apart from its stream (which a
// failure closes first): a lock stays held through it, and a system that
// deletes through a handle deletes OUTFILE through it.
bool keep_created(file f, const file_id& id);
// Closes a file on a failure path, keeping errno; NO_FILE is left alone.
void close_quietly(file f);

// (Given by platform/created.cpp, for every system.) Deletes the entry `name`
// of dir, open as f (NO_FILE: not open; closed here), but only while the
// name still refers to that file (`id`, or f's own when nullptr). When that
// can't be shown, the file stays: deleting an unproven name could hit
// someone else's file. Keeps errno. It undoes a creation that failed
// halfway, and removes TEMPFILE and a failed run's OUTFILE.
void delete_if_named(directory dir, const char* name, file f, const file_id* id);

// A TEMPFILE found in the current directory, as it was first seen. (No
// initialisers here: open_stale and examine fill in every field, and the
// defaults would be copied in from read-only data at every use.)
enum class entry_kind { regular, dir, link, special };
struct stale_entry {
    entry_kind kind;
    file f; // open on it if it is a regular file and the system needs that, else NO_FILE
    file_id id;
};
enum class lookup { absent, found, failed };
// Looks at the entry `name` of the current directory without following a
// link, and opens it, without waiting, when it is a regular file. failed:
// errno set (EAGAIN when another run holds it so that it can't be opened).
lookup open_stale(const char* name, stale_entry* entry);
// What decides whether a stale file may be deleted, as examine finds it once
// it is locked (false with errno set when it can't be examined).
struct stale_facts {
    file_id id;
    bool exact_name; // stored under exactly `name`, in this directory
    bool owned;      // the effective user's (or given to this user's new files)
    bool read_only;
    unsigned long links;
};
bool examine(const stale_entry& entry, const char* name, stale_facts* facts);

// ---- Threads ---------------------------------------------------------------
// One job, to run on a thread of its own.
struct job_call {
    job_fn job;
    void* context;
    unsigned index;
};
// A thread as the system names it.
using thread = std::uintptr_t;
// Starts a thread that makes the call and ends; *started names it. False
// when no thread can be started now (a system without threads always says
// so).
bool start_thread(job_call* call, thread* started);
// Waits until the thread has ended, and lets it go.
void join_thread(thread t);

} // namespace platform::os

#endif
