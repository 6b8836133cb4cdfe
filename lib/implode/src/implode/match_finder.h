// The compressor's match finder: for a position of the input, the nearest
// earlier position that shares each length of prefix with it, up to NICE
// bytes, and for a copy of NICE bytes the longest one along the positions it
// replaced. It knows nothing of bit costs; the parser (parser.h) decides.
//
// The data structure. A binary tree per hash of the next three bytes holds
// the positions of the window, sorted by the bytes that follow them and kept
// as a heap by age (the newest at the root). Entering the current position
// walks down from the root: every node met is compared with the current
// bytes, the walk goes to the side where the current position belongs, and
// the nodes are relinked below it, so the current position becomes the root.
// The walk meets, for every length l >= 3, the newest position that shares l
// bytes with it, so one walk lists each length's nearest distance. It stops
// at a depth limit and at NICE bytes of agreement: that older position is
// taken out of the tree ("replaced"), but the current one keeps a link to it,
// so that a copy of NICE bytes can look along these links for an older one
// that goes on longer. Copies of length 2 (distance <= 256 only) come from a
// table of the newest position per two bytes, checked against the bytes.
//
// Why a tree. Most positions of logs, JSON and headers lie inside copies the
// parser takes at once, and every one of them must stay findable (left out,
// logs grow by 10%). A tree entry costs a short walk for each; hashed lists
// enter a position with a few stores, but measured over the benchmark's
// files they cost size or search time against the tree: one chain per 3-byte
// hash, walked 16 deep, 1.3x as fast but 0.42% larger (32 deep: 0.17%);
// chains per key of 3, 4, 8 and NICE bytes, the tree's size at 1.2-1.3x its
// time, each step waiting on the last one's load; the same keys in buckets of
// the newest positions, which load at once, 16 deep 0.16% larger with logs
// and JSON 4-12% faster but executables and docs up to 1.2x slower, 32 deep
// the tree's size and no faster (repeated keys want about 30 candidates where
// the walk meets 16 nodes); one entry per key, 0.35% to 1.3% larger.
// Entering covered positions only when a later search walks their tree keeps
// the streams and skips 30-46% of their walks, but those are the cheap ones,
// in quiet trees, and it ran slower. Runs of one byte value, which deep trees
// hide from a walk, are found on the side (mf_runs).
//
// Contract.
// - Positions are numbers that grow by one per input byte; 0 is never within
//   reach (positions start at ORIGIN). The caller gives each call the
//   position p and a pointer `cur` to its bytes, with the window's bytes
//   behind it and at least 16 readable bytes past the end of the data
//   (zeros: word compares look there, and what they see decides nothing).
// - Every position with 2 or more bytes ahead is entered in the pair table,
//   and every position with 3 or more in the tree, exactly once and in order:
//   each tree entry computes the next position's root (the walks are
//   chained), so no position may be left out.
// - mf_pair enters p in the pair table and lists its copy of 2 bytes in
//   mf.found[0]; mf_search enters p in the tree and lists its longer copies
//   after it (strictly longer and farther, each the nearest of its length;
//   the last one, when it reaches NICE bytes and long copies are wanted,
//   with its full length). mf.found holds them until the next search.
// - mf_runs adds, at the start of a run of one byte value, a copy from an
//   earlier run of it that the tree may not reach (it lists past NICE).
// - mf_skip_range is the catch-up: it enters a run of positions in both
//   tables, each in its tree with a walk of INSERT_DEPTH nodes, and lists
//   nothing, for the positions that a copy the parser takes "covers" (the
//   positions inside it), whose own copies are not wanted, and for the
//   history before a segment; those with fewer than NICE bytes ahead only
//   become roots. Search and skip both leave p as its tree's root.
// - mf_rebase lowers every stored position by a multiple of 65536, the
//   chains' heads too.
// - The chains (chain_finder) are the frontier parse's (frontier.h): a
//   segment that it codes enters its positions there and in the pair table,
//   not in the trees.
// The costs of a bigger or smaller effort are in tuning.h.
#ifndef IMPLODE_IMPLODE_MATCH_FINDER_H
#define IMPLODE_IMPLODE_MATCH_FINDER_H

#include "common/load.h"
#include "common/sizes.h"
#include "common/tables.h"
#include "implode/tuning.h"

#include <cstdint>
#include <cstring>

namespace implode::detail {

// Positions are stream offsets plus ORIGIN (common/sizes.h), so that 0 is
// never within reach. The per-position tables are cyclic, indexed by
// position mod MAX_DISTANCE.

// One copy the finder found: its length and distance.
struct match {
    std::uint16_t len, dist;
};

// The frontier parse's finder (frontier.h): per hash of three bytes (the
// trees' hash), the positions newest first, as a head and a distance back
// from each. A segment uses the trees or the chains, from the time its
// parse is chosen on.
struct chain_finder {
    std::uint32_t head[1u << ROOT_BITS]; // per hash: the newest position, 0 for none
    // Per position: the previous one of its chain, mod 65536, or one 32768
    // back for none: a walk's next step waits on one load, not on a load and
    // the sum of the distances.
    std::uint16_t prev[MAX_DISTANCE];
};

struct match_finder {
    unsigned reach; // farthest distance searched: the window, at most MAX_DISTANCE - 1
    std::uint32_t roots[1u << ROOT_BITS]; // per hash of 3 bytes: the newest position, 0 for none
    // The root of the next position to enter, found by the one before.
    std::uint32_t next_root;
    // Per position: its smaller and its larger subtree, as positions mod 65536.
    // A child is never more than two windows older than the position reading
    // it, so the 16 bits are enough.
    std::uint16_t children[2 * MAX_DISTANCE];
    // Per position that took the place of an older one at NICE bytes of
    // agreement: that one, mod 65536.
    std::uint16_t replaced[MAX_DISTANCE];
    std::uint8_t last_pair[1u << 16]; // per two bytes: the newest position with them, mod 256
    // The copies of the position searched last (see mf_search), and room for
    // the parser's end mark behind them.
    match found[NICE + 1];
    // The last RUNS runs of one byte value that a search met (mf_runs), in
    // slots in the order met: the position of their first byte and the one
    // past their end (0: none), their byte with the byte after them, and the
    // slot of the run of the same byte before them; per byte, its last run's.
    struct {
        std::uint32_t from[RUNS], end[RUNS];
        std::uint16_t bytes[RUNS]; // the run's byte | the next one's << 8
        std::uint8_t same[RUNS];
        std::uint8_t last[256];
        unsigned next; // runs noted so far: the next one's slot, mod RUNS
    } runs;
    chain_finder chains; // in a segment that the frontier parse codes
};

// The tree links, the chains' links and the pair table hold positions mod
// ORIGIN (65536) in
// slots chosen by position mod MAX_DISTANCE, so a shift by a whole multiple
// of ORIGIN (and so of MAX_DISTANCE) leaves every 16-bit value and every slot
// right; only the 32-bit roots and runs shift.
static void mf_rebase(match_finder& mf, std::uint32_t shift) {
    static_assert(ORIGIN % MAX_DISTANCE == 0);
    for (auto& v : mf.roots)
        v = v > shift ? v - shift : 0; // 0: never within reach
    for (auto& v : mf.chains.head)
        v = v > shift ? v - shift : 0;
    for (unsigned i = 0; i < RUNS; ++i) {
        std::uint32_t& from = mf.runs.from[i];
        std::uint32_t& end = mf.runs.end[i];
        const bool gone = end == 0 || from <= shift; // an unset start may be anything
        from = gone ? 0 : from - shift;
        end = gone ? 0 : end - shift;
    }
}

inline std::uint32_t root_of(const std::uint8_t* p) {
    // One load; the fourth byte (data or the zeros past the end) is masked off.
    return ((load32(p) & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - ROOT_BITS);
}

// Must come before the first position is entered, at its bytes.
inline void mf_start(match_finder& mf, const std::uint8_t* cur) { mf.next_root = root_of(cur); }

// Number of equal leading bytes of a and b, from len up to limit.
[[gnu::always_inline]] inline unsigned extend(const std::uint8_t* a, const std::uint8_t* b, unsigned len,
                                              unsigned limit) {
    while (len + 8 <= limit) {
        const std::uint64_t x = load64(a + len) ^ load64(b + len);
        if (x != 0)
            return len + static_cast<unsigned>(__builtin_ctzll(x)) / 8;
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

[[gnu::always_inline]] inline std::uint32_t pair_of(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
}

// Empties the finder for a window of `window` bytes.
static void mf_init(match_finder& mf, unsigned window) {
    mf.reach = window < MAX_DISTANCE ? window : MAX_DISTANCE - 1;
    std::memset(mf.roots, 0, sizeof mf.roots);
    std::memset(mf.last_pair, 0, sizeof mf.last_pair);
    std::memset(mf.replaced, 0, sizeof mf.replaced);
    // A run's start is read only where its end is set.
    std::memset(mf.runs.end, 0, sizeof mf.runs.end);
    std::memset(mf.runs.last, 0, sizeof mf.runs.last);
    mf.runs.next = 0;
}

// ---- Length 2 ----------------------------------------------------------------

// Enters p (2 or more bytes ahead) in the pair table and puts its copy of 2
// bytes in mf.found[0]; returns 1 if there is one, else 0. `inside`: p has 256
// bytes of stream behind it. The entry names the newest position with the
// same two bytes, since every position is entered: when that is farther than
// 256 or missing, the distance read mod 256 points at other bytes and fails
// the check. found[0] is written either way and counted when it holds:
// whether it does can't be predicted. Before the start of the stream the
// check reads p's own bytes instead.
template <bool inside>
[[gnu::always_inline]] inline unsigned mf_pair(match_finder& mf, const std::uint8_t* cur, std::uint32_t p) {
    const unsigned key = pair_of(cur);
    const unsigned delta = ((p - mf.last_pair[key] - 1u) & 0xFFu) + 1u;
    mf.last_pair[key] = static_cast<std::uint8_t>(p);
    const bool in_stream = inside || delta <= p - ORIGIN;
    const unsigned checked = in_stream ? delta : 0;
    mf.found[0] = {2, static_cast<std::uint16_t>(delta)};
    return in_stream & (pair_of(cur - checked) == key);
}

// Enters p in the pair table only.
[[gnu::always_inline]] inline void mf_pair_skip(match_finder& mf, const std::uint8_t* cur, std::uint32_t p) {
    mf.last_pair[pair_of(cur)] = static_cast<std::uint8_t>(p);
}

// ---- The tree -------------------------------------------------------------------

// c ? yes : no through a conditional move: which side a walk takes can't be
// predicted, and the compiler makes a branch of the plain expression there.
[[gnu::always_inline]] inline std::uint32_t pick(bool c, std::uint32_t yes, std::uint32_t no) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("testb %1, %1\n\tcmovnz %2, %0" : "+r"(no) : "q"(c), "r"(yes) : "cc");
    return no;
#else
    return c ? yes : no;
#endif
}

// The longest copy for p among q, which agrees with p on NICE bytes, and
// the older positions that such agreement took out of the tree before it:
// the nearest of them tends to stop short where an older one goes on. The
// chain links are written only when a position takes another's place, so
// one may be left from an earlier use of the slot; it still names a
// position whose bytes are checked, and the chain just ends sooner.
[[gnu::noinline]] static match longest_copy(const match_finder& mf, const std::uint8_t* cur, std::uint32_t p,
                                            std::uint32_t q, unsigned avail) {
    const unsigned most = avail < MAX_MATCH ? avail : MAX_MATCH;
    unsigned best = p - q;
    unsigned best_len = extend(cur - best, cur, NICE, most);
    for (unsigned step = 0; step < CHAIN && best_len < most; ++step) {
        const unsigned d = static_cast<std::uint16_t>(p - mf.replaced[q & (MAX_DISTANCE - 1)]);
        if (d - 1 >= mf.reach || d > p - ORIGIN)
            break;
        q = p - d;
        if ((cur - d)[best_len] != cur[best_len])
            continue; // only a longer copy counts
        const unsigned len = extend(cur - d, cur, 0, most);
        if (len > best_len) {
            best_len = len;
            best = d;
        }
    }
    return {static_cast<std::uint16_t>(best_len), static_cast<std::uint16_t>(best)};
}

// Enters position p (avail >= 3 bytes ahead) in its tree and appends its
// copies of 3 bytes or more to mf.found from index `count` on: strictly
// longer and farther, each the nearest for its length (within the limit of
// walk_depth nodes), lengths capped at NICE, but for a copy of NICE bytes
// when long_wanted: the longest copy along the replaced positions
// (longest_copy), with its full length. Returns the new count.
[[gnu::always_inline]] inline unsigned mf_walk(match_finder& mf, const std::uint8_t* cur, std::uint32_t p,
                                               unsigned avail, unsigned count,
                                               unsigned walk_depth, bool long_wanted) {
    const unsigned limit = avail < NICE ? avail : NICE;
    const unsigned reach = mf.reach;
    std::uint16_t* const children = mf.children;
    std::uint32_t* root = &mf.roots[mf.next_root];
    std::uint32_t delta = p - *root;
    *root = p;
    // The next position's root, fetched while this walk waits on its loads.
    mf.next_root = root_of(cur + 1);
    __builtin_prefetch(&mf.roots[mf.next_root]);
    // Where the next node larger ([0]) and smaller ([1]) than p hangs.
    std::uint16_t* const own = &children[2 * (p & (MAX_DISTANCE - 1))];
    std::uint16_t* slot[2] = {own + 1, own};
    unsigned best = 2;
    // p's first 16 bytes, as read for the compare, and the first 8 as a
    // big-endian number for the order (the second word's is rarely needed,
    // and made when it is). Every node's compare starts there: skipping the
    // bytes known to agree would make the next node's load wait for this
    // one's length.
    const std::uint64_t head0 = load64(cur), head1 = load64(cur + 8);
    const std::uint64_t order0 = __builtin_bswap64(head0);
    for (unsigned depth = walk_depth; delta <= reach && depth != 0; --depth) {
        const std::uint32_t q = p - delta;
        std::uint16_t* pair = &children[2 * (q & (MAX_DISTANCE - 1))];
        const std::uint8_t* m = cur - delta;
        // Both links in one load, before the compare needs one of them.
        std::uint32_t links;
        std::memcpy(&links, pair, sizeof links);
        if constexpr (std::endian::native == std::endian::big)
            links = links << 16 | links >> 16; // pair[0] in the low half
        const std::uint64_t a0 = load64(m), a1 = load64(m + 8);
        // The first word that differs, without a branch for the second.
        const bool in_first = a0 != head0;
        const std::uint64_t a = in_first ? a0 : a1;
        const std::uint64_t x = a ^ (in_first ? head0 : head1);
        const std::uint64_t order = in_first ? order0 : __builtin_bswap64(head1);
        unsigned len;
        bool below;
        if (x != 0) {
            len = (in_first ? 0u : 8u) + (static_cast<unsigned>(__builtin_ctzll(x)) >> 3);
            below = __builtin_bswap64(a) < order;
        } else {
            below = false;
            for (len = 16; len < limit; len += 8) {
                const std::uint64_t c = load64(m + len), d = load64(cur + len);
                if (c != d) {
                    len += static_cast<unsigned>(__builtin_ctzll(c ^ d)) >> 3;
                    below = __builtin_bswap64(c) < __builtin_bswap64(d);
                    break;
                }
            }
        }
        if (len >= limit) {
            mf.replaced[p & (MAX_DISTANCE - 1)] = static_cast<std::uint16_t>(q);
            mf.found[count++] = limit == NICE && long_wanted
                                    ? longest_copy(mf, cur, p, q, avail)
                                    : match{static_cast<std::uint16_t>(limit), static_cast<std::uint16_t>(delta)};
            // p takes q's place. A link is 16 bits, so one that is out of
            // reach is replaced by "nothing" before p passes it on: handed
            // down along a long run it would come back within reach after
            // 65536 positions and name a node outside this subtree.
            const auto keep = [&](std::uint16_t child) {
                return static_cast<std::uint16_t>(p - child) > reach
                           ? static_cast<std::uint16_t>(p - 0x8000)
                           : child;
            };
            *slot[1] = keep(static_cast<std::uint16_t>(links));
            *slot[0] = keep(static_cast<std::uint16_t>(links >> 16));
            return count;
        }
        // Kept only when longer than every nearer one, without a branch.
        mf.found[count] = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(delta)};
        count += len > best;
        best = len > best ? len : best;
        // Step to the side where p belongs: slot[1] is where the next node
        // smaller than p hangs, slot[0] the larger one. An index rather than
        // a branch or masks: which side it is can't be predicted.
        const unsigned b = below;
        *slot[b] = static_cast<std::uint16_t>(q);
        slot[b] = pair + b;
        const std::uint32_t to_smaller = static_cast<std::uint16_t>(p - links);
        const std::uint32_t to_larger = static_cast<std::uint16_t>(p - (links >> 16));
        delta = pick(below, to_larger, to_smaller);
    }
    // Nothing: a number that reads as farther than any window later on.
    // The older nodes below the depth limit are cut off: few are left to
    // lose after a deep walk, and a fuller tree makes the next walks slower.
    const auto nothing = static_cast<std::uint16_t>(p - 0x8000);
    *slot[0] = nothing;
    *slot[1] = nothing;
    return count;
}

// Enters p (avail >= 3) and lists its copies of 3 bytes or more after the
// `count` already in mf.found, with a walk of at most walk_depth nodes.
// long_wanted: a copy of NICE bytes gets the longest source along the
// replaced positions; without it, the nearest, which is all that a parse
// wanting only short copies from p needs.
[[gnu::always_inline]] inline unsigned mf_search(match_finder& mf, const std::uint8_t* cur, std::uint32_t p,
                                                 unsigned avail, unsigned count, unsigned walk_depth,
                                                 bool long_wanted = true) {
    return mf_walk(mf, cur, p, avail, count, walk_depth, long_wanted);
}

// Enters p (NICE bytes or more ahead) in both tables, its tree with a walk
// of INSERT_DEPTH nodes that lists nothing. `copied`: the distance at which
// p - 1 took an older position's place (0: it did not). Returns p's.
//
// Inside a run or a copy, p - 1 took the place of p - 1 - d, so p agrees
// with p - d on NICE - 1 bytes; when p - d is also the root of p's tree
// and the next byte agrees too, the walk would stop at that root and take
// its place: that is done at once, without the compare.
[[gnu::always_inline]] inline unsigned mf_skip_one(match_finder& mf, const std::uint8_t* cur, std::uint32_t p,
                                                   unsigned copied, unsigned& streak) {
    const unsigned reach = mf.reach;
    std::uint16_t* const children = mf.children;
    mf_pair_skip(mf, cur, p);
    std::uint32_t* root = &mf.roots[mf.next_root];
    std::uint32_t delta = p - *root;
    *root = p;
    mf.next_root = root_of(cur + 1);
    __builtin_prefetch(&mf.roots[mf.next_root]);
    std::uint16_t* const own = &children[2 * (p & (MAX_DISTANCE - 1))];
    const auto keep = [&](std::uint16_t child) {
        return static_cast<std::uint16_t>(p - child) > reach ? static_cast<std::uint16_t>(p - 0x8000) : child;
    };
    if (delta == copied && cur[NICE - 1] == (cur - delta)[NICE - 1]) {
        const std::uint32_t q = p - delta;
        const std::uint16_t* pair = &children[2 * (q & (MAX_DISTANCE - 1))];
        const std::uint16_t smaller = pair[0], larger = pair[1];
        mf.replaced[p & (MAX_DISTANCE - 1)] = static_cast<std::uint16_t>(q);
        own[0] = keep(smaller);
        own[1] = keep(larger);
        ++streak;
        return delta;
    }
    streak = 0;
    // Where the next node larger ([0]) and smaller ([1]) than p hangs.
    std::uint16_t* slot[2] = {own + 1, own};
    const std::uint64_t head0 = load64(cur), head1 = load64(cur + 8);
    const std::uint64_t order0 = __builtin_bswap64(head0);
    unsigned depth = INSERT_DEPTH;
    asm("" : "+r"(depth)); // a loop, not INSERT_DEPTH copies of its body
    for (; delta <= reach && depth != 0; --depth) {
        const std::uint32_t q = p - delta;
        std::uint16_t* pair = &children[2 * (q & (MAX_DISTANCE - 1))];
        const std::uint8_t* m = cur - delta;
        std::uint32_t links;
        std::memcpy(&links, pair, sizeof links);
        if constexpr (std::endian::native == std::endian::big)
            links = links << 16 | links >> 16; // pair[0] in the low half
        // As in mf_walk, the first word that differs without a branch.
        const std::uint64_t a0 = load64(m), a1 = load64(m + 8);
        const bool in_first = a0 != head0;
        const std::uint64_t w = in_first ? a0 : a1;
        const std::uint64_t x = w ^ (in_first ? head0 : head1);
        bool below = __builtin_bswap64(w) < (in_first ? order0 : __builtin_bswap64(head1));
        if (x == 0) [[unlikely]] {
            unsigned len = 16;
            for (; len < NICE; len += 8) {
                const std::uint64_t c = load64(m + len), d = load64(cur + len);
                if (c != d) {
                    len += static_cast<unsigned>(__builtin_ctzll(c ^ d)) >> 3;
                    below = __builtin_bswap64(c) < __builtin_bswap64(d);
                    break;
                }
            }
            if (len >= NICE) {
                mf.replaced[p & (MAX_DISTANCE - 1)] = static_cast<std::uint16_t>(q);
                *slot[1] = keep(static_cast<std::uint16_t>(links));
                *slot[0] = keep(static_cast<std::uint16_t>(links >> 16));
                return delta;
            }
        }
        // As in mf_walk: to the side where p belongs, by an index.
        const unsigned b = below;
        *slot[b] = static_cast<std::uint16_t>(q);
        slot[b] = pair + b;
        const std::uint32_t to_smaller = static_cast<std::uint16_t>(p - links);
        const std::uint32_t to_larger = static_cast<std::uint16_t>(p - (links >> 16));
        delta = pick(below, to_larger, to_smaller);
    }
    // At the depth limit the older nodes below stay linked, on p's
    // smaller side: those that belong on the larger one may be missed
    // by later walks, but cutting all of them off loses more copies.
    const auto nothing = static_cast<std::uint16_t>(p - 0x8000);
    *slot[0] = nothing;
    *slot[1] = delta <= reach ? static_cast<std::uint16_t>(p - delta) : nothing;
    return 0;
}

// mf_skip_range's positions with fewer than NICE bytes ahead: the last
// ones of the data, once per segment at most. Each becomes its tree's root
// with nothing below: only the few positions after it could look there.
[[gnu::noinline, gnu::cold]] static void mf_skip_tail(match_finder& mf, const std::uint8_t* cur, std::uint32_t p,
                                                      std::uint32_t to, std::uint32_t end) {
    for (; p < to; ++p, ++cur) {
        if (end - p < 2)
            continue;
        mf_pair_skip(mf, cur, p);
        if (end - p < 3)
            continue;
        mf.roots[mf.next_root] = p;
        mf.next_root = root_of(cur + 1);
        std::uint16_t* const own = &mf.children[2 * (p & (MAX_DISTANCE - 1))];
        own[0] = own[1] = static_cast<std::uint16_t>(p - 0x8000);
    }
}

// The longest period that mf_skip_periodic takes at once.
inline constexpr unsigned MAX_PERIOD = 32;

// Positions from s on (each with NICE bytes ahead, up to `to`) where the
// data repeats with period d (d <= MAX_PERIOD), after d positions that each
// took the place of the root d bytes back (mf_skip_one's quick case): the
// same happens at every one of them, since no two positions within d bytes
// share a tree (each of the last d took a root d back). One by one, each
// would take its predecessor's place and pass its links on; only the last
// d positions stay in the trees, and only their links, roots and pairs are
// ever read again, so only those are written, and the chain of replaced
// positions. Returns the first position that does not repeat.
[[gnu::noinline, gnu::cold]] static std::uint32_t mf_skip_periodic(match_finder& mf, const std::uint8_t* cur, std::uint32_t s,
                                                        std::uint32_t to, unsigned d) {
    // Where the repetition ends: the first position whose NICE-th byte
    // differs from the one d back.
    const std::uint32_t e = s + extend(cur + NICE - 1 - d, cur + NICE - 1, 0, to - s);
    if (e - s < d)
        return s;
    // The links of the last positions before s, one per tree, before any
    // slot is written.
    std::uint16_t links[MAX_PERIOD][2];
    for (unsigned i = 0; i < d; ++i) {
        const std::uint32_t c = s - d + i;
        const std::uint16_t* pair = &mf.children[2 * (c & (MAX_DISTANCE - 1))];
        links[i][0] = pair[0];
        links[i][1] = pair[1];
    }
    const std::uint32_t first = e - s > MAX_DISTANCE ? e - MAX_DISTANCE : s;
    for (std::uint32_t x = first; x < e; ++x)
        mf.replaced[x & (MAX_DISTANCE - 1)] = static_cast<std::uint16_t>(x - d);
    for (std::uint32_t x = e - d; x < e; ++x) {
        const unsigned i = (x - s) % d;
        const std::uint32_t c = s - d + i;
        const std::uint8_t* at_x = cur + (x - s);
        std::uint16_t* own = &mf.children[2 * (x & (MAX_DISTANCE - 1))];
        for (unsigned side = 0; side < 2; ++side) {
            // The link's node as a full position, seen from c, where it was
            // within reach or "nothing"; from x, out of reach is "nothing".
            const std::uint32_t node = c - static_cast<std::uint16_t>(c - links[i][side]);
            own[side] = x - node > mf.reach ? static_cast<std::uint16_t>(x - 0x8000) : links[i][side];
        }
        mf.roots[root_of(at_x)] = x;
        mf.last_pair[pair_of(at_x)] = static_cast<std::uint8_t>(x);
    }
    mf.next_root = root_of(cur + (e - s));
    return e;
}

// Enters the positions from..to - 1 in the pair table and those with 3
// bytes or more ahead (end: the position past the data) in their trees,
// each with a walk of INSERT_DEPTH nodes that lists nothing (but the last
// NICE - 1 of the data, see mf_skip_tail): the covered positions and the
// history before a segment. `cur`: the bytes of `from`. The walk of
// mf_walk made lean for these, most positions of repetitive data: a node's
// length is wanted only when its first 16 bytes agree, and then only
// whether it reaches NICE bytes.
[[gnu::noinline]] static void mf_skip_range(match_finder& mf, const std::uint8_t* cur, std::uint32_t from,
                                            std::uint32_t to, std::uint32_t end) {
    // The positions with NICE bytes ahead, then the last ones of the data.
    const std::uint32_t last = end - NICE + 1; // positions are far above NICE
    const std::uint32_t full_to = to < last ? to : last < from ? from : last;
    std::uint32_t p = from;
    unsigned copied = 0, streak = 0;
    for (; p < full_to; ++p, ++cur) {
        copied = mf_skip_one(mf, cur, p, copied, streak);
        if (copied - 1 < MAX_PERIOD && streak >= copied) [[unlikely]] {
            const std::uint32_t e = mf_skip_periodic(mf, cur + 1, p + 1, full_to, copied);
            cur += e - (p + 1);
            p = e - 1;
        }
    }
    if (p < to)
        mf_skip_tail(mf, cur, p, to, end);
}

// ---- Runs ------------------------------------------------------------------------

// For p, where a run of one byte value starts (its first 9 bytes agree, and
// NICE bytes or more are ahead), after mf_search listed `count` copies: the
// copy from an earlier run of the same byte whose end lines up with this
// run's, so that what follows both is compared too, when it is longer than
// the longest listed; then notes this run. Runs of zeros and of spaces make
// trees where every walk meets the nearer short runs first, and the older
// run that goes on as this one does lies past the walk's depth. Only a run
// as long as this one whose next byte is this one's next byte can give more
// than this run's length, so only there are the bytes compared. Returns the
// new count.
[[gnu::noinline, gnu::cold]] static unsigned mf_runs(match_finder& mf, const std::uint8_t* cur, std::uint32_t p,
                                          unsigned avail, unsigned count) {
    const unsigned most = avail < MAX_MATCH ? avail : MAX_MATCH;
    const unsigned run = extend(cur + 1, cur, 8, most - 1) + 1;
    const unsigned bytes = cur[0] | cur[run] << 8;
    match best{0, 0};
    // The runs of the byte, newest first, while one may still reach: its
    // copy starts at or after its first byte, at most MAX_MATCH before its
    // end, and the older runs began earlier. A slot that a later run took
    // holds another byte, or one that began later: the runs before it are
    // gone.
    std::uint32_t later = p;
    for (unsigned k = 0, i = mf.runs.last[cur[0]]; k < RUNS; ++k, i = mf.runs.same[i]) {
        const std::uint32_t from = mf.runs.from[i], end = mf.runs.end[i];
        if (end == 0 || (mf.runs.bytes[i] & 0xFF) != cur[0] || from >= later || p - from > mf.reach + MAX_MATCH)
            break;
        later = from;
        // A shorter run agrees up to its end; a run as long or longer, from
        // `run` bytes before its end, goes on past ours where the bytes after
        // both agree.
        const bool longer = end - from >= run;
        const std::uint32_t q = longer ? end - run : from;
        if (p - q - 1 >= mf.reach || p - q > p - ORIGIN)
            continue; // not behind p, out of reach, or before the stream
        const unsigned len = !longer ? end - from
                             : mf.runs.bytes[i] == bytes ? extend(cur - (p - q), cur, run, most)
                                                        : run;
        if (len > best.len)
            best = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(p - q)};
    }
    // Noted once, when its first position is searched.
    if (mf.runs.end[(mf.runs.next - 1) % RUNS] != p + run) {
        const unsigned slot = mf.runs.next++ % RUNS;
        mf.runs.from[slot] = p;
        mf.runs.end[slot] = p + run;
        mf.runs.bytes[slot] = static_cast<std::uint16_t>(bytes);
        mf.runs.same[slot] = mf.runs.last[cur[0]];
        mf.runs.last[cur[0]] = static_cast<std::uint8_t>(slot);
    }
    if (count == 0 || best.len <= mf.found[count - 1].len)
        return count;
    // It is the longest: the listed copies as far or farther go.
    while (count > 0 && mf.found[count - 1].dist >= best.dist && mf.found[count - 1].len > 2)
        --count;
    mf.found[count] = best;
    return count + 1;
}

} // namespace implode::detail

#endif
