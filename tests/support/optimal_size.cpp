// The shortest stream the implode format can express for given data.
//
// Every code of the format is fixed, so a token's cost in bits depends only on
// its kind, its length and the class of its distance, and the shortest stream
// is a shortest path over the positions 0..n of the data: from position i a
// literal leads to i+1, a copy of length L to i+L. Distance costs never fall as
// the distance grows, so for each length the nearest distance that copies that
// many bytes is a cheapest one. A binary tree of all positions in the window,
// sorted by the bytes that follow them and kept as a heap by age (the newest
// at the root), yields for every position the nearest position that shares
// each prefix length with it: walking down from the root meets, for every l,
// the newest position whose common prefix with the current one is at least l.
// The walk visits every candidate that could matter, so the search is exact.
//
// Runs of identical bytes cost one tree step per position (the previous
// position already matches to the end of the lookahead) and a vectorisable
// pass over the 517 lengths; a few megabytes of zeros take about a second.
#include "optimal_size.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace test {
namespace {

constexpr unsigned MIN_LEN = 2;
constexpr unsigned MAX_LEN = 518;
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// Code lengths of the format (length symbols, distance codes, ASCII literals).
constexpr std::array<unsigned, 16> length_code_bits = {3, 2, 3, 3, 4, 4, 4, 5,
                                                       5, 5, 5, 6, 6, 6, 7, 7};
constexpr std::array<unsigned, 16> length_extra_bits = {0, 0, 0, 0, 0, 0, 0, 0,
                                                        1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<unsigned, 64> distance_code_bits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
constexpr std::array<unsigned, 256> ascii_code_bits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12,  8,  7, 12, 12,  7, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,
     4, 10,  8, 12, 10, 12, 10,  8,  7,  7,  8,  9,  7,  6,  7,  8,
     7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8, 12, 11,  7,  9, 11,
    12,  6,  7,  6,  6,  5,  7,  8,  8,  6, 11,  9,  6,  7,  6,  6,
     7, 11,  6,  6,  6,  7,  9,  8,  9,  9, 11,  8, 11,  9, 12,  8,
    12,  5,  6,  6,  6,  5,  6,  6,  6,  5, 11,  7,  5,  6,  5,  5,
     6, 10,  5,  5,  5,  5,  8,  7,  8,  8, 10, 11, 11, 12, 12, 12,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
};

struct match {
    std::uint32_t length;
    std::uint32_t distance;
};

// Binary tree match finder over the whole data: for each position, the list of
// (length, distance) with strictly growing length where each distance is the
// nearest one giving at least that length.
class tree_finder {
public:
    tree_finder(const std::uint8_t* data, std::size_t size, unsigned window)
        : data_(data), size_(size), window_(window), cycle_(2 * window + 2),
          roots_(65536, NONE), children_(2 * static_cast<std::size_t>(cycle_), NONE) {}

    // Inserts position pos and returns its matches in out (in order of
    // growing length and distance); returns their number.
    unsigned find(std::uint32_t pos, match* out) {
        const std::size_t left = size_ - pos;
        const unsigned limit = left < MAX_LEN ? static_cast<unsigned>(left) : MAX_LEN;
        if (limit < MIN_LEN)
            return 0;
        const std::uint8_t* cur = data_ + pos;
        const unsigned key = cur[0] | (static_cast<unsigned>(cur[1]) << 8);
        std::uint32_t candidate = roots_[key];
        roots_[key] = pos;
        std::uint32_t* smaller = &children_[2 * static_cast<std::size_t>(pos % cycle_)];
        std::uint32_t* larger = smaller + 1;
        unsigned smaller_len = 0, larger_len = 0, best = MIN_LEN - 1, found = 0;
        for (;;) {
            if (candidate == NONE || pos - candidate > window_) {
                *smaller = *larger = NONE;
                return found;
            }
            std::uint32_t* pair = &children_[2 * static_cast<std::size_t>(candidate % cycle_)];
            const std::uint8_t* m = data_ + candidate;
            unsigned len = std::min(smaller_len, larger_len);
            while (len < limit && m[len] == cur[len])
                ++len;
            if (len > best) {
                best = len;
                out[found++] = {len, pos - candidate};
                if (len == limit) { // the older position can never win again
                    *smaller = pair[0];
                    *larger = pair[1];
                    return found;
                }
            }
            if (m[len] < cur[len]) {
                *smaller = candidate;
                smaller = pair + 1;
                candidate = *smaller;
                smaller_len = len;
            } else {
                *larger = candidate;
                larger = pair;
                candidate = *larger;
                larger_len = len;
            }
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint32_t window_;
    std::uint32_t cycle_;
    std::vector<std::uint32_t> roots_;    // by the first two bytes
    std::vector<std::uint32_t> children_; // per position: smaller, larger
};

} // namespace

std::uint64_t optimal_stream_bytes(const std::uint8_t* data, std::size_t size,
                                   unsigned literal_mode, unsigned dictionary_size) {
    unsigned k;
    switch (dictionary_size) {
    case 1024: k = 4; break;
    case 2048: k = 5; break;
    case 4096: k = 6; break;
    default: return 0; // no stream exists
    }
    if (literal_mode > 1)
        return 0;

    std::array<std::uint32_t, 256> literal_bits{};
    for (unsigned b = 0; b < 256; ++b)
        literal_bits[b] = 1 + (literal_mode == 1 ? ascii_code_bits[b] : 8);
    // Flag plus length part, by length.
    std::array<std::uint32_t, MAX_LEN + 1> length_bits{};
    for (unsigned s = 0, base = 2; s < 16; base += 1u << length_extra_bits[s], ++s)
        for (unsigned l = base; l < base + (1u << length_extra_bits[s]) && l <= MAX_LEN; ++l)
            length_bits[l] = 1 + length_code_bits[s] + length_extra_bits[s];
    auto distance_bits = [](unsigned distance, unsigned low) {
        return distance_code_bits[(distance - 1) >> low] + low;
    };

    // Costs of reaching the positions base .. base + STRIDE + MAX_LEN; slid
    // down every STRIDE positions.
    constexpr std::size_t STRIDE = 1 << 16;
    constexpr std::uint32_t INF = 0xFFFFFFFFu;
    std::vector<std::uint32_t> cost(STRIDE + MAX_LEN + 1, INF);
    std::uint64_t done_bits = 0; // bits of the positions slid out, as an offset
    std::size_t base = 0;
    cost[0] = 0;

    tree_finder finder(data, size, dictionary_size);
    std::array<match, MAX_LEN + 1> matches{};
    for (std::size_t pos = 0; pos < size; ++pos) {
        if (pos - base == STRIDE) {
            // Keep the values relative to a fresh offset so they fit in 32 bits.
            std::uint32_t low = INF;
            for (std::size_t j = STRIDE; j < cost.size(); ++j)
                low = std::min(low, cost[j]);
            for (std::size_t j = STRIDE; j < cost.size(); ++j)
                cost[j - STRIDE] = cost[j] == INF ? INF : cost[j] - low;
            std::fill(cost.begin() + static_cast<std::ptrdiff_t>(cost.size() - STRIDE), cost.end(),
                      INF);
            done_bits += low;
            base += STRIDE;
        }
        std::uint32_t* here = cost.data() + (pos - base);
        const std::uint32_t c = here[0];
        here[1] = std::min(here[1], c + literal_bits[data[pos]]);
        const unsigned found = finder.find(static_cast<std::uint32_t>(pos), matches.data());
        unsigned from = MIN_LEN;
        for (unsigned f = 0; f < found; ++f) {
            const unsigned to = matches[f].length;
            const unsigned distance = matches[f].distance;
            if (from == MIN_LEN) {
                if (distance <= 256)
                    here[2] = std::min(here[2], c + length_bits[2] + distance_bits(distance, 2));
                from = 3;
            }
            const std::uint32_t cd = c + distance_bits(distance, k);
            for (unsigned l = from; l <= to; ++l)
                here[l] = std::min(here[l], cd + length_bits[l]);
            from = std::max(from, to + 1);
        }
    }
    const std::uint64_t bits = 16 + done_bits + cost[size - base] + 16;
    return (bits + 7) / 8;
}

} // namespace test
