// The three coders the benchmark compares, behind one in-memory interface:
// ours (the implode library), pklib (StormLib's raw implode/explode) and
// zlib (deflate level 6 in a gzip wrapper, as `gzip -6 -n` writes it).
//
// Every call reads `size` bytes from `in` and writes at most `capacity`
// bytes to `out`; the outcome tells the coder's own result code and how
// many bytes it produced. Input and output go through the callback adapter of
// the test support (tests/support/byte_callbacks.h), the same for ours and
// pklib: it copies from and to memory.
#ifndef ZORBEK_BENCH_CODERS_H
#define ZORBEK_BENCH_CODERS_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace coders {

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
    outcome deflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity);
    outcome inflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity);
    static std::size_t bound(std::size_t size);

private:
    struct streams; // zlib's states, which must not move once made
    std::unique_ptr<streams> streams_;
};

} // namespace coders

#endif
