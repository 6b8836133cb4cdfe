// The services the program takes from the operating system, in one thin layer:
// buffered binary file streams, file names resolved the way a DOS file system
// resolves them, the program's own executable, the private temporary file,
// the system error line, interrupts, the environment, and threads for jobs.
//
// Nothing here allocates: streams come from a fixed pool with fixed buffers,
// so the only allocations of a run are the ones the program makes itself.
//
// What every system does alike is written once, in this folder: the streams
// and the settling of their buffers before a system copy (stream.cpp), how
// OUTFILE and TEMPFILE are created, checked, replaced and deleted
// (created.cpp), and how a batch of jobs is spread over threads (jobs.cpp).
// Beneath them each system gives the steps listed in os.h. Each system's
// folder (posix/, windows/, dos/) has one file per concern: names.cpp (how a
// name is found), own_file.cpp (the running program's file and where its
// program part ends), created.cpp (the steps for the created files),
// console.cpp (standard output, the signals or console events, the system
// error line), jobs.cpp (threads, the jobs' lock, the processor count; DOS,
// with one thread, keeps its few such calls in console.cpp) and files.cpp
// (INFILE, attributes, and the calls beneath the streams).
#ifndef ZORBEK_PLATFORM_H
#define ZORBEK_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace platform {

#ifdef ZORBEK_PLATFORM_DOS
// One 64 KiB segment holds every static buffer beside the coder's work area;
// the program's reads and writes of 2 KiB and more pass the buffer anyway.
// Four streams at most are open at once: the own file, INFILE, OUTFILE and
// TEMPFILE.
inline constexpr std::size_t STREAM_BUFFER_SIZE = 512;
inline constexpr std::size_t MAX_STREAMS = 4;
#else
inline constexpr std::size_t STREAM_BUFFER_SIZE = 32768;
inline constexpr std::size_t MAX_STREAMS = 6;
#endif
inline constexpr std::size_t MAX_PATH_BYTES = 256;

// Identity of a file: what a name referred to when the program looked (a
// device and a file number, unique together while the file exists).
struct file_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
};

// A buffered stream on one open file, from a fixed pool; what it holds is the
// platform layer's own. Reads return fewer bytes than asked only at the end
// of the file (at_eof) or on an error (has_error).
struct stream;

// ---- Names ---------------------------------------------------------------
// Resolves a name the way a DOS file system finds a file, without letting a
// case variant stand in for the file the user meant. `name` is the name in
// upper case; `typed` is the same name as the user typed it (the same length),
// or nullptr when it is the same as `name`. Each path component is looked up
// in the directory resolved so far, and the first that exists wins: the entry
// spelled as typed; the entry spelled in upper case; the one entry that differs
// from it only in the case of ASCII letters, if there is exactly one. With
// none of these, or several case variants and neither spelling among them, the
// component is absent and stays in upper case, the name a new file gets.
// Empty components, "." and ".." stay as they are. The result has the same
// length as the name. False with errno set when the name does not fit
// resolved_size (ENAMETOOLONG), or when a lookup fails for another reason than
// an absent entry (then no other spelling is tried).
bool resolve_name(const char* name, char* resolved, std::size_t resolved_size,
                  const char* typed = nullptr);

// ---- Opening -------------------------------------------------------------
// Each returns nullptr with errno set on failure (ENOMEM when the stream pool
// is exhausted).

// The program's own executable file, for reading: the file the running
// program was loaded from, also when it was started by naming the dynamic
// loader, which the system then reports as the executable. Fails with ESTALE
// when the file under that name is no longer the one that was loaded.
stream* open_own_executable();
// Where the program part of an executable file ends, by its own headers: the
// largest end of the file header, the header tables, every segment's part in
// the file and every section that takes file space. Whatever lies behind it
// was appended. A file cut short gives an end past the file's size. The
// stream's position is not changed. False with errno set when a read fails,
// or ENOEXEC when the file is not an executable of this system's format.
bool program_end(const stream* s, std::uint64_t* end);
// Where the bytes appended behind an executable's program part end: at the
// end of the file, or where a signature added after them begins (the
// certificate table of a signed PE file, which signing puts last and
// program_end does not count). The stream's position is not changed. False
// with errno set as for program_end.
bool appended_end(const stream* s, std::uint64_t* end);

// An existing file (found by resolve_name) for reading; a directory is
// refused with EISDIR. The open never waits: a FIFO without a writer, or a
// device, opens at once, so a run that never reads it is not held up.
stream* open_input(const char* name, const char* typed = nullptr);
// Prepares an input from open_input for reading its content: reads block as
// usual, and a FIFO first waits until a writer has come (which a blocking
// open would have waited for; it would otherwise read as empty). False with
// errno set on failure (EINTR after an interrupt).
bool start_reading(stream* s);

// A file this run created: the resolved name it was created under and its
// identity, so that it is deleted only while that name still refers to it.
// Where the system has them, the name is looked up and deleted in the
// directory it was created in alone, held open as `directory` (the name's
// last component starts at path + name_at; when that is 0, the current
// directory, which the process holds anyway): a directory on the path
// renamed or swapped for a link meanwhile can't point the deletion at
// another directory's file.
struct created_file {
    char path[MAX_PATH_BYTES] = {};
    file_id id;
    int directory = 0;
    std::size_t name_at = 0;
};
// A new, empty file for writing (name resolved by resolve_name), created
// exclusively with the permissions 0600 within the umask: an existing name,
// even a dangling symbolic link, fails with EEXIST and is not touched. The
// file is locked (flock, exclusive) until the process ends, so that no other
// run takes it for its own. *created is filled in on success; when a step
// after the creation fails, the new file is deleted again, as long as it can
// still be shown to be the file this call created.
stream* create_output(const char* name, const char* typed, created_file* created);
// Deletes a created file if its name still refers to it. The outcome is not
// reported.
void remove_created(const created_file& file);

// The temporary file has one fixed name in the current directory, exactly
// this spelling: the program always creates it so, and no case variant of it
// is ever taken for it.
inline constexpr const char* TEMPFILE = "TEMPFILE";
// Creates TEMPFILE afresh: exclusively, with the permissions 0600 whatever
// the umask, never through a symbolic link, and locked (flock, exclusive)
// until remove_tempfile or the process ends. A stale TEMPFILE is replaced
// (never truncated in place) only when it is a regular file of the effective
// user with one link, not locked by another run and not read-only. Anything
// else fails and is left untouched, with errno: a symbolic link ELOOP, a
// directory EISDIR, another special file EINVAL, locked EWOULDBLOCK, another
// owner EPERM, more than one link EMLINK, read-only EACCES; ESTALE when it
// changed while it was examined.
stream* create_tempfile();
// Opens TEMPFILE again at offset 0 (for reading, or for reading and
// writing): the file create_tempfile made, reached through the run's own
// handle on it and not by name, so whatever was put under the name meanwhile
// is never opened.
stream* reopen_tempfile(bool writable);
// Deletes TEMPFILE if it is still this run's file, and releases the lock.
void remove_tempfile();
// Whether the stream's file is the file TEMPFILE of the current directory
// (*same; false when there is no TEMPFILE). False with errno set when that
// cannot be told.
bool is_tempfile(const stream* s, bool* same);

// ---- File attributes -----------------------------------------------------
// Each returns false with errno set on failure.
// The permission bits of the stream's file: the POSIX mode bits 07777 (user,
// group and others' rwx, set-user-ID, set-group-ID, sticky). A system without
// them reports the nearest equivalent (read-only: 0444, else 0666).
bool permissions(const stream* s, unsigned* mode);
// Gives the stream's file the permission bits mode & 0777 less the process's
// umask, so bits taken from an untrusted file grant nothing special and no
// more than a file created now may have. A system without such bits maps
// them to the nearest equivalent (no write bit left: read-only).
bool set_permissions(const stream* s, unsigned mode);
// The stream's file size in bytes as the system has it: bytes still in the
// stream's buffer are not counted.
bool file_size(const stream* s, std::uint64_t* size);

// What a file was like at one moment, to tell whether something changed it
// meanwhile: its size and the times of its last change of content and of
// status. Only a regular file can be compared; for a pipe or a device
// `regular` is false and nothing else is filled in.
struct file_version {
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
};
// The version of the stream's file now; false (errno set) if the system
// can't tell.
bool version_of(const stream* s, file_version* version);
// True when two versions of a regular file are the same one.
inline bool same_version(const file_version& a, const file_version& b) {
    return a.regular == b.regular && a.size == b.size &&
           a.modified_seconds == b.modified_seconds &&
           a.modified_nanoseconds == b.modified_nanoseconds &&
           a.changed_seconds == b.changed_seconds && a.changed_nanoseconds == b.changed_nanoseconds;
}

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
bool at_eof(const stream* s);
bool has_error(const stream* s);
// Writes out buffered bytes and closes; false if anything was lost.
bool close(stream* s);
// Closes every stream still open, ignoring failures.
void close_all_streams();

// ---- Copying between files ----------------------------------------------
enum class system_copy_result { progress, fallback, failed };
// Copies up to `count` bytes from the source's position to the destination's
// position inside the operating system, where it can do so without passing
// them through this process, and advances both positions. Buffered bytes are
// settled first, so the file contents come out as from read() then write():
// the destination's pending bytes are written out, and bytes the source has
// read ahead but the program has not consumed go to the destination first.
// *moved receives the bytes copied by this call.
//   progress: *moved bytes (possibly 0, after an interrupt) were copied; call
//     again.
//   fallback: the system can't copy between these two files (another file
//     system, not regular files, no such service), or the source may be at
//     its end. Nothing is lost: copy the rest with read and write, which also
//     meets the end of the file and sets its indicator. The end-of-file
//     indicator is never set here.
//   failed: a read or a write inside the copy failed like a failed write():
//     errno is set and the destination's error indicator too.
// A platform without such a service settles the buffers and returns fallback.
system_copy_result system_copy(stream* source, stream* destination, std::uint64_t count,
                               std::uint64_t* moved);

// ---- Console -------------------------------------------------------------
// Sets up standard output's buffering (line-buffered on a terminal, fully
// buffered otherwise, with a static buffer) and the interrupt handlers, and
// makes a file-size limit or a closed console pipe show as a failed write
// rather than a fatal signal. False (errno set) when a handler could not be
// set: the run would then not be safe from those signals.
bool init_process();
// Writes "prefix: <text for errno>\n" (or the text alone for an empty prefix)
// to standard error in one unbuffered write, whole whatever the prefix's
// length; "Unknown error" for a number the C library has no text for. errno
// is left as it was.
void print_system_error(const char* prefix);
// Set once a signal that interrupts the run has arrived: SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, the timers' and limits' signals, SIGUSR1, SIGUSR2, SIGIO,
// SIGPWR, SIGSTKFLT and the real-time ones, unless ignored at the start.
bool interrupted();

// ---- Environment and threads ---------------------------------------------
// The value of the environment variable `name`, or nullptr when it is unset.
const char* environment(const char* name);
// Processors this process may run on (its affinity mask, where the system has
// one; else the processors online), at least 1.
unsigned online_cpus();

#ifdef ZORBEK_PLATFORM_DOS
inline constexpr unsigned MAX_THREADS = 1; // DOS runs one program, on one thread
#else
inline constexpr unsigned MAX_THREADS = 64;
#endif
using job_fn = void (*)(void* context, unsigned index);
// Runs job(context, i) once for each i below count: job 0 on the calling
// thread, each other on a thread of its own (up to MAX_THREADS threads; jobs
// beyond run on the calling thread), and returns once every one has returned
// and its thread has ended: no thread outlives the call, so a failure that
// ends the process between calls stops no work halfway. A thread that cannot be started costs speed only: its job runs on
// the calling thread. A signal may be taken on any of the threads; the
// handler only records it (see interrupted()). The jobs must not use this
// layer's streams.
void run_jobs(unsigned count, job_fn job, void* context);

// One lock and two signals for jobs that wait for one another: process-wide,
// so the first argument (for callers that hand an object to each call) is not
// used. jobs_wait releases the lock, which the caller holds, sleeps until a
// jobs_wake of the same signal (0 or 1) or for no reason, and takes the lock
// again; jobs_wake wakes one waiter, or every one with `all`. Nothing here
// spins or fails.
void jobs_lock(void* unused);
void jobs_unlock(void* unused);
void jobs_wait(void* unused, unsigned signal);
void jobs_wake(void* unused, unsigned signal, bool all);

} // namespace platform

#endif
