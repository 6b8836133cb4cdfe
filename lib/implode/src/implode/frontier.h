// The compressor's second parse, for data made mostly of long copies (logs,
// JSON): a shortest path like parser.h's, over hash chains instead of the
// tree, that searches only where the path can still change.
//
// Every position enters a chain (one per hash of its next three bytes,
// newest first) with two stores, and the pair table. A search walks the
// chain, nearest first, and lists each copy longer than every nearer one,
// with its full length. What saves the time: a position more than FRONT
// bytes before the end of the farthest-reaching copy found so far is not
// searched (the copies that start inside a long copy end with it, or are
// found a few bytes before its end); it relaxes only that copy's
// continuation, the copy from the same distance to the same end (and no copy
// of 2, which hardly ever costs less there). What keeps the size: each copy
// found is extended backwards, up to BACK bytes, and relaxed from each of
// those earlier starts, so a copy first seen late (where the search starts
// again, near the frontier) still starts where the cheapest path wants it;
// and the position just after the start of a copy that moved the frontier
// searches too, for the copy a byte later that the back extension cannot
// reach: one that goes on farther or from nearer (in a list of records, the
// next record's copy of the one before often starts a byte after the copy
// of its key's first bytes from an older record). A position that the path
// passes (parser.h) is not searched either: the same copy a byte later lands
// where it does for no more, and the back extension finds it from here.
//
// Which parse a segment takes is decided in serial.cpp: the tree's parse
// codes its first bytes, and when they came out small (but not as runs of a
// byte, where the tree's finder is faster) this one takes the rest (a
// segment that the first read holds in full takes the compact coder's parse
// instead). Either way the choice depends on the segment's bytes alone.
// The knobs (CHAIN_DEPTH, FRONT, BACK, LONG, TAIL, PROBE and the two
// thresholds) and what they trade are in tuning.h.
#ifndef IMPLODE_IMPLODE_FRONTIER_H
#define IMPLODE_IMPLODE_FRONTIER_H

#include "common/load.h"
#include "common/sizes.h"
#include "implode/costs.h"
#include "implode/input_window.h"
#include "implode/match_finder.h"
#include "implode/parser.h"
#include "implode/stream_writer.h"
#include "implode/tuning.h"

#include <cstdint>
#include <cstring>

namespace implode::detail {

// Empties the chains, as mf_init the tree.
[[gnu::cold]] static void cf_init(chain_finder& cf) { std::memset(cf.head, 0, sizeof cf.head); }

// Enters p (3 or more bytes ahead) at the head of its chain.
[[gnu::always_inline]] inline void cf_insert(chain_finder& cf, const std::uint8_t* cur, std::uint32_t p) {
    std::uint32_t* h = &cf.head[root_of(cur)];
    const std::uint32_t d = p - *h;
    *h = p;
    cf.prev[p & (MAX_DISTANCE - 1)] = static_cast<std::uint16_t>(d < MAX_DISTANCE ? p - d : p - 0x8000);
}

// Walks p's chain (p entered already) and appends to mf.found from `count`
// on the copies of 3 bytes or more, each longer than every nearer one, with
// their full lengths (up to `most`). Returns the new count.
[[gnu::always_inline]] inline unsigned cf_search(const chain_finder& cf, match_finder& mf, const std::uint8_t* cur,
                                                 std::uint32_t p, unsigned most, unsigned count) {
    const unsigned behind = p - ORIGIN;
    const unsigned reach = mf.reach < behind ? mf.reach : behind;
    unsigned best = 2;
    unsigned q = cf.prev[p & (MAX_DISTANCE - 1)];
    for (unsigned depth = CHAIN_DEPTH; depth != 0; --depth) {
        const unsigned d = static_cast<std::uint16_t>(p - q);
        if (d > reach)
            break;
        const std::uint8_t* m = cur - d;
        if (m[best] == cur[best] && pair_of(m) == pair_of(cur)) {
            const unsigned len = extend(m, cur, 0, most);
            if (len > best) {
                best = len;
                mf.found[count++] = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(d)};
                if (len >= LONG || len >= most)
                    break;
            }
        }
        q = cf.prev[q & (MAX_DISTANCE - 1)];
    }
    return count;
}

// The step word of a copy's length part, for any length.
[[gnu::always_inline]] inline std::uint64_t any_length_word(unsigned len) {
    return (static_cast<std::uint64_t>(length_cost[len]) << 32) | (len << 16);
}

// Relaxes from `base` (a position's cost plus a distance part) the class
// ends from `from` to `to` - 1, and the last TAIL lengths up to `to`.
[[gnu::always_inline]] inline void relax_copy(std::uint64_t* to_node, std::uint64_t base, unsigned from, unsigned to) {
    const unsigned tail = to >= from + TAIL ? to - TAIL + 1 : from;
    for (unsigned e = class_end[from]; e < tail; e = class_end[e + 1])
        relax(to_node[e], base + any_length_word(e));
    for (unsigned l = tail; l <= to; ++l)
        relax(to_node[l], base + any_length_word(l));
}

// The frontier parse's state within a block.
struct frontier_state {
    unsigned far_end = 0;  // block offset where the farthest-reaching copy ends
    unsigned far_dist = 0; // its distance
    unsigned far_start = 0; // and where it starts
    unsigned next = ~0u;    // the offset after its start, which searches though inside it
};

// Enters the positions from..to - 1, all with 3 bytes or more ahead, in
// their chains only: when the frontier parse takes over from the tree's in
// a segment, for the window behind it.
[[gnu::noinline, gnu::cold]] static void cf_enter_range(chain_finder& cf, const std::uint8_t* cur, std::uint32_t from,
                                                        std::uint32_t to) {
    for (std::uint32_t p = from; p < to; ++p, ++cur)
        cf_insert(cf, cur, p);
}

// Enters the positions from..to - 1 in the pair table and, with 3 bytes or
// more ahead (end: past the data), in their chains.
[[gnu::noinline]] static void cf_skip_range(chain_finder& cf, match_finder& mf, const std::uint8_t* cur,
                                            std::uint32_t from, std::uint32_t to, std::uint32_t end) {
    for (std::uint32_t p = from; p < to; ++p, ++cur) {
        if (end - p < 2)
            break;
        mf_pair_skip(mf, cur, p);
        if (end - p >= 3)
            cf_insert(cf, cur, p);
    }
}

// Takes the copy `c` (len, dist) found at block offset r (its full length):
// chooses where it starts, up to BACK bytes earlier (as far as the bytes
// before it agree) or len - 3 bytes later, writes the path to that start
// and the copy, enters the positions it covers, and moves past it.
[[gnu::noinline, gnu::cold]] static void take_frontier_copy(parser& ps, chain_finder& cf, match_finder& mf, stream_writer& w,
                                                 input_window& in, std::uint32_t start, unsigned r, unsigned n,
                                                 match c) {
    const std::uint32_t p = start + r;
    const std::uint8_t* cur = at(in, p);
    const std::uint8_t* m = cur - c.dist;
    // Earlier starts: the same end, a longer copy.
    unsigned from = r, len = c.len;
    std::uint32_t best = static_cast<std::uint32_t>(ps.node[r] >> 32) + length_cost[len];
    const unsigned back_most = r < BACK ? r : BACK;
    for (unsigned j = 1; j <= back_most && c.len + j <= MAX_MATCH && p - j - c.dist >= ORIGIN; ++j) {
        if (cur[-static_cast<int>(j)] != m[-static_cast<int>(j)])
            break;
        const std::uint32_t via = static_cast<std::uint32_t>(ps.node[r - j] >> 32) + length_cost[c.len + j];
        if (via < best) {
            best = via;
            from = r - j;
            len = c.len + j;
        }
    }
    // Later starts, as the tree's parse takes them.
    unsigned join = 0;
    if (from == r) {
        join = best_join(ps, n, r, c.len);
        from = r + join;
        len = c.len - join;
    }
    put_path(ps, w, from);
    sw_match(w, len, c.dist);
    cf_skip_range(cf, mf, cur + 1, p + 1, p + c.len, in.end);
    in.pos = p + c.len;
}

// Block offsets begin..end - 1 of the block of n positions at start, as
// parse_positions in compressor.h; returns whether a copy taken at once
// ended the block.
template <bool inside>
[[gnu::always_inline]] inline bool frontier_positions(parser& ps, chain_finder& cf, match_finder& mf,
                                                      stream_writer& w, input_window& in, frontier_state& fs,
                                                      std::uint32_t start, unsigned n, unsigned begin,
                                                      unsigned end) {
    std::uint64_t* node = ps.node;
    for (unsigned r = begin; r < end; ++r) {
        if (r + NICE + DENSE >= ps.filled) [[unlikely]]
            fill_nodes(ps, n);
        const std::uint32_t p = start + r;
        const std::uint8_t* cur = at(in, p);
        const std::uint64_t c_word = node[r] & ~std::uint64_t{0xFFFFFFFF};
        const std::uint32_t c = static_cast<std::uint32_t>(c_word >> 32);
        step_literal(ps, node, r, c_word, cur[0]);
        const unsigned avail = inside ? MAX_MATCH : in.end - p;
        if (avail < 2)
            continue;
        const bool passed = static_cast<std::uint32_t>(node[r + 1] >> 32) <= c;
        // Inside the farthest copy no copy of 2 is wanted: it hardly ever
        // costs less there.
        const bool deep = r + FRONT < fs.far_end && r != fs.next;
        unsigned has_pair = 0;
        if (deep)
            mf_pair_skip(mf, cur, p);
        else
            has_pair = mf_pair<inside>(mf, cur, p);
        if (avail >= 3)
            cf_insert(cf, cur, p);
        if (deep) {
            // Its continuation from here.
            if (!passed) {
                const unsigned len = fs.far_end - r;
                relax(node[fs.far_end], c_word + ps.distance_word[fs.far_dist] + any_length_word(len));
            }
            continue;
        }
        std::uint64_t* to_node = node + r;
        if (passed) {
            if (has_pair)
                step_pair(ps, mf.found, to_node, c_word);
            continue;
        }
        if (avail < 3) {
            if (has_pair)
                step_pair(ps, mf.found, to_node, c_word);
            continue;
        }
        const unsigned most = avail < MAX_MATCH ? avail : MAX_MATCH;
        const unsigned found = cf_search(cf, mf, cur, p, most, has_pair);
        if (found == has_pair) {
            if (has_pair)
                step_pair(ps, mf.found, to_node, c_word);
            continue;
        }
        const match longest = mf.found[found - 1];
        const unsigned room = n - r;
        if (longest.len >= LONG || longest.len >= room) {
            take_frontier_copy(ps, cf, mf, w, in, start, r, n, longest);
            return true;
        }
        while (ps.filled <= n && ps.filled <= r + longest.len)
            fill_nodes(ps, n);
        // The continuation of the farthest copy: one copy from its start to
        // the new end stands for the back extension over it.
        const bool continues = longest.dist == fs.far_dist && r < fs.far_end && fs.far_start + MAX_MATCH >= r + longest.len;
        if (continues)
            relax(node[r + longest.len], (node[fs.far_start] & ~std::uint64_t{0xFFFFFFFF}) +
                                             ps.distance_word[longest.dist] + any_length_word(r + longest.len - fs.far_start));
        if (r + longest.len > fs.far_end) {
            fs.far_end = r + longest.len;
            fs.far_dist = longest.dist;
            fs.next = r + 1;
            if (!continues)
                fs.far_start = r;
        }
        if (has_pair)
            step_pair(ps, mf.found, to_node, c_word);
        // Each copy: its lengths from one past the previous copy's.
        unsigned from = 3;
        for (unsigned f = has_pair; f < found; ++f) {
            const match& k = mf.found[f];
            const std::uint64_t base = c_word + ps.distance_word[k.dist];
            for (unsigned l = from; l <= DENSE && l <= k.len; ++l)
                relax(to_node[l], base + any_length_word(l));
            if (k.len > DENSE)
                relax_copy(to_node, base, from > DENSE ? from : DENSE + 1, k.len);
            from = k.len + 1;
        }
        // The longest copy from the earlier starts whose bytes agree.
        if (!continues) {
            const match& k = longest;
            const std::uint8_t* m = cur - k.dist;
            const unsigned back_most = r < BACK ? r : BACK;
            const unsigned end_r = r + k.len;
            const std::uint64_t dist_word = ps.distance_word[k.dist];
            for (unsigned j = 1; j <= back_most && k.len + j <= MAX_MATCH && p - j - k.dist >= ORIGIN; ++j) {
                if (cur[-static_cast<int>(j)] != m[-static_cast<int>(j)])
                    break;
                const std::uint64_t from_word = (node[r - j] & ~std::uint64_t{0xFFFFFFFF}) + dist_word;
                relax(node[end_r], from_word + any_length_word(k.len + j));
            }
        }
    }
    return false;
}

// The positions of a block with MAX_MATCH bytes ahead and 256 behind, and
// the others: the first 256 of the input and the last MAX_MATCH of the data,
// a small part of any input, built for size.
static bool frontier_inside(parser& ps, chain_finder& cf, match_finder& mf, stream_writer& w, input_window& in,
                            frontier_state& fs, std::uint32_t start, unsigned n, unsigned begin, unsigned end) {
    return frontier_positions<true>(ps, cf, mf, w, in, fs, start, n, begin, end);
}

[[gnu::noinline, gnu::cold]] static bool frontier_edges(parser& ps, chain_finder& cf, match_finder& mf,
                                                        stream_writer& w, input_window& in, frontier_state& fs,
                                                        std::uint32_t start, unsigned n, unsigned begin,
                                                        unsigned end) {
    return frontier_positions<false>(ps, cf, mf, w, in, fs, start, n, begin, end);
}

// parse_block (compressor.h) with the frontier parse.
static void frontier_block(parser& ps, match_finder& mf, stream_writer& w, input_window& in) {
    chain_finder& cf = mf.chains;
    const block b = start_block(ps, in);
    frontier_state fs;
    if (frontier_edges(ps, cf, mf, w, in, fs, b.start, b.n, 0, b.lo) ||
        frontier_inside(ps, cf, mf, w, in, fs, b.start, b.n, b.lo, b.hi) ||
        frontier_edges(ps, cf, mf, w, in, fs, b.start, b.n, b.hi, b.n))
        return;
    put_path(ps, w, b.n);
    in.pos = b.start + b.n;
}

} // namespace implode::detail

#endif
