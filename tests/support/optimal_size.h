// The size of the shortest implode stream that the format can express for a
// given input, found by an exhaustive shortest-path search over all matches.
// Slow; for measuring how close the compressor comes, never for compressing.
#ifndef ZORBEK_TEST_OPTIMAL_SIZE_H
#define ZORBEK_TEST_OPTIMAL_SIZE_H

#include <cstddef>
#include <cstdint>

namespace test {

// Bytes of the shortest complete stream (header, tokens, end code, padding).
std::uint64_t optimal_stream_bytes(const std::uint8_t* data, std::size_t size,
                                   unsigned literal_mode, unsigned dictionary_size);

} // namespace test

#endif
