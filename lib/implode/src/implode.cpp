// The compressor: reads the input through the read callback in blocks of 4096
// bytes, finds copies in the last dictionary_size bytes, and writes one
// implode stream through the write callback in pieces of 2048 bytes.
//
// It is four parts, each behind a header of its own, and this file ties them
// together:
// - input_window.h: the input bytes a copy may reach, and their positions;
// - match_finder.h: the copies of each position, from a binary tree per hash
//   (its contract is at the top of the file);
// - parser.h: the cheapest path over a block of positions, made of named
//   steps (the literal, the copy of 2, the dense lengths, the class ends, the
//   long copy);
// - stream_writer.h: the bits of the stream and the pieces written.
// implode_tuning.h holds the constants that trade size for speed, each with
// what it costs and gains.
//
// The output depends only on the input bytes and the two parameters: every
// table is set before it is read, blocks are whole 4096-byte reads whatever
// the callback's counts, and no byte past the data decides anything.
#include "implode/implode.h"

#include "implode_internal.h"
#include "implode_tuning.h"
#include "input_window.h"
#include "match_finder.h"
#include "parser.h"
#include "stream_writer.h"

#include <cstdint>

namespace implode {
namespace {

using namespace detail;

static_assert(ORIGIN == REBASE_ORIGIN);

void compress_all(compressor& s) {
    fill(s.in, s.finder, s.in.pos + CHUNK + 2 * LOOKAHEAD);
    mf_start(s.finder, at(s.in, s.in.pos));
    for (;;) {
        fill(s.in, s.finder, s.in.pos + CHUNK + 2 * LOOKAHEAD);
        if (s.in.pos >= s.in.end)
            break;
        if (s.in.pos - ORIGIN >= LATE_FROM) // for good: renumbering lowers pos later
            s.parse.late = true;
        parse_block(s);
    }
}

} // namespace

result detail::implode_rebasing_at(context_read_fn read, context_write_fn write, void* context,
                                   void* work, unsigned literal_mode, unsigned dictionary_size,
                                   std::uint32_t rebase_at) {
    unsigned low_bits;
    switch (dictionary_size) {
    case 1024: low_bits = 4; break;
    case 2048: low_bits = 5; break;
    case 4096: low_bits = 6; break;
    default: return result::bad_dictionary;
    }
    if (literal_mode != LITERALS_BINARY && literal_mode != LITERALS_ASCII)
        return result::bad_literal_mode;

    auto address = reinterpret_cast<std::uintptr_t>(work);
    address = (address + alignof(compressor) - 1) & ~static_cast<std::uintptr_t>(alignof(compressor) - 1);
    static_assert(sizeof(compressor) + alignof(compressor) <= IMPLODE_WORK_SIZE);
    compressor& s = *reinterpret_cast<compressor*>(address);

    s.in.read = read;
    s.in.context = context;
    s.in.eof = false;
    s.in.base = s.in.end = s.in.pos = ORIGIN;
    s.in.rebase_at = rebase_at;
    mf_init(s.finder, dictionary_size);
    parser_init(s.parse, literal_mode == LITERALS_ASCII, low_bits, s.finder.reach);
    sw_start(s.out, write, context, literal_mode, low_bits);

    compress_all(s);
    sw_finish(s.out);
    return result::ok;
}

result implode_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                            unsigned literal_mode, unsigned dictionary_size) {
    return detail::implode_rebasing_at(read, write, context, work, literal_mode, dictionary_size,
                                       detail::REBASE_AT);
}

} // namespace implode
