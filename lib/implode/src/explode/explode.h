// explode's entry points for the interface's forms (api/context.cpp), the
// default decoder's and the compact one's: the caller's callbacks and the
// counts it reports, in one record, and the start of a stream that both
// decoders read alike.
#ifndef IMPLODE_EXPLODE_EXPLODE_H
#define IMPLODE_EXPLODE_EXPLODE_H

#include "common/sizes.h"
#include "implode/implode.h"

#include <cstddef>
#include <cstdint>

namespace implode::detail {

// The caller's callbacks, their context, and the counts explode reports.
struct io {
    context_read_fn read;
    context_write_fn write;
    void* context;
    explode_totals totals; // input_used: every byte read, until the end
};

// The bytes a stream's first reads may fill: fewer than 5, then a whole
// block behind them.
inline constexpr unsigned STREAM_START_BYTES = 4 + IO_BLOCK;

// The start of every expansion, for both decoders: reads into `input`
// (STREAM_START_BYTES) until it holds 5 bytes or the input has ended, and
// judges the header on those, however the reads split them: short_input,
// then bad_dictionary, then bad_literal_mode, before anything is written.
// ok with *got of 5 or more: the bit stream starts at input + 2, and the
// input has not ended. ok with *got of 4: the complete stream of no data,
// expanded here (a last write of 0 bytes); the input has ended. (Inline: in
// the default decoder it is the code explode_io() had of its own.)
inline result read_stream_start(io& f, std::uint8_t* input, unsigned* got) {
    // The first 5 bytes decide results 3, 1 and 2, in that order, however
    // the reads split them: a pipe or a socket may hand over a byte at a time.
    unsigned n = 0;
    *got = 0;
    do {
        const std::size_t given = f.read(f.context, input + *got, IO_BLOCK);
        n = given > IO_BLOCK ? IO_BLOCK : static_cast<unsigned>(given); // trusts no count above a block
        f.totals.input_used += n;
        *got += n;
    } while (*got < 5 && n != 0);
    if (*got < 4)
        return result::short_input;
    const std::uint8_t literal_mode = input[0];
    const std::uint8_t dict_code = input[1];
    if (*got == 4) {
        // The complete stream of no data, header and end code, is the only
        // input shorter than 5 bytes that expands. Its input has ended, so
        // it is done here: nothing more may be read.
        const bool empty_stream = literal_mode <= 1 && dict_code >= 4 && dict_code <= 6 &&
                                  input[2] == 0x01 && input[3] == 0xFF;
        if (!empty_stream)
            return result::short_input;
        f.write(f.context, input, 0);
        return result::ok;
    }
    if (dict_code < 4 || dict_code > 6)
        return result::bad_dictionary;
    if (literal_mode > 1)
        return result::bad_literal_mode;
    return result::ok;
}

// The whole of explode, with the callbacks and the counts in `f`.
result explode_io(io& f, void* work);

// The same with the compact decoder (explode/compact.cpp), in a work area
// of EXPLODE_COMPACT_WORK_SIZE bytes.
result explode_compact_io(io& f, void* work);

} // namespace implode::detail

#endif
