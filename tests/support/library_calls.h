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

struct coded {
    implode::result status;
    std::vector<std::uint8_t> bytes; // everything written
};

// implode() and explode() over whole buffers. Afterwards current_source and
// current_sink still hold the counts of the call, for the callback tests.
inline coded implode_bytes(const std::vector<std::uint8_t>& input, unsigned literal_mode,
                           unsigned dictionary_size, const split& pattern = {},
                           const work_options& w = {}) {
    work_area work(implode::IMPLODE_WORK_SIZE, w.misalign, w.seed);
    start_source(input.data(), input.size(), pattern);
    start_sink();
    const implode::result status =
        implode::implode(read_callback, write_callback, work.start, literal_mode, dictionary_size);
    return {status, current_sink.kept};
}

// The streaming call of any coder over a whole buffer (the standard coder's
// through its context form, unlike implode_bytes).
inline coded implode_bytes_with(implode::coder which, const std::vector<std::uint8_t>& input,
                                unsigned literal_mode, unsigned dictionary_size, const split& pattern = {},
                                const work_options& w = {}) {
    work_area work(implode::implode_work_size(which), w.misalign, w.seed);
    start_source(input.data(), input.size(), pattern);
    start_sink();
    endpoints both{&current_source, &current_sink};
    const auto call = which == implode::coder::smallest ? implode::implode_smallest_with_context
                                                        : implode::implode_with_context;
    const implode::result status =
        call(context_read, context_write, &both, work.start, literal_mode, dictionary_size);
    return {status, current_sink.kept};
}

inline coded explode_bytes(const std::vector<std::uint8_t>& stream, const split& pattern = {},
                           const work_options& w = {}) {
    work_area work(implode::EXPLODE_WORK_SIZE, w.misalign, w.seed);
    start_source(stream.data(), stream.size(), pattern);
    start_sink();
    const implode::result status = implode::explode(read_callback, write_callback, work.start);
    return {status, current_sink.kept};
}

} // namespace test

#endif
