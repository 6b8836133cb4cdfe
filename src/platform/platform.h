// The services the program takes from the operating system, in one thin layer:
// buffered binary file streams, file names resolved the way a DOS file system
// resolves them, the program's own executable, the private temporary file,
// the system error line, and interrupts.
//
// Nothing here allocates: streams come from a fixed pool with fixed buffers,
// so the only allocations of a run are the ones the program makes itself.
#ifndef ZORBEK_PLATFORM_H
#define ZORBEK_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::size_t STREAM_BUFFER_SIZE = 32768;
inline constexpr std::size_t MAX_STREAMS = 6;
inline constexpr std::size_t MAX_PATH_BYTES = 256;

// Identity of a file: what a name referred to when the program looked.
struct file_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
};

// A buffered stream on one file descriptor. Reads return fewer bytes than
// asked only at the end of the file (eof set) or on an error (error set).
struct stream {
    int fd = -1;
    bool in_use = false;
    bool eof = false;
    bool error = false;
    bool writing = false;    // buffer holds bytes not yet written
    std::size_t next = 0;    // reading: next unread byte of buffer
    std::size_t filled = 0;  // bytes of buffer in use
    unsigned char buffer[STREAM_BUFFER_SIZE];
};

// ---- Names ---------------------------------------------------------------
// Resolves an (upper-cased) name as DOS would: each component matches an
// existing directory entry regardless of the case of ASCII letters; an exact
// match wins, else the first inexact match in byte order; a component with no
// match stays as given. The result has the same length as the name. Returns
// false only when the name does not fit MAX_PATH_BYTES.
bool resolve_name(const char* name, char* resolved, std::size_t resolved_size);

// ---- Opening -------------------------------------------------------------
// Each returns nullptr with errno set on failure (ENOMEM when the stream pool
// is exhausted).
stream* open_own_executable();
// An existing file for reading; a directory is refused with EISDIR.
stream* open_input(const char* name);
// A new, empty file for writing, created exclusively: an existing name, even a
// dangling symbolic link, fails with EEXIST and is not touched. *id receives the
// identity of the created file.
stream* create_output(const char* name, file_id* id);

// The temporary file has one fixed name in the current directory.
inline constexpr const char* TEMPFILE = "TEMPFILE";
// Opens or creates TEMPFILE (mode 0600, never through a symbolic link), takes
// an exclusive lock that is held until remove_tempfile or the process ends,
// and truncates it. A file that is locked by another run, not a regular file
// or read-only fails.
stream* create_tempfile();
// Opens TEMPFILE again (for reading, or for reading and writing), refusing a
// file that is no longer the one create_tempfile opened (ESTALE).
stream* reopen_tempfile(bool writable);
// Deletes TEMPFILE if it is still this run's file, and releases the lock.
void remove_tempfile();
// True when the stream's file is the file named TEMPFILE in the current
// directory.
bool is_tempfile(const stream* s);

// Deletes the file of that name if it is still the file with that identity.
void remove_if_same(const char* name, const file_id& id);
// Gives created files the execute bits wherever they have read bits, within
// the process's umask, as a linker does for its output.
bool make_executable(const stream* s);

// ---- Stream operations ---------------------------------------------------
std::size_t read(stream* s, void* buffer, std::size_t count);
// Returns the number of bytes stored; fewer than count means a write failed.
std::size_t write(stream* s, const void* buffer, std::size_t count);
// Writes out buffered bytes now; false (errno set) if they could not all be
// stored, or an earlier write had already failed.
bool flush(stream* s);
// Moves to an absolute offset (writing out buffered bytes first) and clears
// the end-of-file indicator.
bool seek(stream* s, std::uint64_t offset);
inline bool at_eof(const stream* s) { return s->eof; }
inline bool has_error(const stream* s) { return s->error; }
// Writes out buffered bytes and closes; false if anything was lost.
bool close(stream* s);
// Closes every stream still open, ignoring failures.
void close_all_streams();

// ---- Console -------------------------------------------------------------
// Sets up standard output's buffering (line-buffered on a terminal, fully
// buffered otherwise, with a static buffer) and the interrupt handlers, and
// makes a file-size limit or a closed console pipe show as a failed write
// rather than a fatal signal.
void init_process();
// Writes "prefix: <text for errno>\n" (or the text alone for an empty prefix)
// to standard error in one unbuffered write, whole whatever the prefix's
// length; "Unknown error" for a number the C library has no text for. errno
// is left as it was.
void print_system_error(const char* prefix);
// Set once SIGINT, SIGTERM or SIGHUP has arrived.
bool interrupted();

} // namespace platform

#endif
