// The compressor's parser: the cheapest stream for a block of positions,
// from the copies the match finder lists, written through the stream writer.
//
// Every code of the format is fixed, so a token's cost in bits depends only on
// its kind, its length and its distance class, and the shortest stream is a
// shortest path over the input positions. node[r] holds the fewest bits that
// code the block's first r bytes, and the last token on that path. Each
// position, in order, "relaxes" the steps that leave it: a step from r to
// r + l replaces node[r + l] when the path through r costs less.
//
// The steps a position relaxes, each a function below:
// - step_literal: its byte as a literal.
// - step_pair: a copy of 2 bytes, the nearest of all (distances of 2-byte
//   copies have their own short code up to 256).
// - step_dense: the "dense" lengths 3 to DENSE, every one of them, each from
//   the nearest copy that is long enough (distance costs never fall as the
//   distance grows, so the nearest is a cheapest one).
// - step_class_ends: past DENSE, only the "class ends", the longest length of
//   each cost class (a run of lengths that cost the same bits), and each
//   copy's full length. A shorter length of a class costs as much and lands
//   nearer; the parse bets that the place it lands on is reached as cheaply
//   in some other way. That is where it gives up exactness for speed (the
//   benchmark prints how far from the exact optimum it ends up).
// - take_long_copy: a copy of TAKE bytes or more (or one that reaches past
//   the block) ends the block: the path up to it is written, then the copy,
//   and the positions it "covers" (those inside it) are only entered in the
//   match finder, with its cheap walk. A copy of NICE bytes, where the
//   finder stops comparing, is first extended to its full length; shorter
//   than TAKE, it is one more step of the parse.
// A position is "passed" when the path to the next one already costs no more
// than the path to it (inside a copy, as a rule): any copy of 4 bytes or more
// from it is no better than the same copy a byte later, so it relaxes only
// the copies of 2 and 3 bytes (step_three) and takes no long copy; its walk
// still goes the full depth, for the later walks.
//
// The knobs and what they trade are in tuning.h.
#ifndef IMPLODE_IMPLODE_PARSER_H
#define IMPLODE_IMPLODE_PARSER_H

#include "common/sizes.h"
#include "common/tables.h"
#include "implode/costs.h"
#include "implode/implode.h"
#include "implode/input_window.h"
#include "implode/match_finder.h"
#include "implode/stream_writer.h"
#include "implode/tuning.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace implode::detail {

// ---- Step words -------------------------------------------------------------
//
// One entry per position: cost in bits << 32 | length << 16 | distance of the
// last token of the cheapest path to it, so that the cheaper of two is the
// smaller number, and a step is an add of a few table words to the cost of
// the position it leaves.
inline std::uint64_t step_word(std::uint32_t cost, unsigned len, unsigned distance) {
    return (static_cast<std::uint64_t>(cost) << 32) | (len << 16) | distance;
}

// Relaxes a step: keeps the cheaper of a position's entry and the step v.
[[gnu::always_inline]] inline void relax(std::uint64_t& entry, std::uint64_t v) { entry = v < entry ? v : entry; }

// Table: copy length -> length bits << 32 | length << 16, to add to a step;
// a copy of TAKE bytes or more is no step (take_long_copy).
constexpr std::array<std::uint64_t, TAKE> make_length_word() {
    std::array<std::uint64_t, TAKE> word{};
    for (unsigned l = MIN_MATCH; l < TAKE; ++l)
        word[l] = (static_cast<std::uint64_t>(length_cost[l]) << 32) | (l << 16);
    return word;
}
inline constexpr auto length_word = make_length_word();

// Table: copy length -> its class end, the longest length of the same cost.
constexpr std::array<std::uint16_t, MAX_MATCH + 1> make_class_end() {
    std::array<std::uint16_t, MAX_MATCH + 1> end{};
    for (unsigned l = MAX_MATCH + 1; l-- > 0;)
        end[l] = static_cast<std::uint16_t>(
            l == MAX_MATCH || length_cost[l + 1] != length_cost[l] ? l : end[l + 1]);
    return end;
}
inline constexpr auto class_end = make_class_end();
static_assert(class_end[16] == 23 && class_end[23] == 23 && class_end[24] == 39);

struct parser {
    // Step of a literal: flag and code bits << 32 | 1 << 16 | the byte. The
    // byte is in the distance's place, which decides no tie: only one
    // literal reaches a position.
    std::uint64_t literal_word[256];
    std::uint32_t token[CHUNK]; // the path's steps, last first: see put_path
    // Per distance: flag and distance bits << 32 | distance, for copies of 3
    // bytes or more.
    std::uint64_t distance_word[MAX_DISTANCE];
    // The same for copies of 2 bytes, with their length bits and length, up
    // to distance 256; entry 257: a cost above any path's.
    std::uint64_t pair_word[258];
    // The path table; the dense steps may touch up to DENSE entries past a block.
    std::uint64_t node[CHUNK + 1 + DENSE];
    unsigned filled; // node entries set so far in this block
};

// Sets the cost tables for the literal mode and k = low_bits, within a window
// of `reach` bytes.
static void parser_init(parser& ps, bool ascii, unsigned low_bits, unsigned reach) {
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned bits = 1 + (ascii ? ascii_code_bits[b] : BINARY_LITERAL_BITS);
        ps.literal_word[b] = step_word(bits, 1, b);
    }
    // Only distances within the window have a code; no copy is farther. Set
    // a code's 2^low_bits distances at a time, which cost the same bits.
    for (unsigned code = 0, d = 1; d <= reach; ++code) {
        const std::uint64_t word = step_word(1 + distance_code_bits[code] + low_bits, 0, 0);
        const unsigned last = (code + 1) << low_bits < reach ? (code + 1) << low_bits : reach;
        for (; d <= last; ++d)
            ps.distance_word[d] = word | d;
    }
    for (unsigned d = 1; d <= 256; ++d)
        ps.pair_word[d] = step_word(1 + length_cost[2] + distance_cost(d, 2), 2, d);
    // A block's path costs less than 14 bits a byte, far below that cost.
    static_assert(CHUNK * 14 < 0x10000);
    ps.pair_word[257] = step_word(0xFFFF0000u, 0, 0);
}

// ---- The path table and its output -----------------------------------------------

// Sets the next FILL entries of the path table, up to the block's end, FILL
// at a time rather than all at once: a block often ends early, at a long
// copy. Once all are set, filled moves past every entry a step can touch.
static void fill_nodes(parser& ps, unsigned n) {
    if (ps.filled > n) {
        ps.filled = n + 1 + NICE + DENSE;
        return;
    }
    const unsigned upto = ps.filled + FILL < n + 1 ? ps.filled + FILL : n + 1;
    std::memset(ps.node + ps.filled, 0xFF, (upto - ps.filled) * sizeof ps.node[0]);
    ps.filled = upto;
}

// The next block of up to CHUNK positions from in.pos, as both parses walk
// it: n positions from start; offsets lo to hi have MAX_MATCH bytes ahead
// and 256 behind (the "inside" ones, without the checks for the data's
// ends). Its path table starts with the cost 0 at offset 0.
struct block {
    std::uint32_t start;
    unsigned n, lo, hi;
};

static block start_block(parser& ps, const input_window& in) {
    block b;
    b.start = in.pos;
    b.n = in.end - b.start < CHUNK ? in.end - b.start : CHUNK;
    ps.filled = 0;
    fill_nodes(ps, b.n);
    ps.node[0] = 0;
    const unsigned ahead = in.end - b.start >= MAX_MATCH ? in.end - b.start - MAX_MATCH + 1 : 0;
    const unsigned behind = b.start - ORIGIN >= 256 ? 0 : 256 - (b.start - ORIGIN);
    b.lo = behind < b.n ? behind : b.n;
    b.hi = ahead < b.lo ? b.lo : ahead < b.n ? ahead : b.n;
    return b;
}

// Writes the tokens of the cheapest path to block offset r_end.
[[gnu::noinline]] static void put_path(parser& ps, stream_writer& w, unsigned r_end) {
    // The backward steps, last first, into a list that is then written from
    // its end: the writing reads it in order, without waiting on each load
    // for the next one's address.
    const std::uint64_t* node = ps.node;
    unsigned t = 0;
    for (unsigned r = r_end; r > 0; ++t) {
        const std::uint32_t step = static_cast<std::uint32_t>(node[r]);
        ps.token[t] = step;
        r -= step >> 16;
    }
    while (t-- > 0) {
        const std::uint32_t step = ps.token[t];
        const unsigned len = step >> 16;
        if (len == 1)
            sw_literal(w, step & 0xFF);
        else
            sw_match(w, len, step & 0xFFFF);
    }
}

// ---- The steps of one position ---------------------------------------------------

// The literal from r.
[[gnu::always_inline]] inline void step_literal(const parser& ps, std::uint64_t* node, unsigned r,
                                                std::uint64_t c_word, unsigned byte) {
    relax(node[r + 1], c_word + ps.literal_word[byte]);
}

// Enters p (block offset r, path cost c) in the match finder and lists its
// copies in mf.found: the copy of 2 first (counted only if there is one),
// then those of 3 bytes or more. Returns the count. avail >= 2: the bytes
// from p to the end of the data.
template <bool inside>
[[gnu::always_inline]] inline unsigned find_copies(match_finder& mf, const std::uint8_t* cur, std::uint32_t p,
                                                   unsigned avail, bool passed, unsigned depth) {
    unsigned found = mf_pair<inside>(mf, cur, p);
    if (avail >= 3)
        found = mf_search(mf, cur, p, avail, found, depth, !passed);
    if (!passed && avail >= NICE && load64(cur) == load64(cur + 1)) [[unlikely]]
        found = mf_runs(mf, cur, p, avail, found);
    return found;
}

// At a passed position only the copies of 2 and 3 bytes can be on a cheaper
// path: the length 3 from the nearest copy of 3 bytes or more.
[[gnu::always_inline]] inline void step_three(const parser& ps, const match* list, std::uint64_t* to_node,
                                              std::uint64_t c_word, unsigned found, unsigned room) {
    const unsigned f = list[0].len == 2 ? 1 : 0;
    if (f < found && room >= 3)
        relax(to_node[3], c_word + ps.distance_word[list[f].dist] + length_word[3]);
}

// Length 2 from the nearest copy of all: the pair's, else the first of the
// tree's; one farther than 256 takes the table's last word, which loses to
// every real step. Without room the step lands past the block, where nothing
// reads it.
[[gnu::always_inline]] inline void step_pair(const parser& ps, const match* list, std::uint64_t* to_node,
                                             std::uint64_t c_word) {
    const unsigned distance = list[0].dist;
    relax(to_node[2], c_word + ps.pair_word[distance <= 256 ? distance : 257]);
}

// Steps from base (a position's cost plus a copy's distance part) to the
// class end of each cost class from `from` on, and to `to` itself.
[[gnu::always_inline]] inline void relax_classes(std::uint64_t* to_node, std::uint64_t base, unsigned from,
                                                 unsigned to) {
    for (unsigned e = class_end[from]; e < to; e = class_end[e + 1])
        relax(to_node[e], base + length_word[e]);
    relax(to_node[to], base + length_word[to]);
}

// Lengths 3 to DENSE: for each, the nearest copy that is long enough. The
// lengths of the list rise strictly, so that copy is the previous one or the
// next; an end mark stops the walk. A length past the longest copy or the
// block (top) gets no step. Returns true when no class-end steps remain: the
// one copy that gives every dense length is the last, and it gave its longer
// lengths too. Otherwise f is left at the copy the dense steps ended with.
[[gnu::always_inline]] inline bool step_dense(const parser& ps, match* list, std::uint64_t* to_node,
                                              std::uint64_t c_word, unsigned found, unsigned top, unsigned& f) {
    list[found] = {0xFFFF, 1};
    f = list[0].len == 2 ? 1 : 0;
    if (list[f].len >= DENSE && top >= DENSE) {
        // The common case: one copy gives them all.
        const std::uint64_t base = c_word + ps.distance_word[list[f].dist];
        for (unsigned l = 3; l <= DENSE; ++l)
            relax(to_node[l], base + length_word[l]);
        if (top > DENSE && f + 1 == found) {
            // It is the last copy: it gives the longer lengths too.
            relax_classes(to_node, base, DENSE + 1, top);
            return true;
        }
    } else {
        for (unsigned l = 3; l <= DENSE; ++l) {
            f += list[f].len < l;
            const unsigned distance = list[f].dist;
            const std::uint64_t base = c_word + ps.distance_word[distance];
            relax(to_node[l], l <= top ? base + length_word[l] : ~std::uint64_t{0});
        }
    }
    return false;
}

// Past DENSE, only the class ends and each copy's full length, from copy f
// on: within a class every length costs the same. room: the positions left
// in the block from this one.
[[gnu::always_inline]] inline void step_class_ends(const parser& ps, const match* list, std::uint64_t* to_node,
                                                   std::uint64_t c_word, unsigned found, unsigned f, unsigned room) {
    f += list[f].len <= DENSE;
    unsigned from = DENSE + 1;
    for (; f < found; ++f) {
        const unsigned len = list[f].len;
        const unsigned to = len < room ? len : room;
        if (from > to)
            break; // the block ends before this copy's lengths, and the next's
        relax_classes(to_node, c_word + ps.distance_word[list[f].dist], from, to);
        from = len + 1;
    }
}

// ---- The long copy -----------------------------------------------------------------

// A long copy to take: where it starts, how long it is, from how far.
struct long_copy {
    std::uint32_t from;
    unsigned len;
    unsigned distance;
};

// Bits that the path to block offset r and then copy c cost.
[[gnu::always_inline]] inline std::uint32_t cost_through(const parser& ps, unsigned r, unsigned len,
                                                         unsigned distance) {
    return static_cast<std::uint32_t>(ps.node[r] >> 32) +
           static_cast<std::uint32_t>(ps.distance_word[distance] >> 32) + length_cost[len];
}

// The bits a byte past the end of a taken copy costs to code, as a guess
// for the bytes that a copy from the next byte reaches farther: often a
// short copy codes them along with more. 9 (a literal): +1,514 bytes on the
// benchmark's 239 files; 6: +134.
inline constexpr unsigned GAP_BITS = 4;

// When the copy from the next byte on reaches farther than `c` (from p at
// block offset r, not at the block's last position nor at its data's end)
// and the path through it costs less, counting GAP_BITS for each byte it
// reaches farther, takes that one instead, after the path to the next byte:
// the longer copy would be found only where this one ends, at a farther
// distance or in two tokens. The next byte is entered in the finder either
// way; returns the last position entered.
[[gnu::always_inline]] inline std::uint32_t prefer_next_byte(match_finder& mf, const input_window& in,
                                                             const parser& ps, long_copy& c, unsigned r,
                                                             unsigned avail, unsigned depth) {
    const std::uint32_t p1 = c.from + 1;
    const unsigned avail1 = avail - 1; // at least c.len, so >= NICE
    const std::uint8_t* cur1 = at(in, p1);
    mf_pair_skip(mf, cur1, p1);
    const unsigned f1 = mf_search(mf, cur1, p1, avail1, 0, depth);
    if (f1 != 0 && mf.found[f1 - 1].len >= NICE) {
        const unsigned d1 = mf.found[f1 - 1].dist;
        const unsigned l1 = extend(cur1 - d1, cur1, mf.found[f1 - 1].len, avail1 < MAX_MATCH ? avail1 : MAX_MATCH);
        if (l1 + 1 > c.len && cost_through(ps, r + 1, l1, d1) <
                                  cost_through(ps, r, c.len, c.distance) + GAP_BITS * (l1 + 1 - c.len))
            c = {p1, l1, d1};
    }
    return p1;
}

// Where the copy at block offset at_r should rather start: up to len - 3
// bytes later (a copy of 2 could not take every distance), where a path
// through an earlier copy arrives for fewer bits than the shorter copy saves;
// the same distance copies the rest. Returns how many bytes later. Unreached
// entries read as cost 0xFFFFFFFF, or 0xFFFF0000 and more from a length-2
// step that had no copy: never cheaper.
[[gnu::always_inline]] inline unsigned best_join(const parser& ps, unsigned n, unsigned at_r, unsigned len) {
    unsigned join = 0;
    std::uint32_t best = static_cast<std::uint32_t>(ps.node[at_r] >> 32) + length_cost[len];
    const unsigned set = (ps.filled <= n ? ps.filled - 1 : n) - at_r; // the rest: unreached
    const unsigned last = len - 3 < set ? len - 3 : set;
    for (unsigned j = 1; j <= last; ++j) {
        const std::uint32_t via = static_cast<std::uint32_t>(ps.node[at_r + j] >> 32);
        if (via != 0xFFFFFFFFu && via + length_cost[len - j] < best) {
            best = via + length_cost[len - j];
            join = j;
        }
    }
    return join;
}

// Enters the positions after `entered` up to the end of the copy in the
// finder, without their copies.
[[gnu::always_inline]] inline void catch_up(match_finder& mf, const input_window& in, std::uint32_t entered,
                                            std::uint32_t copy_end) {
    mf_skip_range(mf, at(in, entered + 1), entered + 1, copy_end, in.end);
}

// Takes the long copy from p (block offset r, found[found - 1] its longest
// copy, of TAKE bytes or more or to the block's end): lets it give
// way to one from the next byte, chooses where it starts, writes the path to
// it and the copy, catches the finder up over the positions it covers, and
// moves the next position to code past it.
[[gnu::always_inline]] inline void take_long_copy(parser& ps, match_finder& mf, stream_writer& w, input_window& in,
                                                  std::uint32_t p, unsigned r, unsigned n, unsigned avail,
                                                  unsigned found, unsigned depth) {
    const unsigned limit = avail < MAX_MATCH ? avail : MAX_MATCH;
    long_copy c{p, mf.found[found - 1].len, mf.found[found - 1].dist}; // extended in full
    std::uint32_t entered = p; // last position entered in the finder
    if (r + 1 < n && c.len < limit)
        entered = prefer_next_byte(mf, in, ps, c, r, avail, depth);
    const unsigned at_r = r + (c.from - p);
    const unsigned join = best_join(ps, n, at_r, c.len);
    put_path(ps, w, at_r + join);
    sw_match(w, c.len - join, c.distance);
    catch_up(mf, in, entered, c.from + c.len);
    in.pos = c.from + c.len;
}

} // namespace implode::detail

#endif
