// The compressor: reads the input through the read callback in blocks of 4096
// bytes, finds copies in the last dictionary_size bytes, and writes one
// implode stream through the write callback in pieces of 2048 bytes.
//
// It is five parts, each behind a header of its own, and compressor.h, whose
// block loop ties them together:
// - input_window.h: the input bytes a copy may reach, and their positions;
// - match_finder.h: the copies of each position, from a binary tree per hash
//   (its contract is at the top of the file), and the hash chains that the
//   frontier parse searches;
// - parser.h: the cheapest path over a block of positions, made of named
//   steps (the literal, the copy of 2, the dense lengths, the class ends, the
//   long copy);
// - frontier.h: the other parse, for data made mostly of long copies, which
//   searches only near the end of the farthest copy found; each segment takes
//   one of the two (code_segment below);
// - stream_writer.h: the bits of the stream and the pieces written.
// tuning.h holds the constants that trade size for speed, each with
// what it costs and gains.
//
// The input is coded in segments of IMPLODE_SEGMENT_SIZE bytes. A segment
// starts from a fresh finder and parser, primed with the MAX_DISTANCE bytes
// before it (entered in the finder, nothing coded for them), and its last
// copy ends at its end. So a segment's tokens are a function of its bytes and of its
// history alone, and the serial coder, which runs the segments one after the
// other in one window and one bit stream, writes the same bits as the
// pipeline (pipeline.cpp), which codes each segment on its own from bit 0 and
// joins the bits in order. A segment of fewer than 4096 bytes, which the
// first read holds in full, is coded by the compact coder's parse (compact.cpp)
// and its bits joined in the same way.
//
// The output depends only on the input bytes and the two parameters: every
// table is set before it is read, blocks are whole 4096-byte reads whatever
// the callback's counts, and no byte past the data decides anything.
#include "implode/implode.h"

#include "common/sizes.h"
#include "implode/compressor.h"
#include "implode/input_window.h"
#include "implode/internal.h"
#include "implode/match_finder.h"
#include "implode/stream_writer.h"
#include "implode/tuning.h"

#include <cstdint>
#include <cstring>

namespace implode {
namespace {

using namespace detail;

static_assert(IMPLODE_SEGMENT_SIZE % IO_BLOCK == 0 && IMPLODE_SEGMENT_SIZE >= MAX_DISTANCE);
static_assert(IMPLODE_SEGMENT_SIZE < REBASE_AT - ORIGIN);

} // namespace

[[gnu::cold]] result detail::check(unsigned literal_mode, unsigned dictionary_size, settings* set) {
    unsigned low_bits;
    switch (dictionary_size) {
    case 1024: low_bits = 4; break;
    case 2048: low_bits = 5; break;
    case 4096: low_bits = 6; break;
    default: return result::bad_dictionary;
    }
    if (literal_mode != LITERALS_BINARY && literal_mode != LITERALS_ASCII)
        return result::bad_literal_mode;
    *set = {literal_mode, dictionary_size, low_bits};
    return result::ok;
}

namespace {

template <typename T>
T& placed(void* work) {
    auto address = reinterpret_cast<std::uintptr_t>(work);
    address = (address + alignof(T) - 1) & ~static_cast<std::uintptr_t>(alignof(T) - 1);
    return *reinterpret_cast<T*>(address);
}

// A segment that the first read holds in full: its bytes, handed to the
// compact coder's parse as its read callback, and the stream writer its
// pieces go to.
struct held_segment {
    const std::uint8_t* bytes;
    std::size_t left;
    stream_writer* out;
};

std::size_t read_held(void* context, void* buffer, std::size_t count) {
    auto& h = *static_cast<held_segment*>(context);
    const std::size_t n = count < h.left ? count : h.left;
    std::memcpy(buffer, h.bytes, n);
    h.bytes += n;
    h.left -= n;
    return n;
}

void append_held(void* context, const void* bytes, std::size_t n) {
    sw_append(*static_cast<held_segment*>(context)->out, static_cast<const std::uint8_t*>(bytes), n, 0, 0);
}

// Codes a segment of fewer than 4096 bytes (a small input, or the last piece
// of a large one) with the compact coder's parse, in the room of the parser,
// which it does not need, with the finder's table of every pair for its
// copies of 2 (the compact coder's own misses some), and appends its bits
// to the stream. Its tables are a few KiB to clear where this coder's take
// over 100, and it does less for each position: on files under 4 KiB its
// streams are 0.015% larger than the frontier parse's, and a whole call
// takes four fifths of the time.
[[gnu::cold]] void code_held(compressor& s, const settings& set, unsigned history) {
    static_assert(sizeof(parser) >= IMPLODE_COMPACT_WORK_SIZE && sizeof s.finder.last_pair == 65536);
    held_segment held{at(s.in, ORIGIN + history), s.in.end - (ORIGIN + history), &s.out};
    unsigned tail, tail_bits;
    code_compact_every_pair(&s.parse, s.finder.last_pair, set, at(s.in, ORIGIN), history, read_held, append_held,
                            &held, &tail, &tail_bits);
    sw_append(s.out, nullptr, 0, tail, tail_bits);
}

// Codes one segment: the window holds `history` bytes at ORIGIN (the end of
// the input before the segment), and the segment is what s.in.read gives
// until it returns 0. Writes its tokens, not the end code.
void code_segment(compressor& s, const settings& set, unsigned history) {
    input_window& in = s.in;
    in.eof = false;
    in.base = ORIGIN;
    in.pos = in.end = ORIGIN + history;
    // The first blocks come before the set-up, which a segment that they
    // hold in full does without. No renumbering can happen this early, so
    // the finder is not yet needed.
    fill(in, s.finder, in.pos + CHUNK + 2 * MAX_MATCH);
    if (in.end == in.pos)
        return; // no byte: nothing to prime for
    if (in.eof) {
        code_held(s, set, history);
        return;
    }
    s.frontier = false;
    mf_init(s.finder, set.dictionary_size);
    parser_init(s.parse, set.literal_mode == LITERALS_ASCII, set.low_bits, s.finder.reach);
    // The history is entered as the parse enters the positions a copy covers.
    mf_start(s.finder, at(in, ORIGIN));
    mf_skip_range(s.finder, at(in, ORIGIN), ORIGIN, in.pos, in.end);
    const std::uint32_t first = in.pos;
    const std::uint64_t first_bits = sw_bits(s.out);
    bool chosen = false;
    for (;;) {
        fill(in, s.finder, in.pos + CHUNK + 2 * MAX_MATCH);
        if (in.pos >= in.end)
            break;
        if (!chosen && in.pos - first >= PROBE) {
            // The tree's parse of the first PROBE bytes tells which parse
            // the rest wants: data made mostly of long copies (logs, JSON,
            // headers of many alike lines) codes in fewer bits and faster
            // with the frontier parse; runs of a byte stay with the tree.
            chosen = true;
            const std::uint64_t bits = (sw_bits(s.out) - first_bits) * 100;
            const std::uint64_t bytes8 = static_cast<std::uint64_t>(in.pos - first) * 8;
            if (bits < bytes8 * FRONTIER_BELOW && bits >= bytes8 * FRONTIER_FROM) {
                s.frontier = true;
                const std::uint32_t from = in.pos - ORIGIN > MAX_DISTANCE ? in.pos - MAX_DISTANCE : ORIGIN;
                cf_init(s.finder.chains);
                cf_enter_range(s.finder.chains, at(in, from), from, in.pos);
            }
        }
        parse_block(s);
    }
}

// Moves the last MAX_DISTANCE bytes of the window (fewer at the start of the
// input) to ORIGIN, for the next segment; returns how many.
[[gnu::cold]] unsigned keep_history(input_window& in) {
    const unsigned held = in.end - in.base;
    const unsigned history = held < MAX_DISTANCE ? held : MAX_DISTANCE;
    std::memmove(in.buf, at(in, in.end - history), history);
    return history;
}

// The serial coder's read callback: the caller's, up to the end of the segment.
struct segment_source {
    context_read_fn read;
    void* context;
    std::size_t left; // bytes of the segment not yet read
    bool ended;       // the caller's callback has returned 0
};

std::size_t read_segment(void* context, void* buffer, std::size_t count) {
    auto& src = *static_cast<segment_source*>(context);
    if (src.ended || src.left == 0)
        return 0;
    const std::size_t asked = count < src.left ? count : src.left;
    std::size_t n = src.read(src.context, buffer, asked);
    if (n > asked)
        n = asked;
    if (n == 0)
        src.ended = true;
    src.left -= n;
    return n;
}

} // namespace

void detail::code_alone(void* work, const settings& set, const std::uint8_t* history_bytes, unsigned history,
                        context_read_fn read, context_write_fn write, void* context, unsigned* tail,
                        unsigned* tail_bits) {
    compressor& s = placed<compressor>(work);
    s.in.read = read;
    s.in.context = context;
    s.in.rebase_at = REBASE_AT;
    std::memcpy(s.in.buf, history_bytes, history);
    sw_start_bare(s.out, write, context, set.literal_mode, set.low_bits);
    code_segment(s, set, history);
    sw_end_bare(s.out, tail, tail_bits);
}

static_assert(sizeof(stream_writer) + alignof(stream_writer) <= JOINED_BYTES);

void detail::join_start(void* joined, context_write_fn write, void* context, const settings& set) {
    sw_start(placed<stream_writer>(joined), write, context, set.literal_mode, set.low_bits);
}

void detail::join_append(void* joined, const std::uint8_t* bytes, std::size_t n, unsigned tail,
                         unsigned tail_bits) {
    sw_append(placed<stream_writer>(joined), bytes, n, tail, tail_bits);
}

void detail::join_finish(void* joined) { sw_finish(placed<stream_writer>(joined)); }

result detail::implode_rebasing_at(context_read_fn read, context_write_fn write, void* context,
                                   void* work, unsigned literal_mode, unsigned dictionary_size,
                                   std::uint32_t rebase_at) {
    settings set;
    if (const result r = check(literal_mode, dictionary_size, &set); r != result::ok)
        return r;
    static_assert(sizeof(compressor) + alignof(compressor) <= STANDARD_IMPLODE_WORK_SIZE);
    compressor& s = placed<compressor>(work);

    segment_source src{read, context, 0, false};
    s.in.read = read_segment;
    s.in.context = &src;
    s.in.rebase_at = rebase_at;
    sw_start(s.out, write, context, literal_mode, set.low_bits);
    unsigned history = 0;
    do {
        src.left = IMPLODE_SEGMENT_SIZE;
        code_segment(s, set, history);
        history = keep_history(s.in);
    } while (!src.ended && src.left == 0);
    sw_finish(s.out);
    return result::ok;
}

} // namespace implode
