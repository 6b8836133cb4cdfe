// The library built for small memory, as the DOS build has it: the calls
// without a coder's name are the compact pair's, in the compact pair's work
// areas, and the pipeline's standard coder is the compact one, so a program
// that allocates IMPLODE_WORK_SIZE and EXPLODE_WORK_SIZE runs there as it is.
#include "implode/implode.h"

#include "datagen.h"
#include "library_calls.h"
#include "same_bytes.h"
#include "std_jobs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

static_assert(implode::IMPLODE_WORK_SIZE == implode::IMPLODE_COMPACT_WORK_SIZE);
static_assert(implode::EXPLODE_WORK_SIZE == implode::EXPLODE_COMPACT_WORK_SIZE);
static_assert(implode::implode_work_size(implode::coder::standard) == implode::IMPLODE_COMPACT_WORK_SIZE);

TEST(SmallMemory, TheCallsWithoutACodersNameAreTheCompactPair) {
    const bytes data = test::datagen(3 * implode::IMPLODE_SEGMENT_SIZE + 777, test::data_kind::mixed, 61);
    // Each work area exactly as large as the header says: a sanitizer build
    // sees any step past it.
    const test::coded compact = test::implode_bytes(data, implode::LITERALS_BINARY, 4096, {}, {}, test::coder::compact);
    ASSERT_EQ(compact.status, implode::result::ok);
    const test::coded classic = test::implode_bytes(data, implode::LITERALS_BINARY, 4096);
    ASSERT_EQ(classic.status, implode::result::ok);
    EXPECT_TRUE(test::same_bytes(compact.bytes, classic.bytes));

    std::vector<std::uint8_t> work(implode::IMPLODE_WORK_SIZE);
    bytes out(implode::implode_bound(data.size(), implode::LITERALS_BINARY));
    std::size_t size = 0;
    ASSERT_EQ(implode::implode_buffer(data.data(), data.size(), out.data(), out.size(), &size, work.data(),
                                      implode::LITERALS_BINARY, 4096),
              implode::result::ok);
    out.resize(size);
    EXPECT_TRUE(test::same_bytes(compact.bytes, out));

    const test::coded back = test::explode_bytes(compact.bytes);
    EXPECT_EQ(back.status, implode::result::ok);
    EXPECT_TRUE(test::same_bytes(data, back.bytes));
    EXPECT_EQ(implode::work_size(implode::work_kind::implode), implode::IMPLODE_COMPACT_WORK_SIZE);
    EXPECT_EQ(implode::work_size(implode::work_kind::explode), implode::EXPLODE_COMPACT_WORK_SIZE);

    // On threads, the standard coder is the compact one too.
    test::thread_areas areas(3, implode::IMPLODE_PIPELINE_WORK_SIZE, 0x5A);
    test::start_source(data.data(), data.size());
    test::start_sink();
    test::endpoints both{&test::current_source, &test::current_sink};
    ASSERT_EQ(implode::implode_pipelined(test::context_read, test::context_write, &both, areas.starts.data(), 3,
                                         test::run_on_threads, test::STD_SYNC, nullptr, implode::LITERALS_BINARY,
                                         4096),
              implode::result::ok);
    EXPECT_TRUE(test::same_bytes(compact.bytes, test::current_sink.kept));
}

} // namespace
