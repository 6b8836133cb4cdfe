// Deterministic test data: the same (size, kind, seed) always gives the same
// bytes, so a failing case can be rebuilt from its name alone.
#ifndef ZORBEK_TEST_DATAGEN_H
#define ZORBEK_TEST_DATAGEN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

enum class data_kind {
    random, // incompressible bytes
    zeros,  // one long run
    runs,   // runs of random bytes with random lengths
    text,   // words from a small vocabulary, spaces and line ends
    mixed,  // literals and copies from the last 4 KiB with a match probability
};

// xorshift64*: small, fast, and the same everywhere.
struct rng {
    std::uint64_t state;
    explicit rng(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

inline std::vector<std::uint8_t> datagen(std::size_t size, data_kind kind, std::uint64_t seed = 1) {
    static const char* const words[] = {
        "the", "of", "and", "package", "stream", "file", "window", "copy", "length", "distance",
        "literal", "code", "zorbek", "a", "to", "in", "is", "that", "for", "it", "with", "as",
        "was", "on", "be", "at", "by", "this", "from", "or", "compress", "expand", "marker",
    };
    std::vector<std::uint8_t> out;
    out.reserve(size);
    rng r(seed);
    switch (kind) {
    case data_kind::random:
        while (out.size() < size)
            out.push_back(static_cast<std::uint8_t>(r.next() >> 56));
        break;
    case data_kind::zeros:
        out.assign(size, 0);
        break;
    case data_kind::runs:
        while (out.size() < size) {
            const auto value = static_cast<std::uint8_t>(r.next() >> 56);
            for (unsigned n = 1 + r.below(700); n > 0 && out.size() < size; --n)
                out.push_back(value);
        }
        break;
    case data_kind::text:
        while (out.size() < size) {
            const std::string w = words[r.below(sizeof words / sizeof words[0])];
            for (char c : w)
                if (out.size() < size)
                    out.push_back(static_cast<std::uint8_t>(c));
            if (out.size() < size)
                out.push_back(r.below(12) == 0 ? '\n' : ' ');
        }
        break;
    case data_kind::mixed:
        while (out.size() < size) {
            if (out.size() > 8 && r.below(100) < 60) {
                const std::size_t window = out.size() < 4096 ? out.size() : 4096;
                const std::size_t distance = 1 + r.below(static_cast<unsigned>(window));
                for (unsigned n = 2 + r.below(40); n > 0 && out.size() < size; --n)
                    out.push_back(out[out.size() - distance]);
            } else {
                out.push_back(static_cast<std::uint8_t>('a' + r.below(26)));
            }
        }
        break;
    }
    return out;
}

// The cyclic sequence in which every pair of `symbols` symbols (from `first`)
// occurs once: repeated, no pair recurs within symbols * symbols bytes, so a
// small dictionary sees no copy at all and every byte is a literal.
inline std::vector<std::uint8_t> every_pair_once(unsigned first, unsigned symbols, std::size_t size) {
    std::vector<std::uint8_t> cycle;
    for (unsigned a = 0; a < symbols; ++a) // the words "a" and "ab" (b > a), in order
        for (unsigned b = a; b < symbols; ++b) {
            cycle.push_back(static_cast<std::uint8_t>(first + a));
            if (b > a)
                cycle.push_back(static_cast<std::uint8_t>(first + b));
        }
    std::vector<std::uint8_t> out;
    while (out.size() < size)
        out.insert(out.end(), cycle.begin(), cycle.end());
    out.resize(size);
    return out;
}

} // namespace test

#endif
