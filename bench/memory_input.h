// The input side of the library's context callbacks over memory, for the
// benchmark's timed calls, which must not pay for the checks and records of
// the test support's adapters.
#ifndef ZORBEK_BENCH_MEMORY_INPUT_H
#define ZORBEK_BENCH_MEMORY_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace memory_input {

struct input {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0; // bytes read so far
};

// The next bytes of the input, at most count of them; 0 at its end.
inline std::size_t read(input& in, void* buffer, std::size_t count) {
    const std::size_t n = std::min(count, in.data->size() - in.at);
    std::memcpy(buffer, in.data->data() + in.at, n);
    in.at += n;
    return n;
}

} // namespace memory_input

#endif
