// implode_file: compresses a file into an implode stream, or expands such a
// stream back into the file, with the implode library's streaming calls.
//
//   implode_file c IN OUT    compress IN (binary literals, 4096-byte dictionary)
//   implode_file x IN OUT    expand the implode stream at the start of IN
//
// The library does all its input and output through two callbacks, and
// hands them a context pointer of the caller's: here the two files and what
// went wrong with them.
#include <implode/implode.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct files {
    std::FILE* source = nullptr;
    std::FILE* sink = nullptr;
    bool write_failed = false; // a write stored fewer bytes than it was given
};

std::size_t read_input(void* context, void* buffer, std::size_t count) {
    auto* f = static_cast<files*>(context);
    // After a failed write there is no point going on: an end of the input
    // makes the library finish soon.
    if (f->write_failed)
        return 0;
    return std::fread(buffer, 1, count, f->source);
}

void write_output(void* context, const void* buffer, std::size_t count) {
    auto* f = static_cast<files*>(context);
    if (std::fwrite(buffer, 1, count, f->sink) != count)
        f->write_failed = true;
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
    files f;
    f.source = std::fopen(argv[2], "rb");
    if (f.source == nullptr)
        return fail("cannot open", argv[2]);
    f.sink = std::fopen(argv[3], "wb");
    if (f.sink == nullptr)
        return fail("cannot create", argv[3]);

    // The work area holds all of the library's state; any alignment will do,
    // and it need not be cleared. Its size comes from the library itself: a
    // program linked to the shared library may run with a later build of it
    // than the header it was compiled with.
    const std::size_t work_size =
        implode::work_size(compress ? implode::work_kind::implode : implode::work_kind::explode);
    const std::unique_ptr<char[]> work(new (std::nothrow) char[work_size]);
    if (!work)
        return fail("out of memory for", argv[2]);

    implode::explode_totals totals;
    const implode::result result =
        compress ? implode::implode_with_context(read_input, write_output, &f, work.get(),
                                                 implode::LITERALS_BINARY, 4096)
                 : implode::explode_with_context(read_input, write_output, &f, work.get(), &totals);

    // A read error looks like the end of the input to the library.
    const bool read_failed = std::ferror(f.source) != 0;
    std::fclose(f.source);
    const bool close_failed = std::fclose(f.sink) != 0;
    if (result == implode::result::ok && !read_failed && !f.write_failed && !close_failed) {
        // explode says where its stream ended: whatever follows is not its data.
        if (expand)
            std::printf("implode_file: %" PRIu64 " bytes of stream expanded to %" PRIu64 " bytes\n",
                        totals.input_used, totals.output_size);
        return 0;
    }

    std::remove(argv[3]); // leave no partial output behind
    if (result != implode::result::ok) {
        // 1 and 2: a bad header (or bad arguments to implode); 3: fewer than
        // 5 bytes; 4: the stream ends before its end code.
        std::fprintf(stderr, "implode_file: library result %d for %s\n", static_cast<int>(result), argv[2]);
        return 1;
    }
    return read_failed ? fail("read error on", argv[2]) : fail("write error on", argv[3]);
}
