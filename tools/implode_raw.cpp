// implode-raw [-a] [-d 1024|2048|4096]: compresses standard input into one
// implode stream on standard output (binary literals and a 4096-byte
// dictionary unless told otherwise). Exit status: 0 on success, the library's
// result when it fails, 64 for a usage error, 74 when output could not be
// written.
#include "implode/implode.h"
#include "binary_stdio.h"
#include "raw_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int usage() {
    std::fputs("usage: implode-raw [-a] [-d 1024|2048|4096] < data > stream\n", stderr);
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    raw_io::use_binary_stdio();
    unsigned literal_mode = implode::LITERALS_BINARY;
    unsigned dictionary_size = 4096;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-a") == 0) {
            literal_mode = implode::LITERALS_ASCII;
        } else if (std::strncmp(arg, "-d", 2) == 0) {
            const char* value = arg[2] != '\0' ? arg + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr)
                return usage();
            if (std::strcmp(value, "1024") == 0)
                dictionary_size = 1024;
            else if (std::strcmp(value, "2048") == 0)
                dictionary_size = 2048;
            else if (std::strcmp(value, "4096") == 0)
                dictionary_size = 4096;
            else
                return usage();
        } else {
            return usage();
        }
    }
    std::vector<char> work(implode::IMPLODE_WORK_SIZE);
    const auto result = implode::implode(raw_io::read_stdin, raw_io::write_stdout, work.data(),
                                         literal_mode, dictionary_size);
    return raw_io::exit_status(static_cast<int>(result));
}
