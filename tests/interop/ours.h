// Our library, driven over whole buffers the way the interop tests need it.
#ifndef ZORBEK_INTEROP_OURS_H
#define ZORBEK_INTEROP_OURS_H

#include "peer_process.h"

#include "library_calls.h"

namespace interop {

struct our_coded {
    int result = -1; // implode::result as its number
    bytes data;
};

// literal_mode 0 (binary) or 1 (ASCII); dictionary_size 1024, 2048 or 4096.
our_coded our_implode(const bytes& input, unsigned literal_mode, unsigned dictionary_size,
                      test::coder coder = test::coder::standard);
our_coded our_explode(const bytes& stream, test::decoder decoder = test::decoder::standard);

// Every coder, and every decoder, of the library: the peers read the streams
// of each, and each reads theirs.
inline constexpr test::coder our_coders[] = {test::coder::standard, test::coder::compact, test::coder::smallest};
inline constexpr test::decoder our_decoders[] = {test::decoder::standard, test::decoder::compact};

} // namespace interop

#endif
