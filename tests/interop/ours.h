// Our library, driven over whole buffers the way the interop tests need it.
#ifndef ZORBEK_INTEROP_OURS_H
#define ZORBEK_INTEROP_OURS_H

#include "peer_process.h"

#include "implode/implode.h"

namespace interop {

struct our_coded {
    int result = -1; // implode::result as its number
    bytes data;
};

// literal_mode 0 (binary) or 1 (ASCII); dictionary_size 1024, 2048 or 4096.
our_coded our_implode(const bytes& input, unsigned literal_mode, unsigned dictionary_size,
                      implode::coder coder = implode::coder::standard);
our_coded our_explode(const bytes& stream);

} // namespace interop

#endif
