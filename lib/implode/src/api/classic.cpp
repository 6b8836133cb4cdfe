// The classic entry points: callbacks without a context, adapted to the
// context-carrying ones. The pair of callbacks is the context.
#include "implode/implode.h"

namespace implode {
namespace {

struct classic_callbacks {
    read_fn read;
    write_fn write;
};

std::size_t classic_read(void* context, void* buffer, std::size_t count) {
    auto n = static_cast<unsigned>(count); // a copy: the callback may change it
    return static_cast<const classic_callbacks*>(context)->read(static_cast<char*>(buffer), &n);
}

void classic_write(void* context, const void* buffer, std::size_t count) {
    auto n = static_cast<unsigned>(count);
    // The classic callback takes a non-const buffer; it points into the work area.
    static_cast<const classic_callbacks*>(context)->write(const_cast<char*>(static_cast<const char*>(buffer)),
                                                          &n);
}

} // namespace

result implode(read_fn read, write_fn write, void* work, unsigned literal_mode,
               unsigned dictionary_size) {
    classic_callbacks c{read, write};
    return implode_with_context(classic_read, classic_write, &c, work, literal_mode, dictionary_size);
}

result explode(read_fn read, write_fn write, void* work) {
    classic_callbacks c{read, write};
    return explode_with_context(classic_read, classic_write, &c, work, nullptr);
}

} // namespace implode
