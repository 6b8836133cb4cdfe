// pklib's raw entry points, which libstorm exports but does not declare.
// Kept in a file of its own: the global C function `implode` cannot share a
// translation unit with our `namespace implode`.
#include "byte_callbacks.h"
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

// The adapter's source and sink, without its contract checks: those are our
// library's contract, not pklib's.
struct memory_io {
    test::source in;
    test::sink out;
};

memory_io make_io(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    memory_io io;
    io.in.data = in;
    io.in.size = size;
    io.in.checked = false;
    io.out.buffer = out;
    io.out.capacity = capacity;
    return io;
}

unsigned int read_memory(char* buf, unsigned int* size, void* param) {
    return test::take(static_cast<memory_io*>(param)->in, buf, size);
}

void write_memory(char* buf, unsigned int* size, void* param) {
    test::put(static_cast<memory_io*>(param)->out, buf, size, false);
}

} // namespace

namespace coders {

outcome pklib_implode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    memory_io io = make_io(in, size, out, capacity);
    unsigned int type = CMP_BINARY, dictionary = 4096;
    const unsigned int code = implode(read_memory, write_memory, static_cast<char*>(work), &io, &type, &dictionary);
    return {static_cast<int>(code), io.out.total, io.out.overflow};
}

outcome pklib_explode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    memory_io io = make_io(in, size, out, capacity);
    const unsigned int code = explode(read_memory, write_memory, static_cast<char*>(work), &io);
    return {static_cast<int>(code), io.out.total, io.out.overflow};
}

} // namespace coders
