// How a run fails: one message line on standard output, every stream closed,
// the output file deleted, exit status 1. No routine returns an error to its
// caller; the site that meets a failure ends the run here. Every layer above
// the platform may fail a run, so this sits below them all, beside the
// platform layer, and knows nothing of the driver, the package or the codec.
// Every line of the program's own, failing or not, is in its catalogue and
// goes out through its print_line.
#ifndef ZORBEK_FAILURE_FAILURE_H
#define ZORBEK_FAILURE_FAILURE_H

#include "platform/platform.h"

namespace failure {

// The message catalogue: every line the program prints on standard output,
// each printed by print_line. A run starts with the banner and, packing or
// unpacking, prints the two lines around its compression stage; a failing
// run ends with one of the error lines.
inline constexpr const char* MSG_BANNER = // with the empty line below it
    "zorbek: self-extracting file packer, version 1.0. Packs one file; a package unpacks itself.\n";
inline constexpr const char* MSG_COMPRESSING = "Compressing file ...";
inline constexpr const char* MSG_COMPRESSED = "Done compressing.";
inline constexpr const char* MSG_EXPANDING = "Decompressing file ...";
inline constexpr const char* MSG_EXPANDED = "Done Decompressing.";
inline constexpr const char* MSG_LIBRARY_CODE = "orbek: error code "; // then the library's result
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

// Names the file a failure deletes: the file this run created (OUTFILE),
// from the moment it exists, and then only while its name still refers to
// it. Until then a failure deletes nothing. The record must live until the
// process ends.
void delete_on_failure(const platform::created_file* file);

// Writes the text and a line end to standard output in one piece. Every line
// of the catalogue goes out here and nowhere else.
void print_line(const char* text);

[[noreturn]] void fatal_error(const char* message);
[[noreturn]] void usage_error();

// A failed system operation: the system error line with this prefix, then
// fatal_error with the message. An interrupt that caused the failure is
// reported as the interrupt instead.
[[noreturn]] void system_failure(const char* prefix, const char* message);
// The library failed: the line MSG_LIBRARY_CODE with its result, then
// fatal_error with MSG_LIBRARY.
[[noreturn]] void library_failure(int result);
// Ends the run if an interrupt has arrived; called between units of work.
void check_interrupt();

// Writes the decimal digits of value at out, not terminated, and returns
// their end; the last `decimals` of them stand behind a point when the value
// has more digits than that. The lines' numbers are written so, not by a
// printf: the Windows build's C++ printf family would bring a formatter of
// its own into every package.
char* put_number(char* out, unsigned value, unsigned decimals = 0);

} // namespace failure

#endif
