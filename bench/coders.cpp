// Ours and zlib behind the interface of coders.h.
#include "coders.h"

#include "implode/implode.h"

#include <cstring>
#include <new>
#include <zlib.h>

namespace {

// Our callbacks carry no context: it lives here, one call at a time.
coders::memory_io io;

unsigned read_memory(char* buffer, unsigned* count) { return coders::take_input(io, buffer, *count); }
unsigned write_memory(char* buffer, unsigned* count) { return coders::put_output(io, buffer, *count); }

} // namespace

namespace coders {

outcome ours_implode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    io = {in, size, 0, out, capacity, 0, false};
    const auto code = implode::implode(read_memory, write_memory, work, implode::LITERALS_BINARY, 4096);
    return {static_cast<int>(code), io.out_pos, io.overflow};
}

outcome ours_explode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    io = {in, size, 0, out, capacity, 0, false};
    const auto code = implode::explode(read_memory, write_memory, work);
    return {static_cast<int>(code), io.out_pos, io.overflow};
}

zlib_coder::zlib_coder() {
    auto* d = new z_stream{};
    auto* i = new z_stream{};
    // windowBits 15 + 16: a gzip wrapper, as gzip writes (10-byte header, 8-byte trailer).
    if (deflateInit2(d, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK || inflateInit2(i, 15 + 16) != Z_OK)
        throw std::bad_alloc();
    deflater_ = d;
    inflater_ = i;
}

zlib_coder::~zlib_coder() {
    deflateEnd(static_cast<z_stream*>(deflater_));
    inflateEnd(static_cast<z_stream*>(inflater_));
    delete static_cast<z_stream*>(deflater_);
    delete static_cast<z_stream*>(inflater_);
}

std::size_t zlib_coder::bound(std::size_t size) { return compressBound(static_cast<uLong>(size)) + 32; }

outcome zlib_coder::deflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    auto* z = static_cast<z_stream*>(deflater_);
    deflateReset(z);
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = static_cast<uInt>(size);
    z->next_out = out;
    z->avail_out = static_cast<uInt>(capacity);
    const int code = ::deflate(z, Z_FINISH);
    return {code == Z_STREAM_END ? 0 : code == Z_OK ? -100 : code, z->total_out, code == Z_OK};
}

outcome zlib_coder::inflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    auto* z = static_cast<z_stream*>(inflater_);
    inflateReset(z);
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = static_cast<uInt>(size);
    z->next_out = out;
    z->avail_out = static_cast<uInt>(capacity);
    const int code = ::inflate(z, Z_FINISH);
    return {code == Z_STREAM_END ? 0 : code, z->total_out, code == Z_BUF_ERROR && z->avail_out == 0};
}

} // namespace coders
