// The compressor's state and its block loop: everything a run keeps in the
// caller's work area, and the walk over a block of positions that enters each
// in the match finder, relaxes the parser's steps from it (parser.h) and
// writes the block's path. A block is walked in up to three stretches: the
// positions near the start of the window and near the end of the data read,
// which check how far a copy can reach, and the inside between them, which
// need not.
#ifndef IMPLODE_IMPLODE_COMPRESSOR_H
#define IMPLODE_IMPLODE_COMPRESSOR_H

#include "common/tables.h"
#include "implode/frontier.h"
#include "implode/input_window.h"
#include "implode/match_finder.h"
#include "implode/parser.h"
#include "implode/stream_writer.h"
#include "implode/tuning.h"

#include <cstdint>

namespace implode::detail {

// Everything the compressor keeps, inside the caller's work area. The parse
// of a block takes the whole of it by one reference, so that the hot loop
// reaches every part at a fixed offset from one register.
struct compressor {
    input_window in;
    stream_writer out;
    parser parse;
    match_finder finder;
    bool frontier; // the rest of this segment takes the frontier parse (frontier.h)
};

// Block offsets begin..end - 1 of the block of n positions at start; returns
// whether a long copy ended the block. Inside, every position has MAX_MATCH
// bytes ahead and 256 behind: the checks for the ends of the data fall away.
template <bool inside>
bool parse_positions(compressor& s, std::uint32_t start, unsigned n, unsigned begin, unsigned end) {
    parser& ps = s.parse;
    match_finder& mf = s.finder;
    input_window& in = s.in;
    std::uint64_t* node = ps.node;
    const unsigned depth = DEPTH;
    for (unsigned r = begin; r < end; ++r) {
        if (r + NICE + DENSE >= ps.filled) [[unlikely]]
            fill_nodes(ps, n);
        const std::uint32_t p = start + r;
        const std::uint8_t* cur = at(in, p);
        // The cost of the path to p, in place for adding step words.
        const std::uint64_t c_word = node[r] & ~std::uint64_t{0xFFFFFFFF};
        const std::uint32_t c = static_cast<std::uint32_t>(c_word >> 32);
        step_literal(ps, node, r, c_word, cur[0]);
        const unsigned avail = inside ? MAX_MATCH : in.end - p;
        if (avail < 2)
            continue;
        // Passed: the path to the next byte costs no more. A copy of 4 bytes
        // or more from here costs at least as much as the same copy a byte
        // later, which lands on the same place: only 2 and 3 bytes count.
        const bool passed = static_cast<std::uint32_t>(node[r + 1] >> 32) <= c;
        const unsigned found = find_copies<inside>(mf, cur, p, avail, passed, depth);
        if (found == 0)
            continue;
        std::uint64_t* to_node = node + r;
        const unsigned room = n - r;
        if (passed) {
            step_pair(ps, mf.found, to_node, c_word);
            step_three(ps, mf.found, to_node, c_word, found, room);
            continue;
        }
        unsigned longest = mf.found[found - 1].len;
        if (longest >= NICE) {
            // The finder stops at NICE bytes: the copy's full length decides.
            const unsigned limit = avail < MAX_MATCH ? avail : MAX_MATCH;
            longest = extend(cur - mf.found[found - 1].dist, cur, longest, limit);
            mf.found[found - 1].len = static_cast<std::uint16_t>(longest);
            if (longest >= TAKE || longest >= room) {
                take_long_copy(ps, mf, s.out, in, p, r, n, avail, found, depth);
                return true;
            }
            while (ps.filled <= n && ps.filled <= r + longest)
                fill_nodes(ps, n);
        }
        step_pair(ps, mf.found, to_node, c_word);
        const unsigned top = longest < room ? longest : room;
        unsigned f;
        if (step_dense(ps, mf.found, to_node, c_word, found, top, f))
            continue;
        if (top > DENSE)
            step_class_ends(ps, mf.found, to_node, c_word, found, f, room);
    }
    return false;
}

// Parses the next block of up to CHUNK positions from in.pos and writes it:
// up to its end, or up to and with the long copy that ends it early.
static void parse_block(compressor& s) {
    if (s.frontier) {
        frontier_block(s.parse, s.finder, s.out, s.in);
        return;
    }
    const block b = start_block(s.parse, s.in);
    if (parse_positions<false>(s, b.start, b.n, 0, b.lo) || parse_positions<true>(s, b.start, b.n, b.lo, b.hi) ||
        parse_positions<false>(s, b.start, b.n, b.hi, b.n))
        return;
    put_path(s.parse, s.out, b.n);
    s.in.pos = b.start + b.n;
}

} // namespace implode::detail

#endif
