#include "ours.h"

#include "library_calls.h"

namespace interop {

our_coded our_implode(const bytes& input, unsigned literal_mode, unsigned dictionary_size, implode::coder coder) {
    const test::coded c = coder == implode::coder::standard
                              ? test::implode_bytes(input, literal_mode, dictionary_size)
                              : test::implode_bytes_with(coder, input, literal_mode, dictionary_size);
    return {static_cast<int>(c.status), c.bytes};
}

our_coded our_explode(const bytes& stream) {
    const test::coded c = test::explode_bytes(stream);
    return {static_cast<int>(c.status), c.bytes};
}

} // namespace interop
