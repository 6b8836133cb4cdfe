// The reports' shared measurement: see report_file.h.
#include "report_file.h"

#include <cinttypes>
#include <cstdio>

namespace reports {

// Runs the small input first and the large one only if the small one was measured; an unmeasured
// result still returns a struct whose flat() is false, so a missing figure counts as a miss.
level_memory measure_level_memory(const measure_fn& measure, std::uint64_t large_input, const char* level,
                                  const char* tag) {
    const std::string prefix = tag;
    const memory_run small = measure(1000000, (prefix + "1M").c_str());
    const memory_run large = small.measured ? measure(large_input, (prefix + "1G").c_str()) : memory_run{};
    level_memory m;
    m.measured = small.measured && large.measured;
    if (!m.measured) {
        // Only the first failure is told: the large run's problem is used just when the small run
        // succeeded.
        std::printf("peak RSS at level %s: not available: %s\n", level,
                    (small.measured ? large.problem : small.problem).c_str());
        m.value = "not available";
        return m;
    }
    m.pack_growth = large.pack_kib - small.pack_kib;
    m.unpack_growth = large.unpack_kib - small.unpack_kib;
    // Bytes per millisecond divided by 1e3 are MB/s: 1000000000 bytes in 2000 ms give 500.0.
    std::printf("peak RSS at level %s, one thread (KiB): packing %ld on 1 MB, %ld on %" PRIu64 " bytes (%+ld, "
                "%.1f MB/s); unpacking %ld and %ld (%+ld)\n",
                level, small.pack_kib, large.pack_kib, large_input, m.pack_growth,
                static_cast<double>(large_input) / large.pack_ms / 1e3, small.unpack_kib, large.unpack_kib,
                m.unpack_growth);
    char value[64];
    std::snprintf(value, sizeof value, "pack %+ld KiB, unpack %+ld KiB", m.pack_growth, m.unpack_growth);
    m.value = value;
    return m;
}

} // namespace reports
