// The command line: exactly INFILE=name and OUTFILE=name, in either order.
#ifndef ZORBEK_DRIVER_ARGUMENTS_H
#define ZORBEK_DRIVER_ARGUMENTS_H

#include "platform/platform.h"

namespace driver {

enum argument_kind { ARG_OTHER = 0, ARG_INFILE = 1, ARG_OUTFILE = 2 };

struct open_files {
    platform::stream* input = nullptr;  // INFILE, at offset 0
    platform::stream* output = nullptr; // OUTFILE, new and empty
};

// a-z become A-Z; every other byte stays.
void upcase_in_place(char* text);
// True when the argument starts with the keyword; then the rest of it is
// copied into name_buffer. Ends the run when that name is too long.
bool match_keyword(const char* argument, const char* keyword, char* name_buffer);
// Upper-cases the argument in place and tells which keyword it carries.
argument_kind classify_argument(char* argument, char* name_buffer);
// Acts on each argument in order: INFILE is opened, OUTFILE created and
// recorded in output_path. Returns only when both are open.
open_files process_arguments(char** arguments, int count, char* name_buffer);

} // namespace driver

#endif
