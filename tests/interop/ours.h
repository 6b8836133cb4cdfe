// Our library, driven over whole buffers the way the interop tests need it.
#ifndef ZORBEK_INTEROP_OURS_H
#define ZORBEK_INTEROP_OURS_H

#include "cases.h"
#include "interop.h"

#include "library_calls.h"

#include <gtest/gtest.h>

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

// Each of our coders' streams of the input with the case's settings, its
// header checked, given to `check` (a peer's reading of it) with the coder
// named in the trace. A coder that fails ends the test.
template <typename Check>
void with_our_streams(const stream_case& c, const bytes& input, Check check) {
    for (const test::coder coder : our_coders) {
        SCOPED_TRACE(test::name_of(coder));
        const our_coded ours = our_implode(input, c.codec.literal_mode, c.codec.dictionary_size, coder);
        ASSERT_EQ(ours.result, 0) << "our implode failed";
        ASSERT_TRUE(has_header(ours.data, c.codec));
        check(ours.data);
    }
}

// Each of our decoders reads a peer's stream (`whose`: "pklib's") back to
// the input.
inline void expect_ours_restore(const bytes& stream, const bytes& input, const char* whose) {
    for (const test::decoder decoder : our_decoders) {
        SCOPED_TRACE(test::name_of(decoder));
        const our_coded back = our_explode(stream, decoder);
        EXPECT_EQ(back.result, 0) << "our explode result for " << whose << " stream of " << stream.size()
                                  << " bytes: " << test::hex(stream);
        EXPECT_TRUE(same_bytes(input, back.data));
    }
}

} // namespace interop

#endif
