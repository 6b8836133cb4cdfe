// The three coders the benchmark compares, behind one in-memory interface:
// ours (the implode library), pklib (StormLib's raw implode/explode) and
// zlib (deflate level 6 in a gzip wrapper, as `gzip -6 -n` writes it).
//
// Every call reads `size` bytes from `in` and writes at most `capacity`
// bytes to `out`; the outcome tells the coder's own result code and how
// many bytes it produced. Input and output go through callbacks that copy
// from and to memory, the same for ours and pklib.
#ifndef ZORBEK_BENCH_CODERS_H
#define ZORBEK_BENCH_CODERS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace coders {

// The memory both coders' callbacks read from and write to.
struct memory_io {
    const std::uint8_t* in;
    std::size_t in_size, in_pos;
    std::uint8_t* out;
    std::size_t out_capacity, out_pos;
    bool overflow; // a write did not fit; nothing of it was stored
};

// Copies up to count input bytes to buffer; returns how many.
inline unsigned take_input(memory_io& io, char* buffer, unsigned count) {
    std::size_t n = io.in_size - io.in_pos;
    if (n > count)
        n = count;
    std::memcpy(buffer, io.in + io.in_pos, n);
    io.in_pos += n;
    return static_cast<unsigned>(n);
}

// Appends count bytes to the output, or notes an overflow.
inline unsigned put_output(memory_io& io, const char* buffer, unsigned count) {
    if (count > io.out_capacity - io.out_pos) {
        io.overflow = true;
        return 0;
    }
    std::memcpy(io.out + io.out_pos, buffer, count);
    io.out_pos += count;
    return count;
}

struct outcome {
    int code = 0;          // the coder's result; 0 = success
    std::size_t size = 0;  // bytes written to out
    bool overflow = false; // the coder wanted to write more than capacity
    bool ok() const { return code == 0 && !overflow; }
};

// ours: binary literals, 4096-byte dictionary; work areas of
// implode::IMPLODE_WORK_SIZE and implode::EXPLODE_WORK_SIZE bytes.
outcome ours_implode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work);
outcome ours_explode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work);

// pklib: binary literals, 4096-byte dictionary. `work` is PKLIB_WORK_SIZE
// bytes that the caller has cleared (pklib's implode output can depend on
// bytes it never wrote).
inline constexpr std::size_t PKLIB_WORK_SIZE = 65536;
outcome pklib_implode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work);
outcome pklib_explode(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity, void* work);

// zlib, one stream state per direction, made once and reset for each call.
class zlib_coder {
public:
    zlib_coder();
    ~zlib_coder();
    zlib_coder(const zlib_coder&) = delete;
    zlib_coder& operator=(const zlib_coder&) = delete;
    outcome deflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity);
    outcome inflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity);
    static std::size_t bound(std::size_t size);

private:
    void* deflater_;
    void* inflater_;
};

} // namespace coders

#endif
