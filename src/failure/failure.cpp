#include "failure/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace failure {

char input_path[MAX_NAME_LENGTH + 1];
char output_path[MAX_NAME_LENGTH + 1];
platform::created_file output_file;

void fatal_error(const char* message) {
    std::printf("%s\n", message);
    platform::close_all_streams(); // first: buffered data goes out before the deletion
    if (output_path[0] != '\0')
        platform::remove_created(output_file);
    std::exit(1);
}

void usage_error() { fatal_error(MSG_USAGE); }

void system_failure(const char* prefix, const char* message) {
    if (platform::interrupted())
        fatal_error(MSG_INTERRUPTED);
    if (errno == ENOMEM)
        fatal_error(MSG_NO_MEMORY); // the system ran out of memory, not of files
    platform::print_system_error(prefix);
    fatal_error(message);
}

void check_interrupt() {
    if (platform::interrupted())
        fatal_error(MSG_INTERRUPTED);
}

} // namespace failure
