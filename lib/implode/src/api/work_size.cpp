// work_size(): the work areas as this build of the library sizes them, so a
// program linked to the shared library can check the constants it was
// compiled with against the library it runs with.
#include "implode/implode.h"

namespace implode {

std::size_t work_size(work_kind kind) {
    switch (kind) {
    case work_kind::implode:
        return IMPLODE_WORK_SIZE;
    case work_kind::explode:
        return EXPLODE_WORK_SIZE;
    case work_kind::implode_pipeline:
        return IMPLODE_PIPELINE_WORK_SIZE;
    case work_kind::implode_compact:
        return IMPLODE_COMPACT_WORK_SIZE;
    case work_kind::explode_compact:
        return EXPLODE_COMPACT_WORK_SIZE;
    case work_kind::implode_smallest:
        return IMPLODE_SMALLEST_WORK_SIZE;
    case work_kind::implode_smallest_pipeline:
        return implode_pipeline_work_size(coder::smallest);
    case work_kind::implode_compact_pipeline:
        return implode_pipeline_work_size(coder::compact);
    }
    return 0; // a kind from a newer header
}

} // namespace implode
