// The library's two operations over whole buffers, through the callback
// adapter of byte_callbacks.h, for the tests that need no more than a result
// and the bytes written. (Kept apart from the adapter: the benchmark's pklib
// coder uses the adapter in a file that can't see the library's namespace.)
#ifndef ZORBEK_TEST_LIBRARY_CALLS_H
#define ZORBEK_TEST_LIBRARY_CALLS_H

#include "byte_callbacks.h"

#include "implode/implode.h"

#include <cstdint>
#include <vector>

namespace test {

// How a whole-buffer call sets up its work area.
struct work_options {
    std::size_t misalign = 1;       // not on an 8-byte boundary
    std::uint64_t seed = 0xA5A5;    // old bytes rather than zeros
};

// The library's coders, and its decoders: the default one and the compact one.
using coder = implode::coder;
enum class decoder { standard, compact };
inline const char* name_of(coder c) {
    return c == coder::compact ? "compact" : c == coder::smallest ? "smallest" : "standard";
}
inline const char* name_of(decoder d) { return d == decoder::compact ? "compact" : "standard"; }

struct coded {
    implode::result status;
    std::vector<std::uint8_t> bytes; // everything written
};

// implode() and explode() over whole buffers (the coders and the decoder
// that have no classic form through their calls with a context), each in a
// work area of its own size. Afterwards current_source and current_sink still
// hold the counts of the call, for the callback tests.
inline coded implode_bytes(const std::vector<std::uint8_t>& input, unsigned literal_mode,
                           unsigned dictionary_size, const split& pattern = {},
                           const work_options& w = {}, coder c = coder::standard) {
    work_area work(implode::implode_work_size(c), w.misalign, w.seed);
    start_source(input.data(), input.size(), pattern);
    start_sink();
    endpoints ends{&current_source, &current_sink};
    const auto with_context =
        c == coder::compact ? implode::implode_compact_with_context : implode::implode_smallest_with_context;
    const implode::result status =
        c == coder::standard
            ? implode::implode(read_callback, write_callback, work.start, literal_mode, dictionary_size)
            : with_context(context_read, context_write, &ends, work.start, literal_mode, dictionary_size);
    return {status, current_sink.kept};
}

inline coded explode_bytes(const std::vector<std::uint8_t>& stream, const split& pattern = {},
                           const work_options& w = {}, decoder d = decoder::standard) {
    const bool compact = d == decoder::compact;
    work_area work(compact ? implode::EXPLODE_COMPACT_WORK_SIZE : implode::EXPLODE_WORK_SIZE, w.misalign, w.seed);
    start_source(stream.data(), stream.size(), pattern);
    start_sink();
    endpoints ends{&current_source, &current_sink};
    const implode::result status =
        compact ? implode::explode_compact_with_context(context_read, context_write, &ends, work.start, nullptr)
                : implode::explode(read_callback, write_callback, work.start);
    return {status, current_sink.kept};
}

} // namespace test

#endif
