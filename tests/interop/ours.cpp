/*
 * Adapts the test support's whole-buffer implode and explode to our_coded, turning the status into
 * a plain int that tests can compare with 0.
 */
#include "ours.h"

#include "library_calls.h"

namespace interop {

our_coded our_implode(const bytes& input, unsigned literal_mode, unsigned dictionary_size, test::coder coder) {
    const test::coded c = test::implode_bytes(input, literal_mode, dictionary_size, {}, {}, coder);
    return {static_cast<int>(c.status), c.bytes};
}

our_coded our_explode(const bytes& stream, test::decoder decoder) {
    const test::coded c = test::explode_bytes(stream, {}, {}, decoder);
    return {static_cast<int>(c.status), c.bytes};
}

} // namespace interop
