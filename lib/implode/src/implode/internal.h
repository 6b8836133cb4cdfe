// The compressor's parts that the other files of the library share: its
// position renumbering, exposed so that a test can make it happen after a few
// hundred KiB instead of after 3 GiB, and the coding of one segment on its
// own, for the pipeline.
#ifndef IMPLODE_IMPLODE_INTERNAL_H
#define IMPLODE_IMPLODE_INTERNAL_H

#include "common/sizes.h"
#include "implode/implode.h"

#include <cstddef>
#include <cstdint>

namespace implode::detail {

// Positions are stream offsets plus ORIGIN (common/sizes.h). Once the oldest
// byte kept is at position rebase_at or later, every position is lowered by a
// multiple of ORIGIN, long before the 32-bit numbers could wrap.
inline constexpr std::uint32_t REBASE_AT = 0xC0000000u;

// implode_with_context() with another renumbering threshold; the stream must
// come out the same whatever the threshold.
result implode_rebasing_at(context_read_fn read, context_write_fn write, void* context, void* work,
                           unsigned literal_mode, unsigned dictionary_size, std::uint32_t rebase_at);

// The checked parameters of a run.
struct settings {
    unsigned literal_mode;
    unsigned dictionary_size;
    unsigned low_bits; // k: low distance bits after a copy of 3 or more
};

// Checks the parameters: ok, or the result that refuses them.
result check(unsigned literal_mode, unsigned dictionary_size, settings* set);

// Codes one segment on its own, from bit 0, with the compressor in `work`
// (STANDARD_IMPLODE_WORK_SIZE bytes): history_bytes[0, history) are its history (the
// input just before it), and the segment is what `read` gives until it
// returns 0.
// Its whole bytes go to `write`; the bits of its last partial byte (fewer than
// 8) are left in *tail and *tail_bits.
void code_alone(void* work, const settings& set, const std::uint8_t* history_bytes, unsigned history,
                context_read_fn read, context_write_fn write, void* context, unsigned* tail,
                unsigned* tail_bits);

// The compact coder (implode/compact.cpp): implode_compact_with_context().
result implode_compact(context_read_fn read, context_write_fn write, void* context, void* work,
                       unsigned literal_mode, unsigned dictionary_size);
// code_alone() for the compact coder, in IMPLODE_COMPACT_WORK_SIZE bytes.
void code_compact_alone(void* work, const settings& set, const std::uint8_t* history_bytes, unsigned history,
                        context_read_fn read, context_write_fn write, void* context, unsigned* tail,
                        unsigned* tail_bits);
// code_compact_alone() with a table of the caller's for the copies of 2
// bytes, of 65536 entries (which it sets before it reads them), in place of
// its own of 4096 that misses a pair whose entry a later one took: for a
// segment of fewer than 4096 bytes that the default coder codes so.
void code_compact_every_pair(void* work, std::uint8_t* pairs, const settings& set, const std::uint8_t* history_bytes,
                             unsigned history, context_read_fn read, context_write_fn write, void* context,
                             unsigned* tail, unsigned* tail_bits);

// The stream that segments coded on their own join, in a caller's buffer of
// JOINED_BYTES bytes: join_start writes nothing yet, join_append adds a
// segment's bits at the stream's current bit, join_finish ends the stream.
inline constexpr std::size_t JOINED_BYTES = 4096;
void join_start(void* joined, context_write_fn write, void* context, const settings& set);
void join_append(void* joined, const std::uint8_t* bytes, std::size_t n, unsigned tail, unsigned tail_bits);
void join_finish(void* joined);

} // namespace implode::detail

#endif
