// Placeholder until the compressor lands.
#include "implode/implode.h"
namespace implode {
result implode(read_fn, write_fn, void*, unsigned, unsigned dictionary_size) {
    if (dictionary_size != 1024 && dictionary_size != 2048 && dictionary_size != 4096)
        return result::bad_dictionary;
    return result::bad_literal_mode;
}
} // namespace implode
