// The compressor with its position renumbering exposed, so that a test can
// make it happen after a few hundred KiB instead of after 3 GiB.
#ifndef IMPLODE_IMPLODE_INTERNAL_H
#define IMPLODE_IMPLODE_INTERNAL_H

#include "implode/implode.h"

#include <cstdint>

namespace implode::detail {

// Positions are stream offsets plus REBASE_ORIGIN. Once the oldest byte kept
// is at position rebase_at or later, every position is lowered by a multiple
// of 65536, long before the 32-bit numbers could wrap.
inline constexpr std::uint32_t REBASE_ORIGIN = 0x10000;
inline constexpr std::uint32_t REBASE_AT = 0xC0000000u;

// implode_with_context() with another renumbering threshold; the stream must
// come out the same whatever the threshold.
result implode_rebasing_at(context_read_fn read, context_write_fn write, void* context, void* work,
                           unsigned literal_mode, unsigned dictionary_size, std::uint32_t rebase_at);

} // namespace implode::detail

#endif
