// explode-raw: expands one implode stream from standard input to standard
// output. Exit status: 0 on success, the library's result (1 to 4) when it
// fails, 64 for a usage error, 74 when output could not be written.
#include "implode/implode.h"

#include <cstdio>
#include <vector>

namespace {

bool write_failed = false;

unsigned read_stdin(char* buffer, unsigned* count) {
    return static_cast<unsigned>(std::fread(buffer, 1, *count, stdin));
}

unsigned write_stdout(char* buffer, unsigned* count) {
    const auto n = std::fwrite(buffer, 1, *count, stdout);
    if (n != *count)
        write_failed = true;
    return static_cast<unsigned>(n);
}

} // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fputs("usage: explode-raw < stream > data\n", stderr);
        return 64;
    }
    std::vector<char> work(implode::EXPLODE_WORK_SIZE);
    const auto result = implode::explode(read_stdin, write_stdout, work.data());
    if (std::fflush(stdout) != 0 || write_failed)
        return result != implode::result::ok ? static_cast<int>(result) : 74;
    return static_cast<int>(result);
}
