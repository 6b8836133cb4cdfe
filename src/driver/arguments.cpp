#include "driver/arguments.h"

#include "failure/failure.h"

#include <cerrno>
#include <cstring>

namespace driver {

void upcase_in_place(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
}

bool match_keyword(const char* argument, const char* keyword, char* name_buffer) {
    const std::size_t keyword_length = std::strlen(keyword);
    if (std::strncmp(argument, keyword, keyword_length) != 0)
        return false;
    const char* name = argument + keyword_length;
    if (std::strlen(name) > MAX_NAME_LENGTH)
        failure::fatal_error(failure::MSG_NAME_TOO_LONG);
    std::strcpy(name_buffer, name);
    return true;
}

argument_kind classify_argument(char* argument, char* name_buffer) {
    upcase_in_place(argument);
    if (match_keyword(argument, "INFILE=", name_buffer))
        return ARG_INFILE;
    if (match_keyword(argument, "OUTFILE=", name_buffer))
        return ARG_OUTFILE;
    return ARG_OTHER;
}

namespace {

// What outlives every step of the run: the two names for the lines about
// the files, and OUTFILE's record for the clean-up of a failure.
char input_name[MAX_NAME_LENGTH + 1];
char output_name[MAX_NAME_LENGTH + 1];
platform::created_file created_output;

// The longest keyword, "OUTFILE=".
inline constexpr std::size_t LONGEST_KEYWORD = 8;

// Where the name behind the keyword starts in the argument as typed: upper-
// casing keeps the length, so it is the last strlen(name) bytes. nullptr when
// the argument was too long to be kept (its name is then too long as well).
const char* typed_name(const char* typed, std::size_t length, const char* name) {
    return length < LONGEST_KEYWORD + MAX_NAME_LENGTH + 1 ? typed + (length - std::strlen(name)) : nullptr;
}

} // namespace

open_files process_arguments(char** arguments, int count, char* name_buffer) {
    open_files files;
    int infile_seen = 0;
    int outfile_seen = 0;
    for (int i = 0; i < count; ++i) {
        // The argument as typed, before it is upper-cased: an existing file
        // spelled exactly so is the one the user meant.
        char typed[LONGEST_KEYWORD + MAX_NAME_LENGTH + 1] = {};
        const std::size_t length = std::strlen(arguments[i]);
        if (length < sizeof typed)
            std::memcpy(typed, arguments[i], length + 1);
        bool names_tempfile = false;
        switch (classify_argument(arguments[i], name_buffer)) {
        case ARG_INFILE:
            if (infile_seen == 1)
                failure::usage_error();
            infile_seen = 1;
            files.input = platform::open_input(name_buffer, typed_name(typed, length, name_buffer));
            if (files.input == nullptr)
                failure::system_failure(name_buffer, failure::MSG_INFILE_MISSING);
            files.input_name = std::strcpy(input_name, name_buffer);
            // Packing replaces TEMPFILE, which would take this input away.
            if (!platform::is_tempfile(files.input, &names_tempfile))
                failure::system_failure(name_buffer, failure::MSG_INFILE_MISSING);
            if (names_tempfile)
                failure::fatal_error(failure::MSG_NAMES_TEMPFILE);
            break;
        case ARG_OUTFILE:
            if (outfile_seen == 1)
                failure::usage_error();
            outfile_seen = 1;
            files.output =
                platform::create_output(name_buffer, typed_name(typed, length, name_buffer), &created_output);
            if (files.output == nullptr) {
                if (errno == EEXIST)
                    failure::fatal_error(failure::MSG_OUTFILE_EXISTS); // untouched: nothing is deleted yet
                failure::system_failure(name_buffer, failure::MSG_INTERNAL);
            }
            files.output_name = std::strcpy(output_name, name_buffer);
            failure::delete_on_failure(&created_output);
            if (!platform::is_tempfile(files.output, &names_tempfile))
                failure::system_failure(name_buffer, failure::MSG_INTERNAL);
            if (names_tempfile)
                failure::fatal_error(failure::MSG_NAMES_TEMPFILE);
            break;
        case ARG_OTHER:
            failure::usage_error();
        }
    }
    if (infile_seen != 1 || outfile_seen != 1)
        failure::usage_error();
    return files;
}

} // namespace driver
