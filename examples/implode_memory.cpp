// implode_memory: the library's one-shot calls, buffer to buffer. Reads a
// whole file, compresses it into a buffer of the worst-case size, expands
// the result into a buffer of the file's size, and says whether the bytes
// came back.
//
//   implode_memory FILE
#include <implode/implode.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: implode_memory FILE\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "implode_memory: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        data.insert(data.end(), chunk, chunk + n);
    const bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    if (read_failed) {
        std::fprintf(stderr, "implode_memory: read error on %s\n", argv[1]);
        return 1;
    }

    // implode_bound() is enough for any input: with it the output can never
    // be too small.
    std::vector<unsigned char> work(implode::IMPLODE_WORK_SIZE);
    std::vector<unsigned char> stream(implode::implode_bound(data.size(), implode::LITERALS_BINARY));
    std::size_t stream_size = 0;
    implode::result r = implode::implode_buffer(data.data(), data.size(), stream.data(), stream.size(),
                                                &stream_size, work.data(), implode::LITERALS_BINARY, 4096);
    if (r != implode::result::ok) {
        std::fprintf(stderr, "implode_memory: implode_buffer gave %d\n", static_cast<int>(r));
        return 1;
    }

    // The size is known, so no actual_out: the stream must fill the buffer
    // exactly (short_output otherwise), and may not hold more
    // (output_too_small).
    std::vector<unsigned char> back(data.size());
    std::size_t used = 0;
    work.resize(implode::EXPLODE_WORK_SIZE);
    r = implode::explode_buffer(stream.data(), stream_size, back.data(), back.size(), &used, nullptr, work.data());
    if (r != implode::result::ok) {
        std::fprintf(stderr, "implode_memory: explode_buffer gave %d\n", static_cast<int>(r));
        return 1;
    }
    const bool same = back == data && used == stream_size;
    std::printf("implode_memory: %zu bytes -> %zu bytes -> %zu bytes, %s\n", data.size(), stream_size,
                back.size(), same ? "identical" : "DIFFERENT");
    return same ? 0 : 1;
}
