// The command line: exactly INFILE=name and OUTFILE=name, in either order.
#ifndef ZORBEK_DRIVER_ARGUMENTS_H
#define ZORBEK_DRIVER_ARGUMENTS_H

#include "package/package.h"
#include "platform/platform.h"

#include <cstddef>

namespace driver {

// The longest name accepted behind a keyword, drive and directories included.
inline constexpr std::size_t MAX_NAME_LENGTH = 12;

enum argument_kind { ARG_OTHER = 0, ARG_INFILE = 1, ARG_OUTFILE = 2 };

// What the command line opens is what packing and unpacking work on.
using open_files = package::run_files;

// a-z become A-Z; every other byte stays.
void upcase_in_place(char* text);
// True when the argument starts with the keyword; then the rest of it is
// copied into name_buffer. Ends the run when that name is too long.
bool match_keyword(const char* argument, const char* keyword, char* name_buffer);
// Upper-cases the argument in place and tells which keyword it carries.
argument_kind classify_argument(char* argument, char* name_buffer);
// Acts on each argument in order: INFILE is opened, OUTFILE created and,
// from that moment, deleted by a failure. Returns only when both are open.
open_files process_arguments(char** arguments, int count, char* name_buffer);

} // namespace driver

#endif
