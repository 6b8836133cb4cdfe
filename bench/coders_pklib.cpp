// pklib's raw entry points, which libstorm exports but does not declare.
// Kept in a file of its own: the global C function `implode` cannot share a
// translation unit with our `namespace implode`.
#include "coders.h"


extern "C" {
typedef unsigned int (*PKLIB_READ)(char* buf, unsigned int* size, void* param);
typedef void (*PKLIB_WRITE)(char* buf, unsigned int* size, void* param);
unsigned int implode(PKLIB_READ read_buf, PKLIB_WRITE write_buf, char* work_buf, void* param,
                     unsigned int* type, unsigned int* dsize);
unsigned int explode(PKLIB_READ read_buf, PKLIB_WRITE write_buf, char* work_buf, void* param);
}

namespace {

constexpr unsigned int CMP_BINARY = 0;

using coders::memory_io;

unsigned int read_memory(char* buf, unsigned int* size, void* param) {
    return coders::take_input(*static_cast<memory_io*>(param), buf, *size);
}

void write_memory(char* buf, unsigned int* size, void* param) {
    coders::put_output(*static_cast<memory_io*>(param), buf, *size);
}

} // namespace

namespace coders {

outcome pklib_implode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    memory_io io{in, size, 0, out, capacity, 0, false};
    unsigned int type = CMP_BINARY, dictionary = 4096;
    const unsigned int code = implode(read_memory, write_memory, static_cast<char*>(work), &io, &type, &dictionary);
    return {static_cast<int>(code), io.out_pos, io.overflow};
}

outcome pklib_explode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    memory_io io{in, size, 0, out, capacity, 0, false};
    const unsigned int code = explode(read_memory, write_memory, static_cast<char*>(work), &io);
    return {static_cast<int>(code), io.out_pos, io.overflow};
}

} // namespace coders
