// The compressor's knobs: each trades size against speed.
#ifndef IMPLODE_IMPLODE_TUNING_H
#define IMPLODE_IMPLODE_TUNING_H

#include <cstdint>

namespace implode::detail {

inline constexpr unsigned CHUNK = 2048;          // positions parsed at a time
inline constexpr unsigned ROOT_BITS = 13;
inline constexpr unsigned NICE = 20;             // agreement that ends a search
inline constexpr unsigned DEPTH = 20;            // tree nodes visited at most
inline constexpr unsigned LATE_DEPTH = 10;       // the same, past the first LATE_FROM bytes
inline constexpr std::uint32_t LATE_FROM = 8192;
inline constexpr unsigned PASSED_DEPTH = 8;      // the same, where a path goes on for no more bits
inline constexpr unsigned INSERT_DEPTH = 6;      // the same, entering a position inside a long copy
inline constexpr unsigned CHAIN = 16;            // replaced positions tried for a longer copy
inline constexpr unsigned FILL = 128;            // path entries set at a time
inline constexpr unsigned DENSE = 6;             // copy lengths all relaxed up to this

} // namespace implode::detail

#endif
