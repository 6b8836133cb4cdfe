// Heap blocks for the program's buffers. malloc rather than new: the program
// uses no exceptions, and a failed allocation is a message, not a throw.
#ifndef ZORBEK_PLATFORM_MEMORY_H
#define ZORBEK_PLATFORM_MEMORY_H

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace platform {

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};
// A buffer owned by the step that allocated it; empty when the heap had no room.
template <typename T>
using block = std::unique_ptr<T[], free_deleter>;

template <typename T>
block<T> allocate_block(std::size_t count) {
    return block<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

} // namespace platform

#endif
