// The compressor: reads the input through the read callback in blocks of 4096
// bytes, finds copies in the last dictionary_size bytes, and writes one
// implode stream through the write callback in pieces of 2048 bytes.
//
// Every code of the format is fixed, so a token's cost in bits depends only on
// its kind, its length and its distance class, and the shortest stream is a
// shortest path over the input positions. The parse computes that path block
// by block: for each position a literal and, for the copy lengths up to DENSE
// and then the longest length of each length class and each copy's full
// length, the nearest distance that copies that many bytes (distance costs
// never fall as the distance grows, so the nearest is a cheapest one). A
// binary-tree match finder lists those nearest distances; a copy of NICE bytes
// or more is taken at once and the positions it covers are only entered in the
// tree, with a shallower walk: their own copies are not wanted, and the older
// nodes below its depth stay linked (see tree_insert). A position
// whose next byte a path already reaches for no more bits (inside a copy, as
// a rule) gets a shallower walk too: any copy of 4 bytes or more from it
// costs at least as much as the same copy a byte later on that path, so its
// walk is for the tree and the short copies. Past the first LATE_FROM bytes
// the walk goes less deep, the tree being full by then; the first bytes of a
// small input want every copy. NICE, DEPTH, LATE_DEPTH, PASSED_DEPTH,
// INSERT_DEPTH, DENSE and CHUNK trade a few tenths of a percent of size for
// speed.
//
// The output depends only on the input bytes and the two parameters: every
// table is set before it is read, blocks are whole 4096-byte reads whatever
// the callback's counts, and no byte past the data decides anything.
#include "implode/implode.h"

#include "bit_writer.h"
#include "implode_costs.h"
#include "implode_internal.h"
#include "tables.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace implode {
namespace {

using namespace detail;

constexpr unsigned BLOCK = 4096;          // bytes asked for per input block
constexpr unsigned PIECE = 2048;          // bytes per output write
constexpr unsigned HISTORY = 4096;        // largest dictionary
constexpr unsigned LOOKAHEAD = MAX_MATCH; // bytes a copy can reach ahead
constexpr unsigned CHUNK = 2048;          // positions parsed at a time
constexpr unsigned BUF_SIZE = HISTORY + CHUNK + 2 * LOOKAHEAD + BLOCK;
constexpr unsigned SLOTS = 4096;          // cyclic per-position tables
constexpr unsigned ROOT_BITS = 13;
constexpr unsigned NICE = 20;             // agreement that ends a search
constexpr unsigned DEPTH = 20;            // tree nodes visited at most
constexpr unsigned LATE_DEPTH = 10;       // the same, past the first LATE_FROM bytes
constexpr std::uint32_t LATE_FROM = 8192;
constexpr unsigned PASSED_DEPTH = 8;      // the same, where a path goes on for no more bits
constexpr unsigned INSERT_DEPTH = 6;      // the same, entering a position inside a long copy
constexpr unsigned CHAIN = 16;            // replaced positions tried for a longer copy
constexpr unsigned FILL = 128;            // path entries set at a time
constexpr unsigned DENSE = 6;             // copy lengths all relaxed up to this
// Positions are stream offsets plus ORIGIN, so that 0 is never within reach.
constexpr std::uint32_t ORIGIN = 0x10000;
static_assert(ORIGIN == REBASE_ORIGIN);

struct state {
    context_read_fn read;
    context_write_fn write;
    void* context; // handed to both callbacks
    unsigned low_bits; // k: 4, 5 or 6
    unsigned reach;    // farthest distance searched: window, at most SLOTS - 1
    bool ascii;
    bool late;         // past the first LATE_FROM bytes
    bool eof;
    std::uint32_t base; // position of buf[0]
    std::uint32_t end;  // position just past the last byte read
    std::uint32_t pos;  // next position to code
    std::uint32_t rebase_at; // base at which positions are renumbered
    bit_writer bw;
    // Step of a literal: flag and code bits << 32 | 1 << 16 | the byte. The
    // byte is in the distance's place, which decides no tie: only one
    // literal reaches a position.
    std::uint64_t literal_word[256];
    std::uint16_t literal_field[256]; // the literal's bits as sent
    std::uint32_t token[CHUNK];       // the path's steps, last first: see put_path
    std::uint32_t roots[1u << ROOT_BITS];
    // The root of the next position to insert, found by the one before: the
    // positions are entered one after another.
    std::uint32_t next_root;
    // Per position: its smaller and its larger subtree, as positions mod 65536.
    // A child is never more than two windows older than the position reading
    // it, so the 16 bits are enough.
    std::uint16_t children[2 * SLOTS];
    // Per position that took the place of an older one at NICE bytes of
    // agreement: that one, mod 65536.
    std::uint16_t replaced[SLOTS];
    std::uint8_t last_pair[1u << 16]; // per two bytes: the newest position with them, mod 256
    struct match {
        std::uint16_t len, dist;
    } found[NICE + 1];
    // Per distance: flag and distance bits << 32 | distance, for copies of 3
    // bytes or more, so that a step is two adds on the cost of its position.
    std::uint64_t distance_word[HISTORY];
    // The same for copies of 2 bytes, with their length bits and length, up
    // to distance 256; entry 257: a cost above any path's.
    std::uint64_t pair_word[258];
    // See parse_block; its dense steps may touch up to DENSE entries past a block.
    std::uint64_t node[CHUNK + 1 + DENSE];
    unsigned filled; // node entries set so far in this block
    std::uint8_t out[PIECE + 64];
    std::uint8_t buf[BUF_SIZE + 16];
};

// ---- Input -----------------------------------------------------------------

// Reads one block of up to 4096 bytes to the end of the buffer; asks again for
// the rest after a short count, and stops for good after a count of 0.
void read_block(state& s) {
    std::uint8_t* dst = s.buf + (s.end - s.base);
    unsigned got = 0;
    while (got < BLOCK) {
        const std::size_t n = s.read(s.context, dst + got, BLOCK - got);
        if (n == 0) {
            s.eof = true;
            break;
        }
        got += n < BLOCK - got ? static_cast<unsigned>(n) : BLOCK - got;
    }
    s.end += got;
    std::memset(s.buf + (s.end - s.base), 0, 16); // word compares may look past the end
}

// Makes every position number smaller, keeping all distances, long before the
// 32-bit numbers could wrap; returns the amount subtracted. The tree links and
// the pair table hold positions mod 65536 in slots chosen by position mod
// SLOTS, so the shift is a whole multiple of 65536 (and so of SLOTS): every
// 16-bit value and every slot stays right. The 32-bit roots shift with it.
std::uint32_t rebase(state& s) {
    static_assert(0x10000 % SLOTS == 0);
    const std::uint32_t shift = (s.base - ORIGIN) & ~0xFFFFu;
    for (auto& v : s.roots)
        v = v > shift ? v - shift : 0; // 0: never within reach
    s.base -= shift;
    s.end -= shift;
    s.pos -= shift;
    return shift;
}

// Makes the input up to `upto` (or to its end) present in the buffer, keeping
// the last HISTORY bytes before pos. `upto` is renumbered with the positions.
void fill(state& s, std::uint32_t upto) {
    while (!s.eof && s.end < upto) {
        if (s.end - s.base + BLOCK > BUF_SIZE) {
            const std::uint32_t keep_from = s.pos - HISTORY > s.base ? s.pos - HISTORY : s.base;
            std::memmove(s.buf, s.buf + (keep_from - s.base), s.end - keep_from);
            s.base = keep_from;
            if (s.base >= s.rebase_at)
                upto -= rebase(s);
        }
        read_block(s);
    }
}

// ---- Output ----------------------------------------------------------------

void write_piece_if_full(state& s) {
    if (s.bw.out - s.out >= static_cast<std::ptrdiff_t>(PIECE)) {
        s.write(s.context, s.out, PIECE);
        const auto rest = static_cast<std::size_t>(s.bw.out - s.out) - PIECE;
        std::memmove(s.out, s.out + PIECE, rest);
        s.bw.out = s.out + rest;
    }
}

// A copy in one field: flag, length part, distance part, at most 30 bits.
inline void put_match(state& s, unsigned length, unsigned distance) {
    const unsigned low_bits = length == 2 ? 2 : s.low_bits;
    const unsigned d = distance - 1;
    const unsigned code = d >> low_bits;
    const unsigned lbits = 1 + length_cost[length];
    const std::uint32_t dpart =
        distance_code[code] | ((d & ((1u << low_bits) - 1)) << distance_code_bits[code]);
    s.bw.put(1u | (static_cast<std::uint32_t>(length_field[length]) << 1) | (dpart << lbits),
             lbits + distance_code_bits[code] + low_bits);
    write_piece_if_full(s);
}

void finish(state& s) {
    s.bw.put(0xFF01u, 16); // flag, length symbol 15, extra bits 255: length 519
    s.bw.pad();
    write_piece_if_full(s);
    const auto n = static_cast<std::size_t>(s.bw.out - s.out);
    if (n > 0)
        s.write(s.context, s.out, n);
}

// ---- Matching --------------------------------------------------------------
//
// A binary tree per hash of three bytes holds the positions of the window,
// sorted by the bytes that follow them and kept as a heap by age (the newest
// at the root). Inserting the current position walks down from the root and
// meets, for every length l >= 3, the newest position that shares l bytes with
// it, so one walk lists each length's nearest distance. The walk stops at a
// depth limit and at NICE bytes of agreement: that older position is taken
// out of the tree, but the current one keeps a link to it, so that a copy of
// NICE bytes can look along these links for an older one that goes on
// longer. Copies of length 2 (distance <= 256 only) come from a table of the
// newest position per hash of two bytes, checked against the bytes.

inline const std::uint8_t* at(const state& s, std::uint32_t p) { return s.buf + (p - s.base); }

// Loads read little-endian on every host: the first byte is the lowest, as
// the compares (lowest differing byte first) and the hash expect.
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// Number of equal leading bytes of a and b, from len up to limit.
inline unsigned extend(const std::uint8_t* a, const std::uint8_t* b, unsigned len, unsigned limit) {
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

inline std::uint32_t pair_of(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
}

inline std::uint32_t root_of(const std::uint8_t* p) {
    // One load; the fourth byte (data or the zeros past the end) is masked off.
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return ((v & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - ROOT_BITS);
}

// c ? yes : no through a conditional move: which side a walk takes can't be
// predicted, and the compiler makes a branch of the plain expression there.
inline std::uint32_t pick(bool c, std::uint32_t yes, std::uint32_t no) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("testb %1, %1\n\tcmovnz %2, %0" : "+r"(no) : "q"(c), "r"(yes) : "cc");
    return no;
#else
    return c ? yes : no;
#endif
}

// Distance of the longest copy for p among q, which agrees with p on NICE
// bytes, and the older positions that such agreement took out of the tree
// before it: the nearest of them tends to stop short where an older one goes
// on. The chain links are written only when a position takes another's
// place, so one may be left from an earlier use of the slot; it still names a
// position whose bytes are checked, and the chain just ends sooner.
unsigned longest_copy(const state& s, std::uint32_t p, std::uint32_t q, unsigned avail) {
    const std::uint8_t* cur = at(s, p);
    const unsigned most = avail < MAX_MATCH ? avail : MAX_MATCH;
    unsigned best = p - q;
    unsigned best_len = extend(cur - best, cur, NICE, most);
    for (unsigned step = 0; step < CHAIN && best_len < most; ++step) {
        const unsigned d = static_cast<std::uint16_t>(p - s.replaced[q & (SLOTS - 1)]);
        if (d - 1 >= s.reach || d > p - ORIGIN)
            break;
        q = p - d;
        const unsigned len = extend(cur - d, cur, 0, most);
        if (len > best_len) {
            best_len = len;
            best = d;
        }
    }
    return best;
}

// Inserts position p (with avail >= 3 bytes from it) and, when record is set,
// appends its copies of 3 bytes or more to s.found from index found on:
// strictly longer and farther, each the nearest for its length (within the
// limit of walk_depth nodes; INSERT_DEPTH without record), lengths capped
// at NICE. Returns the new count.
template <bool record>
[[gnu::always_inline]] inline unsigned tree_insert(state& s, std::uint32_t p, unsigned avail,
                                                   unsigned found = 0,
                                                   unsigned walk_depth = DEPTH) {
    const unsigned limit = avail < NICE ? avail : NICE;
    const unsigned reach = s.reach;
    const std::uint8_t* cur = at(s, p);
    std::uint16_t* const children = s.children;
    std::uint32_t* root = &s.roots[s.next_root];
    std::uint32_t delta = p - *root;
    *root = p;
    // The next position's root, fetched while this walk waits on its loads.
    s.next_root = root_of(cur + 1);
    __builtin_prefetch(&s.roots[s.next_root]);
    // Where the next node larger ([0]) and smaller ([1]) than p hangs.
    std::uint16_t* const own = &children[2 * (p & (SLOTS - 1))];
    std::uint16_t* slot[2] = {own + 1, own};
    unsigned best = 2;
    // p's first 16 bytes, as read for the compare, and the first 8 as a
    // big-endian number for the order (the second word's is rarely needed,
    // and made when it is). Every node's compare starts there: skipping the
    // bytes known to agree would make the next node's load wait for this
    // one's length.
    const std::uint64_t head0 = load64(cur), head1 = load64(cur + 8);
    const std::uint64_t order0 = __builtin_bswap64(head0);
    const unsigned depth_limit = record ? walk_depth : INSERT_DEPTH;
    for (unsigned depth = depth_limit; delta <= reach && depth != 0; --depth) {
        const std::uint32_t q = p - delta;
        std::uint16_t* pair = &children[2 * (q & (SLOTS - 1))];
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
            s.replaced[p & (SLOTS - 1)] = static_cast<std::uint16_t>(q);
            if (record)
                s.found[found++] = {static_cast<std::uint16_t>(limit),
                                    static_cast<std::uint16_t>(
                                        limit == NICE ? longest_copy(s, p, q, avail) : delta)};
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
            return found;
        }
        if (record) {
            // Kept only when longer than every nearer one, without a branch.
            s.found[found] = {static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(delta)};
            found += len > best;
            best = len > best ? len : best;
        }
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
    const auto nothing = static_cast<std::uint16_t>(p - 0x8000);
    // At the depth limit of a shallow insert the older nodes below stay
    // linked, on p's smaller side: those that belong on the larger one may be
    // missed by later walks, but cutting all of them off loses more copies.
    // After a deeper walk few are left to lose, and a fuller tree makes the
    // next walks slower.
    *slot[0] = nothing;
    *slot[1] = !record && delta <= reach ? static_cast<std::uint16_t>(p - delta) : nothing;
    return found;
}

// ---- Parse -----------------------------------------------------------------
//
// Shortest path over the positions of a block: node[r] holds the fewest bits
// that code the block's first r bytes and the last token on that path. Each
// position relaxes a literal and copies at the nearest distance that gives
// each length: every length up to DENSE, past it only the last length of
// each cost class and each copy's full length. A copy of NICE bytes or more
// ends the block: the path up to it is written, then the copy.

// Table: copy length -> the longest length of the same cost.
constexpr std::array<std::uint16_t, MAX_MATCH + 1> make_class_end() {
    std::array<std::uint16_t, MAX_MATCH + 1> end{};
    for (unsigned l = MAX_MATCH + 1; l-- > 0;)
        end[l] = static_cast<std::uint16_t>(
            l == MAX_MATCH || length_cost[l + 1] != length_cost[l] ? l : end[l + 1]);
    return end;
}
constexpr auto class_end = make_class_end();
static_assert(class_end[16] == 23 && class_end[23] == 23 && class_end[24] == 39);

// Writes the tokens of the cheapest path to block offset r_end.
void put_path(state& s, unsigned r_end) {
    // The backward steps, last first, into a list that is then written from
    // its end: the writing reads it in order, without waiting on each load
    // for the next one's address.
    const std::uint64_t* node = s.node;
    unsigned t = 0;
    for (unsigned r = r_end; r > 0; ++t) {
        const std::uint32_t step = static_cast<std::uint32_t>(node[r]);
        s.token[t] = step;
        r -= step >> 16;
    }
    while (t-- > 0) {
        const std::uint32_t step = s.token[t];
        const unsigned len = step >> 16;
        if (len == 1) {
            const unsigned byte = step & 0xFF;
            s.bw.put(s.literal_field[byte], static_cast<unsigned>(s.literal_word[byte] >> 32));
            write_piece_if_full(s);
        } else {
            put_match(s, len, step & 0xFFFF);
        }
    }
}

// One entry per position: cost in bits << 32 | length << 16 | distance of the
// last token of the cheapest path to it, so that the cheaper of two is the
// smaller number.
inline std::uint64_t step_word(std::uint32_t cost, unsigned len, unsigned distance) {
    return (static_cast<std::uint64_t>(cost) << 32) | (len << 16) | distance;
}

// Keeps the cheaper of a position's entry and step v.
inline void relax(std::uint64_t& entry, std::uint64_t v) { entry = v < entry ? v : entry; }

// Table: copy length -> length bits << 32 | length << 16, to add to a step.
constexpr std::array<std::uint64_t, NICE + 1> make_length_word() {
    std::array<std::uint64_t, NICE + 1> word{};
    for (unsigned l = MIN_MATCH; l <= NICE; ++l)
        word[l] = (static_cast<std::uint64_t>(length_cost[l]) << 32) | (l << 16);
    return word;
}
constexpr auto length_word = make_length_word();

// Steps from base (a position's cost plus a copy's distance part) to the last
// length of each cost class from `from` on, and to `to` itself.
inline void relax_classes(std::uint64_t* to_node, std::uint64_t base, unsigned from, unsigned to) {
    for (unsigned e = class_end[from]; e < to; e = class_end[e + 1])
        relax(to_node[e], base + length_word[e]);
    relax(to_node[to], base + length_word[to]);
}

// Sets the next FILL entries of the path table, up to the block's end, FILL
// at a time rather than all at once: a block often ends early, at a long
// copy. Once all are set, filled moves past every entry a step can touch.
void fill_nodes(state& s, unsigned n) {
    if (s.filled > n) {
        s.filled = n + 1 + NICE + DENSE;
        return;
    }
    const unsigned upto = s.filled + FILL < n + 1 ? s.filled + FILL : n + 1;
    std::memset(s.node + s.filled, 0xFF, (upto - s.filled) * sizeof s.node[0]);
    s.filled = upto;
}

// Block offsets begin..end - 1 of the block of n positions at start; returns
// whether a long copy ended the block. Inside, every position has MAX_MATCH
// bytes ahead and 256 behind: the checks for the ends of the data fall away.
template <bool inside>
bool parse_positions(state& s, std::uint32_t start, unsigned n, unsigned begin, unsigned end) {
    std::uint64_t* node = s.node;
    const unsigned depth = s.late ? LATE_DEPTH : DEPTH;
    for (unsigned r = begin; r < end; ++r) {
        if (r + NICE + DENSE >= s.filled) [[unlikely]]
            fill_nodes(s, n);
        const std::uint32_t p = start + r;
        // The cost of the path to p, in place for adding step words.
        const std::uint64_t c_word = node[r] & ~std::uint64_t{0xFFFFFFFF};
        const std::uint32_t c = static_cast<std::uint32_t>(c_word >> 32);
        const std::uint64_t lit = c_word + s.literal_word[at(s, p)[0]];
        relax(node[r + 1], lit);
        const unsigned avail = inside ? MAX_MATCH : s.end - p;
        if (avail < 2)
            continue;
        unsigned found = 0;
        {
            // Length 2: the newest position with the same two bytes, if it lies
            // within 256. Every position is entered, so the entry names the
            // newest one: when that is farther than 256 or missing, the distance
            // read mod 256 points at other bytes and fails the check.
            const std::uint8_t* cur = at(s, p);
            const unsigned key = pair_of(cur);
            const unsigned delta = ((p - s.last_pair[key] - 1u) & 0xFFu) + 1u;
            s.last_pair[key] = static_cast<std::uint8_t>(p);
            // Written either way and counted when it holds: whether it does
            // can't be predicted. Before the start of the stream the check
            // reads p's own bytes instead.
            const bool in_stream = inside || delta <= p - ORIGIN;
            const unsigned checked = in_stream ? delta : 0;
            s.found[0] = {2, static_cast<std::uint16_t>(delta)};
            found = in_stream & (pair_of(cur - checked) == key);
        }
        if (avail >= 3) {
            // p + 1 is reached for no more bits than p: a copy of 4 bytes or
            // more from p is no better than the same copy a byte later.
            const bool passed = static_cast<std::uint32_t>(node[r + 1] >> 32) <= c;
            found = tree_insert<true>(s, p, avail, found, passed ? PASSED_DEPTH : depth);
        }
        if (found == 0)
            continue;
        const unsigned longest = s.found[found - 1].len;
        if (longest >= NICE) {
            // Take the long copy: extend it as far as it goes, write the path to
            // it, and insert the positions it covers. But when the copy from
            // the next byte on reaches farther, take that one instead, after
            // the path to the next byte: the longer copy would be found only
            // where this one ends, at a farther distance or in two tokens.
            unsigned distance = s.found[found - 1].dist;
            const unsigned limit = avail < MAX_MATCH ? avail : MAX_MATCH;
            unsigned len = extend(at(s, p) - distance, at(s, p), longest, limit);
            std::uint32_t from = p;     // where the copy starts
            std::uint32_t entered = p;  // last position entered in the tree
            if (r + 1 < n && len < limit) {
                const std::uint32_t p1 = p + 1;
                const unsigned avail1 = avail - 1; // at least len, so >= NICE
                const std::uint8_t* cur1 = at(s, p1);
                s.last_pair[pair_of(cur1)] = static_cast<std::uint8_t>(p1);
                const unsigned f1 = tree_insert<true>(s, p1, avail1, 0, depth);
                entered = p1;
                if (f1 != 0 && s.found[f1 - 1].len >= NICE) {
                    const unsigned d1 = s.found[f1 - 1].dist;
                    const unsigned l1 = extend(cur1 - d1, cur1, s.found[f1 - 1].len,
                                               avail1 < MAX_MATCH ? avail1 : MAX_MATCH);
                    if (l1 >= len) {
                        from = p1;
                        len = l1;
                        distance = d1;
                    }
                }
            }
            const unsigned at_r = r + (from - p);
            // The copy may rather start up to len - 3 bytes later (a copy of
            // 2 could not take every distance), where a path through an
            // earlier copy arrives for fewer bits than the shorter copy
            // saves: the same distance copies the rest. Unreached entries
            // read as cost 0xFFFFFFFF, or 0xFFFF0000 and more from a length-2
            // step that had no copy: never cheaper.
            unsigned join = 0;
            std::uint32_t best = static_cast<std::uint32_t>(node[at_r] >> 32) + length_cost[len];
            const unsigned set = (s.filled <= n ? s.filled - 1 : n) - at_r; // the rest: unreached
            const unsigned last = len - 3 < set ? len - 3 : set;
            for (unsigned j = 1; j <= last; ++j) {
                const std::uint32_t via = static_cast<std::uint32_t>(node[at_r + j] >> 32);
                if (via != 0xFFFFFFFFu && via + length_cost[len - j] < best) {
                    best = via + length_cost[len - j];
                    join = j;
                }
            }
            put_path(s, at_r + join);
            put_match(s, len - join, distance);
            for (std::uint32_t q = entered + 1; q < from + len; ++q) {
                const std::uint8_t* at_q = at(s, q);
                if (s.end - q >= 2)
                    s.last_pair[pair_of(at_q)] = static_cast<std::uint8_t>(q);
                if (s.end - q >= 3)
                    tree_insert<false>(s, q, s.end - q);
            }
            s.pos = from + len;
            return true;
        }
        const unsigned room = n - r;
        std::uint64_t* to_node = node + r;
        // Length 2 from the nearest copy of all: the pair's, else the first
        // of the tree's; one farther than 256 takes the table's last word,
        // which loses to every real step. Without room the step lands past
        // the block, where nothing reads it.
        {
            const unsigned distance = s.found[0].dist;
            relax(to_node[2], c_word + s.pair_word[distance <= 256 ? distance : 257]);
        }
        // Lengths 3 to DENSE: for each, the nearest copy that is long enough.
        // The lengths of the list rise strictly, so that copy is the previous
        // one or the next; an end mark stops the walk. A length past the
        // longest copy or the block gets no step.
        const unsigned top = longest < room ? longest : room;
        s.found[found] = {0xFFFF, 1};
        unsigned f = s.found[0].len == 2 ? 1 : 0;
        if (s.found[f].len >= DENSE && top >= DENSE) {
            // The common case: one copy gives them all.
            const std::uint64_t base = c_word + s.distance_word[s.found[f].dist];
            for (unsigned l = 3; l <= DENSE; ++l)
                relax(to_node[l], base + length_word[l]);
            if (top > DENSE && f + 1 == found) {
                // It is the last copy: it gives the longer lengths too.
                relax_classes(to_node, base, DENSE + 1, top);
                continue;
            }
        } else {
            for (unsigned l = 3; l <= DENSE; ++l) {
                f += s.found[f].len < l;
                const unsigned distance = s.found[f].dist;
                const std::uint64_t base = c_word + s.distance_word[distance];
                relax(to_node[l], l <= top ? base + length_word[l] : ~std::uint64_t{0});
            }
        }
        if (top > DENSE) {
            // Past DENSE, only the longest length of each cost class and each
            // copy's full length: within a class every length costs the same.
            f += s.found[f].len <= DENSE;
            unsigned from = DENSE + 1;
            for (; f < found; ++f) {
                const unsigned len = s.found[f].len;
                const unsigned to = len < room ? len : room;
                if (from > to)
                    break; // the block ends before this copy's lengths, and the next's
                relax_classes(to_node, c_word + s.distance_word[s.found[f].dist], from, to);
                from = len + 1;
            }
        }
    }
    return false;
}

void parse_block(state& s) {
    const std::uint32_t start = s.pos;
    const unsigned n = s.end - start < CHUNK ? s.end - start : CHUNK;
    s.filled = 0;
    fill_nodes(s, n);
    s.node[0] = 0;
    const unsigned ahead = s.end - start >= MAX_MATCH ? s.end - start - MAX_MATCH + 1 : 0;
    const unsigned behind = start - ORIGIN >= 256 ? 0 : 256 - (start - ORIGIN);
    const unsigned lo = behind < n ? behind : n;
    const unsigned hi = ahead < lo ? lo : ahead < n ? ahead : n;
    if (parse_positions<false>(s, start, n, 0, lo) || parse_positions<true>(s, start, n, lo, hi) ||
        parse_positions<false>(s, start, n, hi, n))
        return;
    put_path(s, n);
    s.pos = start + n;
}

void compress_all(state& s) {
    fill(s, s.pos + CHUNK + 2 * LOOKAHEAD);
    s.next_root = root_of(at(s, s.pos));
    for (;;) {
        fill(s, s.pos + CHUNK + 2 * LOOKAHEAD);
        if (s.pos >= s.end)
            break;
        if (s.pos - ORIGIN >= LATE_FROM) // for good: renumbering lowers pos later
            s.late = true;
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
    address = (address + alignof(state) - 1) & ~static_cast<std::uintptr_t>(alignof(state) - 1);
    static_assert(sizeof(state) + alignof(state) <= IMPLODE_WORK_SIZE);
    state& s = *reinterpret_cast<state*>(address);

    s.read = read;
    s.write = write;
    s.context = context;
    s.low_bits = low_bits;
    s.reach = dictionary_size < SLOTS ? dictionary_size : SLOTS - 1;
    s.ascii = literal_mode == LITERALS_ASCII;
    s.eof = false;
    s.late = false;
    s.base = s.end = s.pos = ORIGIN;
    s.rebase_at = rebase_at;
    std::memset(s.roots, 0, sizeof s.roots);
    std::memset(s.replaced, 0, sizeof s.replaced);
    std::memset(s.last_pair, 0, sizeof s.last_pair);
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned bits = 1 + (s.ascii ? ascii_code_bits[b] : BINARY_LITERAL_BITS);
        s.literal_word[b] = step_word(bits, 1, b);
        s.literal_field[b] = static_cast<std::uint16_t>((s.ascii ? ascii_code[b] : b) << 1);
    }
    // Only distances within the window have a code; no copy is farther.
    for (unsigned d = 1; d <= s.reach; ++d)
        s.distance_word[d] = step_word(1 + distance_cost(d, low_bits), 0, d);
    for (unsigned d = 1; d <= 256; ++d)
        s.pair_word[d] = step_word(1 + length_cost[2] + distance_cost(d, 2), 2, d);
    // A block's path costs less than 14 bits a byte, far below that cost.
    static_assert(CHUNK * 14 < 0x10000);
    s.pair_word[257] = step_word(0xFFFF0000u, 0, 0);
    s.out[0] = static_cast<std::uint8_t>(literal_mode);
    s.out[1] = static_cast<std::uint8_t>(low_bits);
    s.bw = bit_writer{0, 0, s.out + 2};

    compress_all(s);
    finish(s);
    return result::ok;
}

result implode_with_context(context_read_fn read, context_write_fn write, void* context, void* work,
                            unsigned literal_mode, unsigned dictionary_size) {
    return detail::implode_rebasing_at(read, write, context, work, literal_mode, dictionary_size,
                                       detail::REBASE_AT);
}

} // namespace implode
