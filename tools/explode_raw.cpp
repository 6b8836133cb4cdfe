// explode-raw: expands one implode stream from standard input to standard
// output. Exit status: 0 on success, the library's result (1 to 4) when it
// fails, 64 for a usage error, 74 when output could not be written.
#include "implode/implode.h"
#include "binary_stdio.h"
#include "raw_io.h"

#include <cstdio>
#include <vector>

int main(int argc, char**) {
    raw_io::use_binary_stdio();
    if (argc != 1) {
        std::fputs("usage: explode-raw < stream > data\n", stderr);
        return 64;
    }
    std::vector<char> work(implode::EXPLODE_WORK_SIZE);
    const auto result = implode::explode(raw_io::read_stdin, raw_io::write_stdout, work.data());
    return raw_io::exit_status(static_cast<int>(result));
}
