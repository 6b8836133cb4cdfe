// The pipeline: implode_pipelined(), the stream of implode_with_context()
// coded on several threads.
//
// Coding jobs that live for the whole run take the segments in input order
// as they come, while the calling thread reads the next ones and writes the
// finished ones in input order. The segments wait in a ring of two buffers per
// work area, so memory depends on the thread count alone. Each segment is
// coded on its own from bit 0 (see serial.cpp), and the calling thread joins
// the bits at the stream's current bit.
//
// A segment's bits are written into its own buffer from byte 0, while its
// bytes lie GAP bytes further on. A byte of input gives at most
// max_bits_per_byte bits, and the bits written so far came from bytes already
// handed to the compressor, so the bits never reach the bytes still to be
// read. That keeps a buffer at one segment and a margin, and the pages it
// touches the same whatever the data. The history that the next segment needs
// is kept apart when a segment is read, since its bytes are overwritten.
//
// The glue runs once a segment, so this file is built for size.
#include "implode/implode.h"

#include "common/sizes.h"
#include "common/tables.h"
#include "implode/costs.h"
#include "implode/internal.h"
#include "implode/smallest.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace implode {
namespace {

using namespace detail;

// The most bits a token spends per byte of input, in eighths of a bit: a
// literal, or a copy of any length with the longest distance field.
constexpr unsigned max_bits_per_byte_x8(bool ascii) {
    unsigned most = 8 * (1u + (ascii ? 13u : BINARY_LITERAL_BITS));
    for (unsigned length = MIN_MATCH; length <= MAX_MATCH; ++length) {
        const unsigned low = length == 2 ? 2u : 6u;
        const unsigned bits = 1u + length_cost[length] + 8u + low;
        const unsigned per_byte = (8 * bits + length - 1) / length;
        most = per_byte > most ? per_byte : most;
    }
    return most;
}
static_assert([] {
    unsigned most = 0;
    for (unsigned b = 0; b < 256; ++b)
        most = ascii_code_bits[b] > most ? ascii_code_bits[b] : most;
    return most == 13;
}());
static_assert([] {
    unsigned most = 0;
    for (unsigned c = 0; c < 64; ++c)
        most = distance_code_bits[c] > most ? distance_code_bits[c] : most;
    return most == 8;
}());

// Bytes from the start of a slot's buffer to its segment's first byte: the
// most the bits can outgrow the bytes they came from, and room for a piece
// that the compressor hands over before the bytes it holds are counted.
constexpr std::size_t gap_for(bool ascii) {
    return (max_bits_per_byte_x8(ascii) - 64) * IMPLODE_SEGMENT_SIZE / 64 + 2 * WRITE_PIECE + 64;
}
inline constexpr std::size_t GAP_BINARY = gap_for(false);
inline constexpr std::size_t GAP_ASCII = gap_for(true);

inline constexpr unsigned MAX_CODERS = 64;
inline constexpr unsigned SLOTS_PER_AREA = 2;
inline constexpr std::size_t SLOT_BYTES = IMPLODE_SEGMENT_SIZE + IMPLODE_SEGMENT_SIZE * 3 / 4 + 8192;
static_assert(GAP_ASCII + IMPLODE_SEGMENT_SIZE <= SLOT_BYTES && GAP_BINARY >= MAX_DISTANCE);

struct ring_slot {
    std::size_t size;      // bytes of the segment, from buf + gap
    std::size_t read_pos;  // bytes of it handed to the compressor
    std::size_t out_size;  // whole bytes of its bits, from buf
    unsigned history;      // bytes of history, just before buf + gap
    unsigned tail;         // the bits of its last partial byte
    unsigned tail_bits;
    bool done;             // coded (under the lock)
    std::uint8_t buf[SLOT_BYTES];
};

// A work area: its slots, what only the calling thread uses (in work area 0),
// and then the coder's own work area, whose size depends on the coder.
struct alignas(64) coder_area {
    ring_slot slots[SLOTS_PER_AREA];
    std::uint8_t joined[JOINED_BYTES]; // the stream that the segments' bits join
    std::uint8_t tail[MAX_DISTANCE];   // the last bytes read: the next segment's history
};
static_assert(sizeof(coder_area) + alignof(coder_area) + IMPLODE_WORK_SIZE <= IMPLODE_PIPELINE_WORK_SIZE);
static_assert(sizeof(coder_area) + alignof(coder_area) + IMPLODE_SMALLEST_WORK_SIZE <=
              implode_pipeline_work_size(coder::smallest));
static_assert(sizeof(coder_area) + alignof(coder_area) + IMPLODE_COMPACT_WORK_SIZE <=
              implode_pipeline_work_size(coder::compact));

// How one coder codes a segment on its own (internal.h).
using segment_coder = void (*)(void* work, const settings& set, const std::uint8_t* history_bytes, unsigned history,
                               context_read_fn read, context_write_fn write, void* context, unsigned* tail,
                               unsigned* tail_bits);

template <typename T>
T& placed(void* work) {
    auto address = reinterpret_cast<std::uintptr_t>(work);
    address = (address + alignof(T) - 1) & ~static_cast<std::uintptr_t>(alignof(T) - 1);
    return *reinterpret_cast<T*>(address);
}

struct pipeline {
    // Set before the jobs start, then only read.
    segment_coder code;
    context_read_fn read;
    context_write_fn write;
    void* context;
    void* const* work;
    unsigned slots;
    const parallel_sync* sync;
    const bool* stop;
    settings set;
    std::size_t gap;
    std::atomic<bool> abort; // coding jobs drop their segments
    // Under the lock.
    std::uint64_t published; // segments read and ready to code
    std::uint64_t taken;     // segments handed to a coding job
    unsigned idle;           // coding jobs waiting for work
    unsigned free_count;     // compressors not in use, by work area number:
    unsigned free_coders[MAX_CODERS];
    bool over;               // no more work: the jobs return
};

ring_slot& slot_of(const pipeline& p, std::uint64_t segment) {
    const auto k = static_cast<unsigned>(segment % p.slots);
    return placed<coder_area>(p.work[k / SLOTS_PER_AREA]).slots[k % SLOTS_PER_AREA];
}

struct slot_call {
    const pipeline* run;
    ring_slot* slot;
};

std::size_t read_slot(void* context, void* buffer, std::size_t count) {
    const auto& call = *static_cast<const slot_call*>(context);
    ring_slot& t = *call.slot;
    if (call.run->abort.load(std::memory_order_relaxed))
        return 0;
    const std::size_t left = t.size - t.read_pos;
    const std::size_t n = count < left ? count : left;
    std::memcpy(buffer, t.buf + call.run->gap + t.read_pos, n);
    t.read_pos += n;
    return n;
}

void write_slot(void* context, const void* buffer, std::size_t count) {
    auto& t = *static_cast<const slot_call*>(context)->slot;
    std::memcpy(t.buf + t.out_size, buffer, count); // below buf + gap + read_pos: see above
    t.out_size += count;
}

// Called with the lock held, a segment to code and a compressor free: codes
// the segment, with the lock released meanwhile.
void code_next(pipeline& p) {
    const parallel_sync& sync = *p.sync;
    const std::uint64_t segment = p.taken++;
    const unsigned coder = p.free_coders[--p.free_count];
    sync.unlock(sync.object);
    ring_slot& t = slot_of(p, segment);
    slot_call call{&p, &t};
    t.read_pos = 0;
    t.out_size = 0;
    coder_area& area = placed<coder_area>(p.work[coder]);
    p.code(&area + 1, p.set, t.buf + p.gap - t.history, t.history, read_slot, write_slot, &call, &t.tail,
           &t.tail_bits);
    sync.lock(sync.object);
    t.done = true;
    p.free_coders[p.free_count++] = coder;
    sync.wake(sync.object, 1, false);
    if (p.idle > 0 && p.taken < p.published)
        sync.wake(sync.object, 0, false); // the calling thread coded, and left work behind
}

// A coding job: codes segments as they come until the run is over (awaited
// null); or, on the calling thread, waits until `awaited` is coded, coding
// segments itself meanwhile while a compressor has no coding job to use it
// (a job that has not started yet, or never will).
void serve(pipeline& p, const ring_slot* awaited) {
    const parallel_sync& sync = *p.sync;
    sync.lock(sync.object);
    while (awaited != nullptr ? !awaited->done : !p.over) {
        if (p.taken < p.published && p.free_count > 0 && (awaited == nullptr || p.idle == 0)) {
            code_next(p);
            continue;
        }
        const unsigned coding_job = awaited == nullptr ? 1 : 0;
        p.idle += coding_job;
        sync.wait(sync.object, 1 - coding_job);
        p.idle -= coding_job;
    }
    sync.unlock(sync.object);
}

bool stopped(const pipeline& p) { return p.stop != nullptr && *p.stop; }

// Reads a segment into its slot, after the history that io.tail holds, and
// hands it to the coding jobs if it has a byte. False when the input has
// ended or the caller stopped the run.
bool read_next(pipeline& p, coder_area& io, std::uint64_t segment) {
    ring_slot& t = slot_of(p, segment);
    t.history = segment == 0 ? 0 : MAX_DISTANCE;
    std::memcpy(t.buf + p.gap - t.history, io.tail + MAX_DISTANCE - t.history, t.history);
    std::uint8_t* in = t.buf + p.gap;
    std::size_t got = 0;
    bool more = true;
    while (more && got < IMPLODE_SEGMENT_SIZE) {
        const std::size_t asked = IO_BLOCK - got % IO_BLOCK;
        const std::size_t n = p.read(p.context, in + got, asked);
        more = n > 0 && !stopped(p);
        got += n < asked ? n : asked;
    }
    if (stopped(p) || got == 0)
        return false;
    t.size = got;
    t.done = false;
    std::memcpy(io.tail, in + got - MAX_DISTANCE, MAX_DISTANCE); // a short segment is the last
    const parallel_sync& sync = *p.sync;
    sync.lock(sync.object);
    ++p.published;
    if (p.idle > 0)
        sync.wake(sync.object, 0, false);
    sync.unlock(sync.object);
    return more;
}

// The calling thread's job. Its reads and writes come in a fixed order: the
// reads fill the ring, then each segment written makes room for one more.
void io_job(pipeline& p) {
    coder_area& io = placed<coder_area>(p.work[0]);
    join_start(io.joined, p.write, p.context, p.set);
    bool more = true;
    while (more && p.published < p.slots)
        more = read_next(p, io, p.published);
    for (std::uint64_t i = 0; i < p.published && !stopped(p); ++i) {
        const ring_slot& t = slot_of(p, i);
        serve(p, &t);
        join_append(io.joined, t.buf, t.out_size, t.tail, t.tail_bits);
        if (more && !stopped(p))
            more = read_next(p, io, p.published);
    }
    if (!stopped(p))
        join_finish(io.joined);
    const parallel_sync& sync = *p.sync;
    sync.lock(sync.object);
    p.abort.store(true, std::memory_order_relaxed); // only a stopped run has segments left
    p.over = true;
    sync.wake(sync.object, 0, true);
    sync.unlock(sync.object);
}

void pipeline_job(void* context, unsigned index) {
    auto& p = *static_cast<pipeline*>(context);
    if (index == 0)
        io_job(p);
    else
        serve(p, nullptr);
}

} // namespace

result implode_pipelined(coder which, context_read_fn read, context_write_fn write, void* context,
                         void* const* work, unsigned threads, run_jobs_fn run_jobs, const parallel_sync& sync,
                         const bool* stop, unsigned literal_mode, unsigned dictionary_size) {
    pipeline p;
    if (const result r = check(literal_mode, dictionary_size, &p.set); r != result::ok)
        return r;
    // The one difference between the coders here: how a segment is coded.
#ifdef IMPLODE_SMALL_MEMORY
    // Built for small memory: the standard coder is the compact one.
    p.code = which == coder::smallest ? code_smallest_alone : code_compact_alone;
#else
    p.code = which == coder::smallest ? code_smallest_alone : which == coder::compact ? code_compact_alone : code_alone;
#endif
    threads = threads == 0 ? 1 : threads < MAX_CODERS ? threads : MAX_CODERS;
    p.read = read;
    p.write = write;
    p.context = context;
    p.work = work;
    p.slots = SLOTS_PER_AREA * threads;
    p.sync = &sync;
    p.stop = stop;
    p.gap = literal_mode == LITERALS_ASCII ? GAP_ASCII : GAP_BINARY;
    p.abort.store(false, std::memory_order_relaxed);
    p.published = 0;
    p.taken = 0;
    p.idle = 0;
    p.free_count = threads;
    for (unsigned i = 0; i < threads; ++i)
        p.free_coders[i] = i;
    p.over = false;
    run_jobs(threads + 1, pipeline_job, &p);
    return result::ok;
}

result implode_pipelined(context_read_fn read, context_write_fn write, void* context, void* const* work,
                         unsigned threads, run_jobs_fn run_jobs, const parallel_sync& sync,
                         const bool* stop, unsigned literal_mode, unsigned dictionary_size) {
    return implode_pipelined(coder::standard, read, write, context, work, threads, run_jobs, sync, stop,
                             literal_mode, dictionary_size);
}

} // namespace implode
