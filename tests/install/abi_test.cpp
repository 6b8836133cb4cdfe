// A program built against libimplode.so.N runs with every later build of it
// that keeps the SONAME, with the header's values compiled in: the work area
// sizes it allocates, the numbers of the results and kinds it compares, and
// the layout of the structs it fills or reads. So those values are pinned
// here for the SONAME that the build gives the library; a change to any of
// them needs the next SONAME (IMPLODE_SOVERSION in cmake/shared-library.cmake)
// and a new table. New constants and kinds are additions, which keep it.
#include <gtest/gtest.h>
#include <implode/implode.h>

#include <cstddef>

namespace {

using implode::result;
using implode::work_kind;

struct pinned {
    const char* name;
    std::size_t header;
    std::size_t interface;
};

#if IMPLODE_SOVERSION == 1
const pinned interface_values[] = {
    {"result::ok", static_cast<std::size_t>(result::ok), 0},
    {"result::bad_dictionary", static_cast<std::size_t>(result::bad_dictionary), 1},
    {"result::bad_literal_mode", static_cast<std::size_t>(result::bad_literal_mode), 2},
    {"result::short_input", static_cast<std::size_t>(result::short_input), 3},
    {"result::truncated", static_cast<std::size_t>(result::truncated), 4},
    {"result::output_too_small", static_cast<std::size_t>(result::output_too_small), 5},
    {"result::short_output", static_cast<std::size_t>(result::short_output), 6},
    {"sizeof(result)", sizeof(result), sizeof(int)},
    {"LITERALS_BINARY", implode::LITERALS_BINARY, 0},
    {"LITERALS_ASCII", implode::LITERALS_ASCII, 1},
    {"IMPLODE_WORK_SIZE", implode::IMPLODE_WORK_SIZE, 262144},
    {"EXPLODE_WORK_SIZE", implode::EXPLODE_WORK_SIZE, 65536},
    {"IMPLODE_SEGMENT_SIZE", implode::IMPLODE_SEGMENT_SIZE, 262144},
    {"IMPLODE_PIPELINE_WORK_SIZE", implode::IMPLODE_PIPELINE_WORK_SIZE, 1228800},
    {"IMPLODE_COMPACT_WORK_SIZE", implode::IMPLODE_COMPACT_WORK_SIZE, 35256},
    {"EXPLODE_COMPACT_WORK_SIZE", implode::EXPLODE_COMPACT_WORK_SIZE, 12574},
    {"work_kind::implode", static_cast<std::size_t>(work_kind::implode), 0},
    {"work_kind::explode", static_cast<std::size_t>(work_kind::explode), 1},
    {"work_kind::implode_pipeline", static_cast<std::size_t>(work_kind::implode_pipeline), 2},
    {"work_kind::implode_compact", static_cast<std::size_t>(work_kind::implode_compact), 3},
    {"work_kind::explode_compact", static_cast<std::size_t>(work_kind::explode_compact), 4},
    {"work_kind::implode_smallest", static_cast<std::size_t>(work_kind::implode_smallest), 5},
    {"work_kind::implode_smallest_pipeline", static_cast<std::size_t>(work_kind::implode_smallest_pipeline), 6},
    {"work_kind::implode_compact_pipeline", static_cast<std::size_t>(work_kind::implode_compact_pipeline), 7},
    {"IMPLODE_SMALLEST_WORK_SIZE", implode::IMPLODE_SMALLEST_WORK_SIZE, 2097152},
    {"implode_pipeline_work_size(coder::smallest)", implode::implode_pipeline_work_size(implode::coder::smallest),
     3063808},
    {"implode_pipeline_work_size(coder::compact)", implode::implode_pipeline_work_size(implode::coder::compact),
     1001912},
    {"coder::standard", static_cast<std::size_t>(implode::coder::standard), 0},
    {"coder::smallest", static_cast<std::size_t>(implode::coder::smallest), 1},
    {"coder::compact", static_cast<std::size_t>(implode::coder::compact), 2},
    {"sizeof(coder)", sizeof(implode::coder), sizeof(unsigned)},
    {"sizeof(explode_totals)", sizeof(implode::explode_totals), 16},
    {"explode_totals::input_used", offsetof(implode::explode_totals, input_used), 0},
    {"explode_totals::output_size", offsetof(implode::explode_totals, output_size), 8},
    {"sizeof(parallel_sync)", sizeof(implode::parallel_sync), 5 * sizeof(void*)},
    {"parallel_sync::object", offsetof(implode::parallel_sync, object), 0},
    {"parallel_sync::lock", offsetof(implode::parallel_sync, lock), 1 * sizeof(void*)},
    {"parallel_sync::unlock", offsetof(implode::parallel_sync, unlock), 2 * sizeof(void*)},
    {"parallel_sync::wait", offsetof(implode::parallel_sync, wait), 3 * sizeof(void*)},
    {"parallel_sync::wake", offsetof(implode::parallel_sync, wake), 4 * sizeof(void*)},
};
#else
#error "no values pinned for this SONAME: add the table of the new interface"
#endif

TEST(BinaryInterface, HeaderKeepsTheValuesOfItsSoname) {
    for (const pinned& p : interface_values)
        EXPECT_EQ(p.header, p.interface)
            << p.name << " changed, and libimplode.so." << IMPLODE_SOVERSION
            << " programs have the old value compiled in: give the library the next SONAME";
}

} // namespace
