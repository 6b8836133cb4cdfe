// implode_file: compresses a file into an implode stream, or expands such a
// stream back into the file, with the implode library.
//
//   implode_file c IN OUT    compress IN (binary literals, 4096-byte dictionary)
//   implode_file x IN OUT    expand the implode stream IN
//
// The library does all its input and output through two callbacks that get a
// buffer and a count, and no context; so the two files the callbacks work on
// are file-scope values, set before the call.
#include <implode/implode.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

std::FILE* source = nullptr;  // what read_input reads from
std::FILE* sink = nullptr;    // what write_output writes to
bool write_failed = false;    // a write stored fewer bytes than it was given

unsigned read_input(char* buffer, unsigned* count) {
    return static_cast<unsigned>(std::fread(buffer, 1, *count, source));
}

unsigned write_output(char* buffer, unsigned* count) {
    const std::size_t written = std::fwrite(buffer, 1, *count, sink);
    if (written != *count)
        write_failed = true;  // the library does not look at the result
    return static_cast<unsigned>(written);
}

int fail(const char* what, const char* name) {
    std::fprintf(stderr, "implode_file: %s %s\n", what, name);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const bool compress = argc == 4 && std::strcmp(argv[1], "c") == 0;
    const bool expand = argc == 4 && std::strcmp(argv[1], "x") == 0;
    if (!compress && !expand) {
        std::fprintf(stderr, "usage: implode_file c|x IN OUT\n");
        return 2;
    }
    source = std::fopen(argv[2], "rb");
    if (source == nullptr)
        return fail("cannot open", argv[2]);
    sink = std::fopen(argv[3], "wb");
    if (sink == nullptr)
        return fail("cannot create", argv[3]);

    // The work area holds all of the library's state; any alignment will do,
    // and it need not be cleared.
    const std::size_t work_size = compress ? implode::IMPLODE_WORK_SIZE : implode::EXPLODE_WORK_SIZE;
    const std::unique_ptr<char[]> work(new (std::nothrow) char[work_size]);
    if (!work)
        return fail("out of memory for", argv[2]);

    const implode::result result =
        compress ? implode::implode(read_input, write_output, work.get(), implode::LITERALS_BINARY, 4096)
                 : implode::explode(read_input, write_output, work.get());

    // A read error looks like the end of the input to the library.
    const bool read_failed = std::ferror(source) != 0;
    std::fclose(source);
    const bool close_failed = std::fclose(sink) != 0;
    if (result == implode::result::ok && !read_failed && !write_failed && !close_failed)
        return 0;

    std::remove(argv[3]);  // leave no partial output behind
    if (result != implode::result::ok) {
        // 1 and 2: a bad header (or bad arguments to implode); 3: fewer than
        // 5 bytes; 4: the stream ends before its end code.
        std::fprintf(stderr, "implode_file: library result %d for %s\n", static_cast<int>(result),
                     argv[2]);
        return 1;
    }
    return read_failed ? fail("read error on", argv[2]) : fail("write error on", argv[3]);
}
