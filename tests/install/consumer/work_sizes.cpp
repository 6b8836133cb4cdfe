// Built against an installed <implode/implode.h> and linked to the installed
// library: every work area the library reports is the size of the header's
// constant for it. A program allocates by those constants, so a library that
// needs more than its header says would be handed too small a work area.
#include <implode/implode.h>

#include <cstdio>

int main() {
    struct area {
        const char* name;
        implode::work_kind kind;
        std::size_t header;
    };
    const area areas[] = {
        {"implode", implode::work_kind::implode, implode::IMPLODE_WORK_SIZE},
        {"explode", implode::work_kind::explode, implode::EXPLODE_WORK_SIZE},
        {"implode_pipeline", implode::work_kind::implode_pipeline, implode::IMPLODE_PIPELINE_WORK_SIZE},
        {"implode_compact", implode::work_kind::implode_compact, implode::IMPLODE_COMPACT_WORK_SIZE},
        {"explode_compact", implode::work_kind::explode_compact, implode::EXPLODE_COMPACT_WORK_SIZE},
        {"implode_smallest", implode::work_kind::implode_smallest, implode::IMPLODE_SMALLEST_WORK_SIZE},
        {"implode_smallest_pipeline", implode::work_kind::implode_smallest_pipeline,
         implode::implode_pipeline_work_size(implode::coder::smallest)},
        {"implode_compact_pipeline", implode::work_kind::implode_compact_pipeline,
         implode::implode_pipeline_work_size(implode::coder::compact)},
    };
    int status = 0;
    for (const area& a : areas) {
        const std::size_t library = implode::work_size(a.kind);
        std::printf("work_sizes: %s: library %zu, header %zu\n", a.name, library, a.header);
        if (library != a.header)
            status = 1;
    }
    // A kind from a newer header is told by a size of 0, never a made-up one.
    const std::size_t unknown = implode::work_size(static_cast<implode::work_kind>(0x7fffffff));
    if (unknown != 0) {
        std::printf("work_sizes: an unknown kind gave %zu, not 0\n", unknown);
        status = 1;
    }
    return status;
}
