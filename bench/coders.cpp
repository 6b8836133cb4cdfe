// Ours and zlib behind the interface of coders.h.
#include "coders.h"

#include "byte_callbacks.h"
#include "implode/implode.h"

#include <cstring>
#include <new>
#include <zlib.h>

namespace {

// The adapter's source and sink over the given memory.
void start_memory(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    test::start_source(in, size);
    test::start_sink();
    // Set after start_sink() so that its setup cannot undo them. The sink is shared by
    // ours_implode and ours_explode, so each reads its total and overflow flag before another call
    // starts.
    test::current_sink.buffer = out;
    test::current_sink.capacity = capacity;
}

// A zlib stream's input and output: the whole call's memory.
void point(z_stream& z, const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(capacity);
}

} // namespace

namespace coders {

outcome ours_implode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    start_memory(in, size, out, capacity);
    const auto code =
        implode::implode(test::read_callback, test::write_callback, work, implode::LITERALS_BINARY, 4096);
    return {static_cast<int>(code), test::current_sink.total, test::current_sink.overflow};
}

outcome ours_explode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work) {
    start_memory(in, size, out, capacity);
    const auto code = implode::explode(test::read_callback, test::write_callback, work);
    return {static_cast<int>(code), test::current_sink.total, test::current_sink.overflow};
}

struct zlib_coder::streams {
    // Value-initialised, so zalloc, zfree and opaque are null and zlib falls back on its own
    // allocator.
    z_stream deflater{};
    z_stream inflater{};
};

zlib_coder::zlib_coder() : streams_(new streams) {
    // windowBits 15 + 16: a gzip wrapper, as gzip writes (10-byte header, 8-byte trailer).
    if (deflateInit2(&streams_->deflater, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
        inflateInit2(&streams_->inflater, 15 + 16) != Z_OK)
        throw std::bad_alloc();
}

zlib_coder::~zlib_coder() {
    // Runs while streams_ still owns the structs; the unique_ptr frees them after this body.
    deflateEnd(&streams_->deflater);
    inflateEnd(&streams_->inflater);
}

// compressBound allows for zlib's 6-byte wrapper; gzip's takes 18 bytes, and the extra 32 cover
// the 12 more.
std::size_t zlib_coder::bound(std::size_t size) { return compressBound(static_cast<uLong>(size)) + 32; }

outcome zlib_coder::deflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    z_stream& z = streams_->deflater;
    // Rewinds the stream but keeps its memory and settings; total_out restarts at 0, so it counts
    // this call alone.
    deflateReset(&z);
    point(z, in, size, out, capacity);
    const int code = ::deflate(&z, Z_FINISH);
    // With Z_FINISH, Z_OK means the output filled up before the stream ended. Z_OK is 0, which
    // outcome would take for success, hence -100 and the overflow flag.
    return {code == Z_STREAM_END ? 0 : code == Z_OK ? -100 : code, z.total_out, code == Z_OK};
}

outcome zlib_coder::inflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
    z_stream& z = streams_->inflater;
    inflateReset(&z);
    point(z, in, size, out, capacity);
    const int code = ::inflate(&z, Z_FINISH);
    // Z_BUF_ERROR also comes from input that ends too early; a full output buffer tells overflow
    // from that.
    return {code == Z_STREAM_END ? 0 : code, z.total_out, code == Z_BUF_ERROR && z.avail_out == 0};
}

} // namespace coders
