// The streaming calls with a context, the form that the others are built on:
// the interface's entries to the coders and the decoders.
#include "common/sizes.h"
#include "explode/explode.h"
#include "implode/implode.h"
#include "implode/internal.h"
#include "implode/smallest.h"

namespace implode {

// Built for small memory, the calls without a coder's name are the compact
// pair's (implode.h, IMPLODE_WORK_SIZE).
#ifdef IMPLODE_SMALL_MEMORY
static_assert(IMPLODE_WORK_SIZE == IMPLODE_COMPACT_WORK_SIZE && EXPLODE_WORK_SIZE == EXPLODE_COMPACT_WORK_SIZE);
#else
static_assert(IMPLODE_WORK_SIZE == detail::STANDARD_IMPLODE_WORK_SIZE &&
              EXPLODE_WORK_SIZE == detail::STANDARD_EXPLODE_WORK_SIZE);
#endif

result implode_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                            unsigned literal_mode, unsigned dictionary_size) {
#ifdef IMPLODE_SMALL_MEMORY
    return detail::implode_compact(read, write, context, work, literal_mode, dictionary_size);
#else
    return detail::implode_rebasing_at(read, write, context, work, literal_mode, dictionary_size,
                                       detail::REBASE_AT);
#endif
}

result implode_smallest_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                                     unsigned literal_mode, unsigned dictionary_size) {
    return detail::implode_smallest(read, write, context, work, literal_mode, dictionary_size);
}

namespace {

// A decoder's call: the callbacks in one io, and its totals handed back.
result explode_by(result (*decode)(detail::io&, void*), context_read_fn read, context_write_fn write,
                  void* context, void* work, explode_totals* totals) {
    detail::io f{read, write, context, {}};
    const result r = decode(f, work);
    if (totals != nullptr)
        *totals = f.totals;
    return r;
}

} // namespace

result explode_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                            explode_totals* totals) {
#ifdef IMPLODE_SMALL_MEMORY
    return explode_by(detail::explode_compact_io, read, write, context, work, totals);
#else
    return explode_by(detail::explode_io, read, write, context, work, totals);
#endif
}

result implode_compact_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                                    unsigned literal_mode, unsigned dictionary_size) {
    return detail::implode_compact(read, write, context, work, literal_mode, dictionary_size);
}

result explode_compact_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                                    explode_totals* totals) {
    return explode_by(detail::explode_compact_io, read, write, context, work, totals);
}

} // namespace implode
