// The smallest coder's entries for the rest of the library: the serial coder,
// behind the interface's calls (src/api), and the coding of one segment on
// its own, for the pipeline.
#ifndef IMPLODE_IMPLODE_SMALLEST_H
#define IMPLODE_IMPLODE_SMALLEST_H

#include "implode/implode.h"
#include "implode/internal.h"

#include <cstdint>

namespace implode::detail {

// implode_smallest_with_context().
result implode_smallest(context_read_fn read, context_write_fn write, void* context, void* work,
                        unsigned literal_mode, unsigned dictionary_size);

// code_alone() (internal.h) for the smallest coder: the segment's shortest
// tokens, from bit 0, with its compressor in `work`
// (IMPLODE_SMALLEST_WORK_SIZE bytes).
void code_smallest_alone(void* work, const settings& set, const std::uint8_t* history_bytes, unsigned history,
                         context_read_fn read, context_write_fn write, void* context, unsigned* tail,
                         unsigned* tail_bits);

} // namespace implode::detail

#endif
