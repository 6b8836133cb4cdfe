// The parallel coder against the serial one: the same stream, byte for byte,
// and the same pattern of reads and writes, for every thread count, on inputs
// around the segment size; its callbacks never run while a batch does.
#include "implode/implode.h"

#include "byte_callbacks.h"
#include "datagen.h"
#include "library_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t SEGMENT = implode::IMPLODE_SEGMENT_SIZE;

std::atomic<bool> in_batch{false};
std::atomic<unsigned> batches{0};

// Each job on a thread of its own.
void run_on_threads(unsigned count, implode::job_fn job, void* context) {
    in_batch = true;
    ++batches;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < count; ++i)
        workers.emplace_back(job, context, i);
    for (std::thread& w : workers)
        w.join();
    in_batch = false;
}

// All on the calling thread, last first: any order must do.
void run_backwards(unsigned count, implode::job_fn job, void* context) {
    in_batch = true;
    ++batches;
    for (unsigned i = count; i-- > 0;)
        job(context, i);
    in_batch = false;
}

std::size_t checked_read(void* context, void* buffer, std::size_t count) {
    EXPECT_FALSE(in_batch) << "read during a batch";
    return test::context_read(context, buffer, count);
}

void checked_write(void* context, const void* buffer, std::size_t count) {
    EXPECT_FALSE(in_batch) << "write during a batch";
    test::context_write(context, buffer, count);
}

struct outcome {
    implode::result status;
    bytes stream;
    std::vector<unsigned> asked, written; // the reads' counts asked, the writes' counts
};

outcome serial(const bytes& in, unsigned mode, unsigned dict, const test::split& pattern = {}) {
    const test::coded c = test::implode_bytes(in, mode, dict, pattern);
    return {c.status, c.bytes, test::current_source.asked, test::current_sink.counts};
}

outcome parallel(const bytes& in, unsigned threads, implode::run_jobs_fn run_jobs, unsigned mode,
                 unsigned dict, const test::split& pattern = {}) {
    test::thread_areas work(threads, implode::IMPLODE_PARALLEL_WORK_SIZE, 0x5A);
    test::start_source(in.data(), in.size(), pattern);
    test::start_sink();
    test::endpoints both{&test::current_source, &test::current_sink};
    const implode::result r = implode::implode_parallel(checked_read, checked_write, &both, work.starts.data(), threads,
                                                        run_jobs, mode, dict);
    return {r, test::current_sink.kept, test::current_source.asked, test::current_sink.counts};
}

TEST(Parallel, EveryThreadCountWritesTheSerialStream) {
    const bytes several = test::datagen(3 * SEGMENT + 12345, test::data_kind::mixed, 21);
    const struct {
        const char* name;
        bytes data;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {0x7E}},
        {"a segment less one", test::datagen(SEGMENT - 1, test::data_kind::text, 22)},
        {"a segment", test::datagen(SEGMENT, test::data_kind::mixed, 23)},
        {"a segment and one", test::datagen(SEGMENT + 1, test::data_kind::runs, 24)},
        {"two segments", test::datagen(2 * SEGMENT, test::data_kind::text, 26)},
        {"two segments and one", test::datagen(2 * SEGMENT + 1, test::data_kind::mixed, 27)},
        {"several segments", several},
        // Past a batch of eight: the next batch holds one short segment.
        {"eight segments and a little", test::datagen(8 * SEGMENT + 300, test::data_kind::mixed, 28)},
        // A copy that would run on across a boundary must stop there.
        {"zeros across two boundaries", test::datagen(2 * SEGMENT + 5000, test::data_kind::zeros)},
    };
    for (const auto& in : inputs) {
        const outcome want = serial(in.data, implode::LITERALS_BINARY, 4096);
        ASSERT_EQ(want.status, implode::result::ok);
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            for (implode::run_jobs_fn run : {run_on_threads, run_backwards}) {
                const outcome got = parallel(in.data, threads, run, implode::LITERALS_BINARY, 4096);
                EXPECT_EQ(got.status, implode::result::ok);
                EXPECT_TRUE(got.stream == want.stream) << in.name << ", " << threads << " threads";
                EXPECT_TRUE(got.asked == want.asked) << in.name << ", " << threads << " threads";
                EXPECT_TRUE(got.written == want.written) << in.name << ", " << threads << " threads";
            }
        }
        EXPECT_TRUE(test::explode_bytes(want.stream).bytes == in.data) << in.name;
    }
    // The other modes and windows, and reads that trickle in.
    const test::split trickle{100, 4095, 7};
    for (unsigned mode : {implode::LITERALS_BINARY, implode::LITERALS_ASCII})
        for (unsigned dict : {1024u, 2048u}) {
            const outcome want = serial(several, mode, dict, trickle);
            const outcome got = parallel(several, 3, run_on_threads, mode, dict, trickle);
            EXPECT_TRUE(got.stream == want.stream) << "mode " << mode << ", dictionary " << dict;
            EXPECT_TRUE(test::explode_bytes(got.stream).bytes == several);
        }
}

// Segments are read one batch at a time, so memory is the work areas alone,
// and the number of batches shows it: threads segments per batch.
TEST(Parallel, ReadsOneSegmentPerThreadPerBatch) {
    const bytes in = test::datagen(7 * SEGMENT, test::data_kind::random, 25);
    batches = 0;
    ASSERT_EQ(parallel(in, 3, run_backwards, 0, 4096).status, implode::result::ok);
    EXPECT_EQ(batches, 3u); // 3 + 3 + 1 segments; the empty read after them starts none
}

TEST(Parallel, RefusesBadParametersBeforeAnyCallback) {
    for (const auto& [mode, dict, want] :
         {std::tuple{0u, 1000u, implode::result::bad_dictionary}, std::tuple{2u, 4096u, implode::result::bad_literal_mode},
          std::tuple{2u, 8192u, implode::result::bad_dictionary}}) {
        batches = 0;
        const outcome got = parallel({1, 2, 3}, 2, run_backwards, mode, dict);
        EXPECT_EQ(got.status, want);
        EXPECT_TRUE(got.asked.empty() && got.written.empty());
        EXPECT_EQ(batches, 0u);
    }
}

} // namespace
