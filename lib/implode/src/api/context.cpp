// The streaming calls with a context, the form that the others are built on:
// the interface's entries to the coders and the decoders.
#include "explode/explode.h"
#include "implode/implode.h"
#include "implode/internal.h"

namespace implode {

result implode_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                            unsigned literal_mode, unsigned dictionary_size) {
    return detail::implode_rebasing_at(read, write, context, work, literal_mode, dictionary_size,
                                       detail::REBASE_AT);
}

result explode_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                            explode_totals* totals) {
    detail::io f{read, write, context, {}};
    const result r = detail::explode_io(f, work);
    if (totals != nullptr)
        *totals = f.totals;
    return r;
}

result implode_compact_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                                    unsigned literal_mode, unsigned dictionary_size) {
    return detail::implode_compact(read, write, context, work, literal_mode, dictionary_size);
}

result explode_compact_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                                    explode_totals* totals) {
    detail::io f{read, write, context, {}};
    const result r = detail::explode_compact_io(f, work);
    if (totals != nullptr)
        *totals = f.totals;
    return r;
}

} // namespace implode
