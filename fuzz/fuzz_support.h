// What the fuzz targets share: a check that aborts (so libFuzzer and the
// replay program both report it as a crash), a small deterministic generator
// for counts derived from input bytes, and the callback pair the library
// needs, with the stream contract checked on every call.
//
// The library's callbacks take no context, so the source and sink are
// process-wide values; one target drives one library call at a time.
#ifndef ZORBEK_FUZZ_SUPPORT_H
#define ZORBEK_FUZZ_SUPPORT_H

#include "datagen.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define FUZZ_CHECK(condition, ...)                                                    \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__,     \
                         #condition);                                                 \
            std::fprintf(stderr, __VA_ARGS__);                                        \
            std::fputc('\n', stderr);                                                 \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

// For the harness's own byte loops: coverage of them says nothing about the
// code under test and would only slow each run.
#if defined(__clang__)
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNTRACED
#endif

// The entry point of every target, for libFuzzer and for the replay program.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Largest count either side of the library may see in one callback.
inline constexpr unsigned IO_LIMIT = 4096;

// Seeded from input bytes: the same input always gives the same sequence of
// read sizes, so a finding replays exactly.
using rng = test::rng;

// How the read callback hands out the input.
struct split {
    bool whole = true;      // every read as large as asked (a plain file)
    unsigned max_piece = 1; // otherwise: 1..max_piece bytes a read, after a whole first read
    std::uint64_t seed = 0; // for the sizes of those pieces
};

// A split pattern from one control byte: 0 reads whole, any other value
// trickles the input in pieces of at most 1, 7, 64 or 4095 bytes.
inline split split_from_byte(std::uint8_t control) {
    static constexpr unsigned limits[] = {1, 7, 64, 4095};
    split s;
    if (control == 0)
        return s;
    s.whole = false;
    s.max_piece = limits[control & 3u];
    s.seed = control >> 2;
    return s;
}

// The input side: hands out `data` under a split pattern and checks that the
// library never asks for more than IO_LIMIT bytes, nor for 0, nor reads again
// once it has been told the input ended.
struct source {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    split pattern;
    rng sizes{0};
    unsigned reads = 0;  // calls so far
    bool ended = false;  // a read has returned 0
};
inline source current_source;

inline void start_source(const std::uint8_t* data, std::size_t size, const split& pattern) {
    current_source = source{};
    current_source.data = data;
    current_source.size = size;
    current_source.pattern = pattern;
    current_source.sizes = rng(pattern.seed);
}

FUZZ_UNTRACED inline unsigned read_callback(char* buffer, unsigned* count) {
    source& s = current_source;
    FUZZ_CHECK(!s.ended, "read again after the input ended (read %u)", s.reads);
    FUZZ_CHECK(*count >= 1 && *count <= IO_LIMIT, "read of %u bytes asked", *count);
    std::size_t give = s.size - s.position;
    if (give > *count)
        give = *count;
    // The first read always gets all it asks for: how much it gets decides
    // whether explode accepts the stream at all.
    if (!s.pattern.whole && s.reads > 0 && give > 0) {
        const std::size_t piece = 1 + s.sizes.below(s.pattern.max_piece);
        if (give > piece)
            give = piece;
    }
    if (give > 0)
        std::memcpy(buffer, s.data + s.position, give);
    s.position += give;
    ++s.reads;
    s.ended = give == 0;
    return static_cast<unsigned>(give);
}

// The output side: keeps the first `keep` bytes, and counts and hashes all of
// them, so that an output of any length can be compared in full.
struct sink {
    std::vector<std::uint8_t> kept;
    std::size_t keep = 0;
    std::uint64_t total = 0;
    std::uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a, 64 bits
    unsigned writes = 0;
};
inline sink current_sink;

inline void start_sink(std::size_t keep) {
    current_sink.kept.clear();
    current_sink.keep = keep;
    current_sink.total = 0;
    current_sink.hash = 0xcbf29ce484222325ull;
    current_sink.writes = 0;
}

FUZZ_UNTRACED inline void sink_bytes(sink& k, const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = k.hash;
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    k.hash = hash;
    const std::size_t room = k.keep - k.kept.size();
    const std::size_t take = count < room ? count : room;
    if (take > 0) {
        const std::size_t old = k.kept.size();
        k.kept.resize(old + take);
        std::memcpy(k.kept.data() + old, bytes, take);
    }
    k.total += count;
}

FUZZ_UNTRACED inline unsigned write_callback(char* buffer, unsigned* count) {
    FUZZ_CHECK(*count <= IO_LIMIT, "write of %u bytes", *count);
    sink_bytes(current_sink, reinterpret_cast<const std::uint8_t*>(buffer), *count);
    ++current_sink.writes;
    return *count;
}

// Fills a work area: zeros for seed 0, else old bytes that depend on the seed.
FUZZ_UNTRACED inline void fill_work(std::uint8_t* work, std::size_t size, std::uint64_t seed) {
    if (seed == 0) {
        std::memset(work, 0, size);
        return;
    }
    rng old(seed);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t v = old.next();
        std::memcpy(work + i, &v, size - i < 8 ? size - i : 8);
    }
}

} // namespace fuzz

#endif
