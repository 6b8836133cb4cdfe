// The pipeline against each coder's serial form: the same stream, byte for
// byte, and the same reads and writes, whatever the thread count, however the
// jobs are run, and through a ring that wraps many times; the callbacks run on
// the calling thread only, in one order whatever the timing; and a stop ends
// the run soon, with no job left running.
#include "implode/implode.h"

#include "byte_callbacks.h"
#include "datagen.h"
#include "library_calls.h"
#include "same_bytes.h"
#include "std_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t SEGMENT = implode::IMPLODE_SEGMENT_SIZE;

const implode::parallel_sync& SYNC = test::STD_SYNC;
using test::run_on_threads;

// No thread could be started: every job on the calling thread, job 0 first.
void run_here(unsigned count, implode::job_fn job, void* context) {
    for (unsigned i = 0; i < count; ++i)
        job(context, i);
}

// One coding thread only: the others come after job 0, as if they could not
// be started.
void run_one_thread(unsigned count, implode::job_fn job, void* context) {
    std::thread worker;
    if (count > 1)
        worker = std::thread(job, context, 1);
    job(context, 0);
    worker.join();
    for (unsigned i = 2; i < count; ++i)
        job(context, i);
}

// What the callbacks saw: every call in order ("r" count asked, "w" count
// written), and whether one ran off the calling thread.
struct trace {
    std::thread::id caller = std::this_thread::get_id();
    std::string calls;
    bool off_thread = false;
    bool stop = false;
    std::size_t stop_after_reads = 0; // set stop on this read (0: never)
    std::size_t stop_after_writes = 0;
    std::size_t reads = 0, writes = 0, reads_after_stop = 0;
};
trace current_trace;

void note(trace& t, char what, std::size_t count) {
    char call[32];
    std::snprintf(call, sizeof call, "%c%zu ", what, count);
    t.calls += call;
}

std::size_t traced_read(void* context, void* buffer, std::size_t count) {
    trace& t = current_trace;
    t.off_thread |= std::this_thread::get_id() != t.caller;
    t.reads_after_stop += t.stop;
    note(t, 'r', count);
    if (++t.reads == t.stop_after_reads)
        t.stop = true;
    return test::context_read(context, buffer, count);
}

void traced_write(void* context, const void* buffer, std::size_t count) {
    trace& t = current_trace;
    t.off_thread |= std::this_thread::get_id() != t.caller;
    note(t, 'w', count);
    if (++t.writes == t.stop_after_writes)
        t.stop = true;
    test::context_write(context, buffer, count);
}

struct outcome {
    implode::result status;
    bytes stream;
    std::vector<unsigned> asked, written;
};

outcome serial(const bytes& in, unsigned mode, unsigned dict, const test::split& pattern = {},
               implode::coder which = implode::coder::standard) {
    const test::coded c = test::implode_bytes(in, mode, dict, pattern, {}, which);
    return {c.status, c.bytes, test::current_source.asked, test::current_sink.counts};
}

// The standard coder through the call without a coder, the others through
// the one with.
outcome pipelined(const bytes& in, unsigned threads, implode::run_jobs_fn run_jobs, unsigned mode, unsigned dict,
                  const test::split& pattern = {}, trace t = {}, implode::coder which = implode::coder::standard) {
    test::thread_areas work(threads, implode::implode_pipeline_work_size(which), 0x3C);
    test::start_source(in.data(), in.size(), pattern);
    test::start_sink();
    test::endpoints both{&test::current_source, &test::current_sink};
    current_trace = t;
    const implode::result r =
        which == implode::coder::standard
            ? implode::implode_pipelined(traced_read, traced_write, &both, work.starts.data(), threads, run_jobs, SYNC,
                                         &current_trace.stop, mode, dict)
            : implode::implode_pipelined(which, traced_read, traced_write, &both, work.starts.data(), threads,
                                         run_jobs, SYNC, &current_trace.stop, mode, dict);
    return {r, test::current_sink.kept, test::current_source.asked, test::current_sink.counts};
}

using test::name_of;
constexpr implode::coder every_coder[] = {implode::coder::standard, implode::coder::smallest, implode::coder::compact};

TEST(Pipeline, EveryThreadCountAndRunWritesTheSerialStream) {
    const struct {
        const char* name;
        bytes data;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {0x7E}},
        {"a segment less one", test::datagen(SEGMENT - 1, test::data_kind::text, 42)},
        {"a segment", test::datagen(SEGMENT, test::data_kind::mixed, 43)},
        {"a segment and one", test::datagen(SEGMENT + 1, test::data_kind::runs, 44)},
        // The ring of one thread (2 slots) wraps three times.
        {"seven segments and some", test::datagen(7 * SEGMENT + 4321, test::data_kind::mixed, 45)},
        {"zeros across boundaries", test::datagen(3 * SEGMENT + 5000, test::data_kind::zeros)},
    };
    for (const auto& in : inputs) {
        for (implode::coder which : every_coder) {
            const outcome want = serial(in.data, implode::LITERALS_BINARY, 4096, {}, which);
            ASSERT_EQ(want.status, implode::result::ok);
            for (unsigned threads : {1u, 2u, 3u, 8u}) {
                for (implode::run_jobs_fn run : {run_on_threads, run_here, run_one_thread}) {
                    SCOPED_TRACE(testing::Message()
                                 << in.name << ", " << name_of(which) << " coder, " << threads << " threads, run "
                                 << (run == run_on_threads ? "on threads" : run == run_here ? "here" : "one thread"));
                    const outcome got =
                        pipelined(in.data, threads, run, implode::LITERALS_BINARY, 4096, {}, {}, which);
                    EXPECT_EQ(got.status, implode::result::ok);
                    EXPECT_TRUE(test::same_bytes(want.stream, got.stream));
                    EXPECT_EQ(got.asked, want.asked);
                    EXPECT_EQ(got.written, want.written);
                    EXPECT_FALSE(current_trace.off_thread) << "a callback ran on another thread";
                }
            }
        }
    }
}

// Reads that trickle in, in both modes, and data whose bits outgrow it the
// most (every byte a literal: 9 bits, or 14 for ASCII literals 0x80-0xAF), which
// a segment's bits must not overrun in its buffer.
TEST(Pipeline, ShortReadsAndTheLongestBitsGiveTheSerialStream) {
    const test::split trickle{100, 4095, 7};
    const bytes mixed = test::datagen(5 * SEGMENT + 777, test::data_kind::mixed, 46);
    const struct {
        const char* name;
        bytes data;
        unsigned mode, dict;
        test::split pattern;
    } cases[] = {
        {"mixed, binary, trickled", mixed, implode::LITERALS_BINARY, 2048, trickle},
        {"mixed, ascii, trickled", mixed, implode::LITERALS_ASCII, 4096, trickle},
        {"literals only, binary", test::every_pair_once(0, 256, 3 * SEGMENT + 99), implode::LITERALS_BINARY, 1024, {}},
        {"literals only, ascii", test::every_pair_once(0x80, 48, 3 * SEGMENT + 99), implode::LITERALS_ASCII, 1024, {}},
    };
    for (const auto& c : cases) {
        for (implode::coder which : every_coder) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << name_of(which) << " coder");
            const outcome want = serial(c.data, c.mode, c.dict, c.pattern, which);
            ASSERT_EQ(want.status, implode::result::ok);
            const outcome got = pipelined(c.data, 3, run_on_threads, c.mode, c.dict, c.pattern, {}, which);
            EXPECT_TRUE(test::same_bytes(want.stream, got.stream));
            EXPECT_EQ(got.asked, want.asked);
            EXPECT_TRUE(test::same_bytes(c.data, test::explode_bytes(got.stream).bytes));
        }
    }
    // The literal-only data does what it is for: no copy at all.
    const bytes worst = test::every_pair_once(0x80, 48, SEGMENT);
    EXPECT_EQ(serial(worst, implode::LITERALS_ASCII, 1024).stream.size(), 2 + (SEGMENT * 14 + 16 + 7) / 8);
}

// The reads and writes come in one order, whatever the timing: the ring's
// reads first, then a write of each segment before the read of the one a
// ring further on.
TEST(Pipeline, CallbacksComeInOneOrderWhateverTheTiming) {
    const bytes in = test::datagen(9 * SEGMENT + 10, test::data_kind::text, 47);
    (void)pipelined(in, 2, run_here, implode::LITERALS_BINARY, 4096);
    const std::string alone = current_trace.calls;
    for (int round = 0; round < 3; ++round) {
        (void)pipelined(in, 2, run_on_threads, implode::LITERALS_BINARY, 4096);
        EXPECT_EQ(current_trace.calls, alone);
    }
    // The first write comes after the ring's 4 segments of 64 reads each.
    const std::string before = alone.substr(0, alone.find('w'));
    EXPECT_EQ(std::count(before.begin(), before.end(), 'r'), 4 * 64);
}

// A stop from a read or from a write: no read after it, every job returns,
// and the next run is whole again.
TEST(Pipeline, AStopEndsTheRunSoon) {
    const bytes in = test::datagen(12 * SEGMENT, test::data_kind::mixed, 48);
    for (const auto& [reads, writes] : {std::pair<std::size_t, std::size_t>{1, 0}, {64, 0}, {300, 0}, {0, 1}, {0, 40}}) {
        for (implode::run_jobs_fn run : {run_on_threads, run_here}) {
            SCOPED_TRACE(testing::Message() << "stop at read " << reads << ", write " << writes);
            trace t;
            t.stop_after_reads = reads;
            t.stop_after_writes = writes;
            const outcome got = pipelined(in, 3, run, implode::LITERALS_BINARY, 4096, {}, t);
            EXPECT_EQ(got.status, implode::result::ok);
            EXPECT_TRUE(current_trace.stop);
            EXPECT_EQ(current_trace.reads_after_stop, 0u);
            EXPECT_LT(current_trace.reads, 12u * 64u);
        }
    }
    const outcome want = serial(in, implode::LITERALS_BINARY, 4096);
    EXPECT_TRUE(
        test::same_bytes(want.stream, pipelined(in, 3, run_on_threads, implode::LITERALS_BINARY, 4096).stream));
}

TEST(Pipeline, RefusesBadParametersBeforeAnyCallback) {
    for (const auto& [mode, dict, want] :
         {std::tuple{0u, 1000u, implode::result::bad_dictionary}, std::tuple{2u, 4096u, implode::result::bad_literal_mode}}) {
        const outcome got = pipelined({1, 2, 3}, 2, run_on_threads, mode, dict);
        EXPECT_EQ(got.status, want);
        EXPECT_TRUE(current_trace.calls.empty());
    }
}

} // namespace
