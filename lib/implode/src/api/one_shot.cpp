// The one-shot forms: the streaming operations between two memory buffers.
//
// The streaming operations cannot be stopped from a write callback, so once
// the output buffer is full the read callback reports the end of the input:
// the operation then ends after the bytes it already holds, instead of going
// through all the rest.
#include "implode/implode.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace implode {
namespace {

struct buffers {
    const std::uint8_t* in;
    std::size_t in_size;
    std::size_t in_pos = 0;
    std::uint8_t* out;
    std::size_t out_size;
    std::size_t out_pos = 0;
    bool overflow = false; // more output came than out_size holds
};

std::size_t buffer_read(void* context, void* buffer, std::size_t count) {
    auto& b = *static_cast<buffers*>(context);
    if (b.overflow)
        return 0;
    const std::size_t left = b.in_size - b.in_pos;
    const std::size_t n = count < left ? count : left;
    if (n != 0)
        std::memcpy(buffer, b.in + b.in_pos, n);
    b.in_pos += n;
    return n;
}

void buffer_write(void* context, const void* buffer, std::size_t count) {
    auto& b = *static_cast<buffers*>(context);
    const std::size_t room = b.out_size - b.out_pos;
    const std::size_t n = count < room ? count : room;
    if (n != 0)
        std::memcpy(b.out + b.out_pos, buffer, n);
    b.out_pos += n;
    if (n < count)
        b.overflow = true;
}

// Bits of the longest literal, its flag included: 8 bits in binary mode, up
// to 13 in ASCII mode.
constexpr unsigned BINARY_LITERAL_COST = 1 + 8;
constexpr unsigned ASCII_LITERAL_COST = 1 + 13;
constexpr unsigned END_CODE_BITS = 16;

using implode_fn = result (*)(context_read_fn, context_write_fn, void*, void*, unsigned, unsigned);
using explode_fn = result (*)(context_read_fn, context_write_fn, void*, void*, explode_totals*);

// A buffer form of a coder, and of a decoder.
result implode_into(implode_fn coder, const void* in, std::size_t in_size, void* out, std::size_t out_capacity,
                    std::size_t* out_size, void* work, unsigned literal_mode, unsigned dictionary_size) {
    buffers b{static_cast<const std::uint8_t*>(in), in_size, 0, static_cast<std::uint8_t*>(out),
              out_capacity};
    result r = coder(buffer_read, buffer_write, &b, work, literal_mode, dictionary_size);
    if (r == result::ok && b.overflow)
        r = result::output_too_small;
    *out_size = r == result::ok ? b.out_pos : 0;
    return r;
}

result explode_into(explode_fn decoder, const void* in, std::size_t in_size, void* out, std::size_t out_size,
                    std::size_t* actual_in, std::size_t* actual_out, void* work) {
    buffers b{static_cast<const std::uint8_t*>(in), in_size, 0, static_cast<std::uint8_t*>(out), out_size};
    explode_totals totals;
    result r = decoder(buffer_read, buffer_write, &b, work, &totals);
    // An overflow ends the input early, which explode may report as truncated.
    if (b.overflow)
        r = result::output_too_small;
    else if (r == result::ok && actual_out == nullptr && b.out_pos != out_size)
        r = result::short_output;
    if (actual_out != nullptr)
        *actual_out = b.out_pos;
    if (actual_in != nullptr)
        *actual_in = static_cast<std::size_t>(totals.input_used);
    return r;
}

} // namespace

std::size_t implode_bound(std::size_t input_size, unsigned literal_mode) {
    // Every coder takes a cheapest path through the input, and every byte
    // as a literal is one of the paths.
    const std::size_t cost = literal_mode == LITERALS_BINARY ? BINARY_LITERAL_COST : ASCII_LITERAL_COST;
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    if (input_size > (most - END_CODE_BITS - 7) / cost - 2)
        return most;
    return 2 + (input_size * cost + END_CODE_BITS + 7) / 8;
}

result implode_buffer(const void* in, std::size_t in_size, void* out, std::size_t out_capacity,
                      std::size_t* out_size, void* work, unsigned literal_mode,
                      unsigned dictionary_size) {
    return implode_into(implode_with_context, in, in_size, out, out_capacity, out_size, work, literal_mode,
                        dictionary_size);
}

result explode_buffer(const void* in, std::size_t in_size, void* out, std::size_t out_size,
                      std::size_t* actual_in, std::size_t* actual_out, void* work) {
    return explode_into(explode_with_context, in, in_size, out, out_size, actual_in, actual_out, work);
}

result implode_compact_buffer(const void* in, std::size_t in_size, void* out, std::size_t out_capacity,
                              std::size_t* out_size, void* work, unsigned literal_mode,
                              unsigned dictionary_size) {
    return implode_into(implode_compact_with_context, in, in_size, out, out_capacity, out_size, work,
                        literal_mode, dictionary_size);
}

result implode_smallest_buffer(const void* in, std::size_t in_size, void* out, std::size_t out_capacity,
                               std::size_t* out_size, void* work, unsigned literal_mode,
                               unsigned dictionary_size) {
    return implode_into(implode_smallest_with_context, in, in_size, out, out_capacity, out_size, work,
                        literal_mode, dictionary_size);
}

result explode_compact_buffer(const void* in, std::size_t in_size, void* out, std::size_t out_size,
                              std::size_t* actual_in, std::size_t* actual_out, void* work) {
    return explode_into(explode_compact_with_context, in, in_size, out, out_size, actual_in, actual_out, work);
}

} // namespace implode
