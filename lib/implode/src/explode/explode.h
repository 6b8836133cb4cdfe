// explode's entry point for the interface's forms (api/context.cpp): the
// caller's callbacks and the counts it reports, in one record.
#ifndef IMPLODE_EXPLODE_EXPLODE_H
#define IMPLODE_EXPLODE_EXPLODE_H

#include "implode/implode.h"

namespace implode::detail {

// The caller's callbacks, their context, and the counts explode reports.
struct io {
    context_read_fn read;
    context_write_fn write;
    void* context;
    explode_totals totals; // input_used: every byte read, until the end
};

// The whole of explode, with the callbacks and the counts in `f`.
result explode_io(io& f, void* work);

// The same with the compact decoder (explode/compact.cpp), in a work area
// of EXPLODE_COMPACT_WORK_SIZE bytes.
result explode_compact_io(io& f, void* work);

} // namespace implode::detail

#endif
