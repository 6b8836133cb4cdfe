// The library's read and write callbacks over byte buffers, for every test,
// fuzz target and benchmark that drives the library: the one place that
// knows the callback contract, and checks it on every call.
//
// The read side hands out a buffer under a split pattern (whole reads, or a
// first read of some size and then pieces of random sizes), and aborts if the
// library asks for 0 bytes or more than 4096, or reads again once it has been
// told the input ended. The write side aborts on a count over 4096, keeps up
// to `keep` bytes, and can hash all of them, so that an output of any length
// can be compared in full without being stored. Both record the counts of
// every call, for the tests of the callback pattern.
//
// The classic callbacks take no context, so for them the source and the sink
// of the call in progress are process-wide values (one call at a time); the
// context callbacks name theirs in the context.
#ifndef ZORBEK_TEST_BYTE_CALLBACKS_H
#define ZORBEK_TEST_BYTE_CALLBACKS_H

#include "check.h"
#include "datagen.h"
#include "hash.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace test {

// Largest count either side of the library may see in one callback.
inline constexpr unsigned IO_LIMIT = 4096;

// How the read callback hands out the input. The first read gets up to
// first_max bytes; every later one all it asks for, or with max_piece set a
// random 1..max_piece bytes, from seed (exactly max_piece, but for the last,
// with fixed_pieces): the same pattern always gives the same read sizes, so
// a finding replays exactly.
struct split {
    unsigned first_max = IO_LIMIT;
    unsigned max_piece = 0;
    std::uint64_t seed = 0;
    bool fixed_pieces = false;
};

// A split from one control byte: 0 reads whole, any other value trickles
// the input in pieces of at most 1, 7, 64 or 4095 bytes after a whole first
// read.
inline split split_from_byte(std::uint8_t control) {
    static constexpr unsigned limits[] = {1, 7, 64, 4095};
    split s;
    if (control == 0)
        return s;
    s.max_piece = limits[control & 3u];
    s.seed = control >> 2;
    return s;
}

struct source {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    split pattern;
    rng sizes{0};
    unsigned reads = 0;  // calls so far
    bool ended = false;  // a read has returned 0
    bool checked = true; // check the library's callback contract (not another coder's)
    std::vector<unsigned> asked, given; // per call: the count asked for, the count returned
};
inline source current_source;

inline void start_source(const std::uint8_t* data, std::size_t size, const split& pattern = {}) {
    current_source = source{};
    current_source.data = data;
    current_source.size = size;
    current_source.pattern = pattern;
    current_source.sizes = rng(pattern.seed);
}

// Places up to *count bytes of s in buffer; returns how many.
TEST_UNTRACED inline unsigned take(source& s, char* buffer, const unsigned* count) {
    if (s.checked) {
        TEST_CHECK(!s.ended, "read again after the input ended (read %u)", s.reads);
        TEST_CHECK(*count >= 1 && *count <= IO_LIMIT, "read of %u bytes asked", *count);
    }
    std::size_t give = s.size - s.position;
    if (give > *count)
        give = *count;
    if (s.reads == 0) {
        if (give > s.pattern.first_max)
            give = s.pattern.first_max;
    } else if (s.pattern.max_piece != 0 && give > 0) {
        const std::size_t piece =
            s.pattern.fixed_pieces ? s.pattern.max_piece : 1 + s.sizes.below(s.pattern.max_piece);
        if (give > piece)
            give = piece;
    }
    if (give > 0)
        std::memcpy(buffer, s.data + s.position, give);
    s.position += give;
    ++s.reads;
    s.ended = give == 0;
    s.asked.push_back(*count);
    s.given.push_back(static_cast<unsigned>(give));
    return static_cast<unsigned>(give);
}

TEST_UNTRACED inline unsigned read_callback(char* buffer, unsigned* count) {
    return take(current_source, buffer, count);
}

struct sink {
    std::vector<std::uint8_t> kept;  // the first `keep` bytes
    std::size_t keep = std::numeric_limits<std::size_t>::max();
    // Set for output into fixed memory instead of `kept` (the benchmark):
    // bytes go to buffer[0..capacity); a write that does not fit is dropped
    // whole and sets overflow.
    std::uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
    bool overflow = false;
    bool hashing = false;            // hash every byte into `hash`
    std::uint64_t total = 0;         // bytes written
    std::uint64_t hash = FNV1A_START; // FNV-1a (hash.h)
    std::vector<unsigned> counts;    // per call: the count written
};
inline sink current_sink;

inline void start_sink(std::size_t keep = std::numeric_limits<std::size_t>::max(), bool hashing = false) {
    current_sink = sink{};
    current_sink.keep = keep;
    current_sink.hashing = hashing;
}

TEST_UNTRACED inline void sink_bytes(sink& k, const std::uint8_t* bytes, std::size_t count) {
    if (k.buffer != nullptr) {
        if (count > k.capacity - k.total) {
            k.overflow = true;
            return;
        }
        std::memcpy(k.buffer + k.total, bytes, count);
        k.total += count;
        return;
    }
    if (k.hashing)
        k.hash = fnv1a(bytes, count, k.hash);
    const std::size_t room = k.keep - k.kept.size();
    const std::size_t take = count < room ? count : room;
    if (take > 0)
        k.kept.insert(k.kept.end(), bytes, bytes + take);
    k.total += count;
}

// Consumes *count bytes from buffer; `checked` as for the source.
TEST_UNTRACED inline void put(sink& k, const char* buffer, const unsigned* count, bool checked = true) {
    if (checked)
        TEST_CHECK(*count <= IO_LIMIT, "write of %u bytes", *count);
    sink_bytes(k, reinterpret_cast<const std::uint8_t*>(buffer), *count);
    k.counts.push_back(*count);
}

TEST_UNTRACED inline unsigned write_callback(char* buffer, unsigned* count) {
    put(current_sink, buffer, count);
    return *count;
}

// The same two sides through the context callbacks of the library: the
// context names the source and the sink of the call.
struct endpoints {
    source* in;
    sink* out;
};

TEST_UNTRACED inline std::size_t context_read(void* context, void* buffer, std::size_t count) {
    TEST_CHECK(count <= IO_LIMIT, "read of %zu bytes asked", count);
    const auto n = static_cast<unsigned>(count);
    return take(*static_cast<endpoints*>(context)->in, static_cast<char*>(buffer), &n);
}

TEST_UNTRACED inline void context_write(void* context, const void* buffer, std::size_t count) {
    TEST_CHECK(count <= IO_LIMIT, "write of %zu bytes", count);
    const auto n = static_cast<unsigned>(count);
    put(*static_cast<endpoints*>(context)->out, static_cast<const char*>(buffer), &n);
}

// Fills a work area: zeros for seed 0, else old bytes that depend on the seed
// (the library must not depend on the work area's old content).
TEST_UNTRACED inline void fill_work(std::uint8_t* work, std::size_t size, std::uint64_t seed) {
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

// A work area of `size` bytes starting `misalign` bytes into its allocation,
// which ends where the area ends (so a step past it is a heap overflow under
// the sanitizers), filled as fill_work() does.
struct work_area {
    std::unique_ptr<std::uint8_t[]> memory;
    std::uint8_t* start;
    work_area(std::size_t size, std::size_t misalign, std::uint64_t seed)
        : memory(new std::uint8_t[size + misalign]), start(memory.get() + misalign) {
        fill_work(memory.get(), size + misalign, seed);
    }
};

// One work area per thread of a parallel coder, each misaligned and filled
// with old bytes of its own seed (seed + thread), and their starts in order.
struct thread_areas {
    std::vector<std::unique_ptr<work_area>> areas;
    std::vector<void*> starts;
    thread_areas(unsigned threads, std::size_t size, std::uint64_t seed) {
        for (unsigned i = 0; i < threads; ++i) {
            areas.push_back(std::make_unique<work_area>(size, 1 + i % 7, seed + i));
            starts.push_back(areas.back()->start);
        }
    }
};

} // namespace test

#endif
