#include "failure/failure.h"

#include "failure/progress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace failure {

namespace {

const platform::created_file* created = nullptr;

} // namespace

void delete_on_failure(const platform::created_file* file) { created = file; }

void print_line(const char* text) {
    progress::erase();
    std::printf("%s\n", text);
}

void fatal_error(const char* message) {
    print_line(message);
    platform::close_all_streams(); // first: buffered data goes out before the deletion
    if (created != nullptr)
        platform::remove_created(*created);
    std::exit(1);
}

void usage_error() { fatal_error(MSG_USAGE); }

void system_failure(const char* prefix, const char* message) {
    if (platform::interrupted())
        fatal_error(MSG_INTERRUPTED);
    if (errno == ENOMEM)
        fatal_error(MSG_NO_MEMORY); // the system ran out of memory, not of files
    progress::erase();
    platform::print_system_error(prefix);
    fatal_error(message);
}

char* put_number(char* out, unsigned value, unsigned decimals) {
    char digits[12];
    unsigned count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
        if (count == decimals)
            digits[count++] = '.';
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

void library_failure(int result) {
    // The number is written here rather than by a format of its own, so that
    // this line goes out through print_line as every other one does.
    char line[32];
    std::strcpy(line, MSG_LIBRARY_CODE);
    char* end = line + std::strlen(line);
    if (result < 0)
        *end++ = '-';
    end = put_number(end, result < 0 ? 0u - static_cast<unsigned>(result) : static_cast<unsigned>(result));
    *end = '\0';
    print_line(line);
    fatal_error(MSG_LIBRARY);
}

void check_interrupt() {
    if (platform::interrupted())
        fatal_error(MSG_INTERRUPTED);
}

} // namespace failure
