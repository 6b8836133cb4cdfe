// How a run fails: one message line on standard output, every stream closed,
// the output file deleted, exit status 1. No routine returns an error to its
// caller; the site that meets a failure ends the run here. Every layer above
// the platform may fail a run, so this sits below them all, beside the
// platform layer, and knows nothing of the driver, the package or the codec.
#ifndef ZORBEK_FAILURE_FAILURE_H
#define ZORBEK_FAILURE_FAILURE_H

#include "platform/platform.h"

#include <cstddef>

namespace failure {

// The longest name accepted behind a keyword, drive and directories included.
inline constexpr std::size_t MAX_NAME_LENGTH = 12;

// The message catalogue: every line a failing run prints on standard output.
inline constexpr const char* MSG_USAGE =
    "Usage: <ProgramName> INFILE=<input filename> OUTFILE=<output filename>";
inline constexpr const char* MSG_NAME_TOO_LONG = "Error: Specified file name too long";
inline constexpr const char* MSG_INFILE_MISSING = "Error: Specified INFILE does not exist";
inline constexpr const char* MSG_OUTFILE_EXISTS = "Error: Specified OUTFILE already exists";
inline constexpr const char* MSG_INTERNAL = "Error: Internal error";
inline constexpr const char* MSG_NO_MEMORY = "Error: Can't allocate any more memory";
inline constexpr const char* MSG_TEMPFILE = "Error: Can't open tempfile for compression";
inline constexpr const char* MSG_MARKER = "Error: Can't Append Magic string";
inline constexpr const char* MSG_LIBRARY = "Error: From Pkware libary";
inline constexpr const char* MSG_NAMES_TEMPFILE = "Error: INFILE and OUTFILE must not name TEMPFILE";
inline constexpr const char* MSG_INTERRUPTED = "Error: Interrupted";
inline constexpr const char* MSG_INFILE_CHANGED = "Error: INFILE changed while it was packed";
inline constexpr const char* MSG_DAMAGED = "Error: Package is damaged: its data does not match its check";

// Prefixes of the system error lines that do not name a file.
inline constexpr const char* PREFIX_TEMPFILE = "zorbek";
inline constexpr const char* PREFIX_TRANSFER = "zorbek ";

// The INFILE name once INFILE is open, for the lines about it.
extern char input_path[MAX_NAME_LENGTH + 1];
// The OUTFILE name from the moment this run created it (empty before), and
// the file it created: the only file a failure deletes, and only while the
// name still refers to that file.
extern char output_path[MAX_NAME_LENGTH + 1];
extern platform::created_file output_file;

[[noreturn]] void fatal_error(const char* message);
[[noreturn]] void usage_error();

// A failed system operation: the system error line with this prefix, then
// fatal_error with the message. An interrupt that caused the failure is
// reported as the interrupt instead.
[[noreturn]] void system_failure(const char* prefix, const char* message);
// Ends the run if an interrupt has arrived; called between units of work.
void check_interrupt();

} // namespace failure

#endif
