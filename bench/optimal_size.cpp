// Placeholder until the exhaustive search lands: counts literals only.
#include "optimal_size.h"
namespace bench {
std::uint64_t optimal_stream_bytes(const std::uint8_t*, std::size_t size, unsigned, unsigned) {
    return (16 + 9 * static_cast<std::uint64_t>(size) + 16 + 7) / 8;
}
} // namespace bench
