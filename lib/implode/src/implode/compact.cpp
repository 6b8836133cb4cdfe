// The compact compressor: the same stream format in a work area of at most
// IMPLODE_COMPACT_WORK_SIZE (35,256) bytes, for small machines, where the
// default coder takes 256 KiB.
//
// It has four parts, all in the work area (sizes for the 64-bit host; with
// 4-byte pointers the record is a few bytes smaller):
// - the window, 8,718 bytes: the 4096 bytes a copy may reach back, the input
//   block being read, and the 518 bytes a copy may reach ahead;
// - the match finder, 16,384 bytes: hash chains over the last 4096
//   positions, 16-bit links in a cyclic table, heads by a hash of 3 bytes,
//   and a table of the last place of each pair of bytes, whose 8-bit entries
//   say how far back (a copy of 2 reaches at most 256 bytes);
// - the parse, 7,722 bytes: the cheapest path over a block of up to 768
//   positions, one 16-bit cost, length and distance per position it may end
//   on;
// - the output, 2,064 bytes: a piece of 2048 bytes and the bits pending.
//
// The parse is a shortest path over a short block: each position is reached
// at its cheapest cost in bits from the block's start, by a literal or by a
// copy from an earlier position, and the block's path is traced back from
// its end and written. Searching every position is slow, so the parse
// searches only near the frontier, the farthest end of a copy found so far.
// Inside a copy it does three cheap things instead:
// - every copy found is also extended backwards, and relaxed from each
//   earlier start it reaches, so a copy found late still starts where the
//   cheapest path wants it;
// - from every position it visits, the copy that reaches the frontier is
//   relaxed with the rest of its length;
// - a position that this copy's own prefix reached most cheaply is not even
//   visited: its literal and its continuation both cost more than the copy.
// A copy of TAKE bytes or more ends the block at once.
//
// The input is coded in segments of IMPLODE_SEGMENT_SIZE bytes, as the
// default coder does: each starts from fresh tables, primed with the 4096
// bytes before it, and its last copy ends at its end. So a segment's tokens
// depend on its bytes and its history alone, and segments coded apart can be
// joined at any bit. The output depends only on the input and the two
// parameters: every table is set before it is read, blocks are whole
// 4096-byte reads whatever the callback's counts, and nothing 32- or 64-bit
// about the host (word size, pointer size) changes a bit of it.
//
// Nothing here needs 64-bit words: the positions are 32-bit, the links
// 16-bit, and the wider word of a 64-bit host only speeds up the compares and
// the bit output.
#include "implode/implode.h"

#include "common/load.h"
#include "common/sizes.h"
#include "common/tables.h"
#include "implode/costs.h"
#include "implode/internal.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace implode {
namespace {

using namespace detail;

// ---- Knobs ------------------------------------------------------------------
//
// Each trades size for speed. The sizes are the compact coder's total stream
// size against pklib's on the benchmark's 236 files (43.6 MB, its generated
// and its real corpus), 0.9844 with the values below; the instructions are
// callgrind's per byte on 600 KB of the generated server log (178 below),
// where pklib is fastest against this coder, and where named on other files.

// Positions before the frontier that are searched. 3: 0.9856 and 10% fewer
// instructions; 5: 0.9839, +10%; 8: 0.9830, +42%; searching every position
// gives 0.9814 at about pklib's speed.
inline constexpr unsigned MARGIN = 4;
// Chain entries looked at per search. 8: 0.9862, -4%; 12: 0.9849, -1%;
// 32: 0.9837, +5%.
inline constexpr unsigned DEPTH = 16;
// A copy this long ends a search. 32 and 64: 0.9847 and 0.9845, for no fewer
// instructions.
inline constexpr unsigned NICE = 128;
// A copy this long ends the block at once. 32: 0.9850, -5% here and -11% on
// a package log; 48: 0.9847; 256: 0.9843, +28% on JSON.
inline constexpr unsigned TAKE = 64;
// How far back a copy is extended. 0: 1.0002 (and one file 4.3% above
// pklib); 16: 0.9858; 32: 0.9846.
inline constexpr unsigned BACK = 64;

// ---- Sizes --------------------------------------------------------------------

inline constexpr unsigned HISTORY = MAX_DISTANCE;
inline constexpr unsigned BLOCK = 768;                      // positions a parse block starts from; 400: 0.9847
inline constexpr unsigned SLOTS = BLOCK + MAX_MATCH + 1;    // positions a block's path may end on
inline constexpr unsigned WINDOW = HISTORY + IO_BLOCK + MAX_MATCH;
inline constexpr unsigned PAD = 8;                          // zeros past the data, for the hash loads
inline constexpr unsigned HASH_BITS = 11;                   // 12 (with room from the rest): -3%, no smaller
inline constexpr unsigned PAIR_BITS = 12;                   // 10: 0.9850; 11: 0.9846
inline constexpr unsigned PAIR_REACH = 256;                 // the farthest a copy of 2 reaches
inline constexpr unsigned MAX_FOUND = DEPTH + 1;            // copies one search may list
inline constexpr unsigned NO_COST = 0xFFFF;

// The cost of a block's path fits 16 bits: at most 30 bits a step.
static_assert((SLOTS - 1) * 30 < NO_COST);
static_assert(NICE <= MAX_MATCH && TAKE <= MAX_MATCH && BACK < HISTORY);

// The host's word, for the compares and the pending output bits; 32 bits
// suffice for both.
using word = std::uintptr_t;
inline constexpr unsigned WORD_BITS = sizeof(word) * 8;
static_assert(WORD_BITS >= 32);

struct compact_state {
    context_read_fn read;
    context_write_fn write;
    void* context;
    std::uint32_t segment_left;  // bytes of the segment not yet read
    bool caller_ended;           // the callback has returned 0
    bool ended;                  // the window holds the segment's last byte
    bool ascii;
    unsigned low_bits;           // k: low distance bits after a copy of 3 or more
    unsigned dictionary_size;
    // Positions count from the first byte of the segment's history.
    std::uint32_t base;          // position of window[0]
    std::uint32_t end;           // position past the last byte read
    std::uint32_t pos;           // next position to code
    // The output: pending bits, and the piece being filled.
    word bits;
    unsigned count;
    unsigned filled;
    // The match finder.
    std::uint16_t head[1u << HASH_BITS]; // last position of each hash, mod 2^16
    std::uint16_t link[HISTORY];         // position -> the one before with its hash
    // The last position of each pair hash, mod 256: the own table, or one
    // of a caller's with an entry for every pair (pair_shift 16).
    std::uint8_t* pairs;
    unsigned pair_shift;                 // 32 - the hash's bits
    std::uint8_t pair[1u << PAIR_BITS];
    // The parse: for each position from the block's start, the cheapest cost
    // found and the step that reaches it (length 1 for a literal).
    std::uint16_t cost[SLOTS];
    std::uint16_t length[SLOTS];
    std::uint16_t distance[SLOTS];
    std::uint8_t window[WINDOW + PAD];
    std::uint8_t out[WRITE_PIECE + 2 * sizeof(word)];
};
static_assert(sizeof(compact_state) + alignof(compact_state) <= IMPLODE_COMPACT_WORK_SIZE);

[[gnu::always_inline]] inline const std::uint8_t* at(const compact_state& s, std::uint32_t p) {
    return s.window + (p - s.base);
}

// ---- Output -------------------------------------------------------------------

inline void write_piece_if_full(compact_state& s) {
    if (s.filled >= WRITE_PIECE) {
        s.write(s.context, s.out, WRITE_PIECE);
        s.filled -= WRITE_PIECE;
        std::memcpy(s.out, s.out + WRITE_PIECE, s.filled);
    }
}

// Appends the low n bits of v (n <= 16; n <= 32 with a 64-bit word).
inline void put(compact_state& s, std::uint32_t v, unsigned n) {
    s.bits |= static_cast<word>(v) << s.count;
    s.count += n;
    if (s.count >= WORD_BITS / 2) {
        for (unsigned i = 0; i < WORD_BITS / 16; ++i)
            s.out[s.filled + i] = static_cast<std::uint8_t>(s.bits >> (8 * i));
        s.filled += WORD_BITS / 16;
        s.bits >>= WORD_BITS / 2;
        s.count -= WORD_BITS / 2;
        write_piece_if_full(s);
    }
}

inline void put_literal(compact_state& s, unsigned byte) {
    put(s, (s.ascii ? unsigned{ascii_code[byte]} : byte) << 1, 1 + (s.ascii ? unsigned{ascii_code_bits[byte]} : 8u));
}

// Flag and length part (at most 16 bits), then distance part (at most 14).
// A 64-bit word holds both beside the bits pending: one field, its length
// part from the table that the default coder writes with. A 32-bit word
// (the DOS build, whose one data segment holds the tables) takes two, and
// builds the length part from the symbol's tables, a third of that table's
// size.
inline void put_copy(compact_state& s, unsigned len, unsigned dist) {
    const unsigned low_bits = len == 2 ? 2 : s.low_bits;
    const unsigned code = (dist - 1) >> low_bits;
    const unsigned tail = distance_code[code] | (((dist - 1) & ((1u << low_bits) - 1)) << distance_code_bits[code]);
    const unsigned tail_bits = distance_code_bits[code] + low_bits;
    const unsigned head_bits = 1 + length_cost[len];
    if constexpr (WORD_BITS >= 64) {
        const unsigned head = 1u | unsigned{length_field[len]} << 1;
        put(s, head | tail << head_bits, head_bits + tail_bits);
    } else {
        const unsigned symbol = length_symbol[len];
        put(s, 1u | ((length_code[symbol] | ((len - length_base[symbol]) << length_code_bits[symbol])) << 1),
            head_bits);
        put(s, tail, tail_bits);
    }
}

// The end code, the padding of the last byte, and the last piece.
[[gnu::cold]] void finish(compact_state& s) {
    put(s, 0x01, 8); // flag, length symbol 15, then extra bits 255: length 519
    put(s, 0xFF, 8);
    while (s.count > 0) {
        s.out[s.filled++] = static_cast<std::uint8_t>(s.bits);
        s.bits >>= 8;
        s.count = s.count > 8 ? s.count - 8 : 0;
        write_piece_if_full(s);
    }
    if (s.filled > 0)
        s.write(s.context, s.out, s.filled);
}

// ---- Input --------------------------------------------------------------------

// Reads one block of up to 4096 bytes of the segment behind the data; asks
// again for the rest after a short count, and stops for good after a 0.
void read_block(compact_state& s) {
    std::uint8_t* const to = s.window + (s.end - s.base);
    unsigned got = 0;
    while (got < IO_BLOCK && s.segment_left > 0 && !s.caller_ended) {
        std::size_t asked = IO_BLOCK - got;
        if (asked > s.segment_left)
            asked = s.segment_left;
        std::size_t n = s.read(s.context, to + got, asked);
        if (n == 0) {
            s.caller_ended = true;
            break;
        }
        if (n > asked)
            n = asked;
        got += static_cast<unsigned>(n);
        s.segment_left -= static_cast<std::uint32_t>(n);
    }
    if (got < IO_BLOCK)
        s.ended = true;
    s.end += got;
    std::memset(s.window + (s.end - s.base), 0, PAD);
}

// Reads until the window holds position `need` or has no room for another
// block, keeping the HISTORY bytes before pos.
void fill(compact_state& s, std::uint32_t need) {
    while (!s.ended && s.end < need) {
        if (s.end - s.base + IO_BLOCK > WINDOW) {
            const std::uint32_t keep = s.pos > s.base + HISTORY ? s.pos - HISTORY : s.base;
            std::memmove(s.window, s.window + (keep - s.base), s.end - keep);
            s.base = keep;
            if (s.end - s.base + IO_BLOCK > WINDOW)
                return;
        }
        read_block(s);
    }
}

// ---- Match finder ---------------------------------------------------------------

struct hashes {
    unsigned three, two;
};

// The hashes of the 3 and the 2 bytes at p (the bytes after the data are
// zeros). With 16 bits the pair's hash is the pair itself, multiplied by an
// odd number mod 65536: no two pairs share one.
[[gnu::always_inline]] inline hashes hash_at(const compact_state& s, const std::uint8_t* p) {
    const std::uint32_t v = load32(p);
    return {((v << 8) * 2654435761u) >> (32 - HASH_BITS), ((v << 16) * 2246822519u) >> s.pair_shift};
}

// Enters position p. Every position is entered, in order, so a link read
// within HISTORY of the position searched was written for it.
[[gnu::always_inline]] inline void enter(compact_state& s, std::uint32_t p, hashes h) {
    s.link[p & (HISTORY - 1)] = s.head[h.three];
    s.head[h.three] = static_cast<std::uint16_t>(p);
    s.pairs[h.two] = static_cast<std::uint8_t>(p);
}

// How many of the first `limit` bytes at a and b agree.
[[gnu::always_inline]] inline unsigned agreement(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
    unsigned n = 0;
    while (n + sizeof(word) <= limit) {
        word x, y;
        std::memcpy(&x, a + n, sizeof x);
        std::memcpy(&y, b + n, sizeof y);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::big)
                return n + static_cast<unsigned>(std::countl_zero(x ^ y)) / 8;
            return n + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
        }
        n += sizeof(word);
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

struct found {
    std::uint16_t length, distance;
};

// The copies at position i, longest last, each longer than the one before it
// and as near as the finder knows: first the last place of the pair (the
// nearest copy of 2, the cheapest), then the chain of the 3-byte hash.
// Returns how many.
[[gnu::always_inline]] inline unsigned search(const compact_state& s, std::uint32_t i, hashes h, unsigned limit,
                                              found* f) {
    const std::uint8_t* const b = at(s, i);
    const unsigned reach = i < s.dictionary_size ? i : s.dictionary_size;
    unsigned n = 0;
    unsigned best = 1;
    {
        // 0 stands for 256: the table keeps positions mod 256.
        const unsigned d = static_cast<std::uint8_t>(i - s.pairs[h.two] - 1) + 1u;
        if (d <= i && b[-static_cast<std::ptrdiff_t>(d)] == b[0] && b[1 - static_cast<std::ptrdiff_t>(d)] == b[1]) {
            best = agreement(b - d, b, limit);
            f[n++] = {static_cast<std::uint16_t>(best), static_cast<std::uint16_t>(d)};
        }
    }
    if (limit < 3 || best >= NICE)
        return n;
    std::uint16_t q = s.head[h.three];
    for (unsigned depth = 0; depth < DEPTH; ++depth) {
        const unsigned d = static_cast<std::uint16_t>(i - q);
        if (d - 1 >= reach) // an entry older than the dictionary, or none
            break;
        const std::uint8_t* const a = b - d;
        // The byte that would make it longer first: most entries fail there.
        if (a[best] == b[best] && a[0] == b[0]) {
            const unsigned l = agreement(a, b, limit);
            if (l > best) {
                best = l;
                f[n++] = {static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(d)};
                if (l >= NICE || l == limit)
                    break;
            }
        }
        q = s.link[q & (HISTORY - 1)];
    }
    return n;
}

// ---- Parse ------------------------------------------------------------------------

[[gnu::always_inline]] inline void relax(compact_state& s, unsigned to, unsigned c, unsigned len, unsigned dist) {
    if (c < s.cost[to]) {
        s.cost[to] = static_cast<std::uint16_t>(c);
        s.length[to] = static_cast<std::uint16_t>(len);
        s.distance[to] = static_cast<std::uint16_t>(dist);
    }
}

inline unsigned literal_cost(const compact_state& s, unsigned byte) {
    return s.ascii ? 1u + ascii_code_bits[byte] : 1u + 8u;
}

// Flag and distance part of a copy of `len` at `dist`.
inline unsigned copy_head_cost(const compact_state& s, unsigned dist, unsigned len) {
    return 1 + distance_cost(dist, len == 2 ? 2 : s.low_bits);
}

// Writes the path that ends at slot `last`: trace the steps back, turning
// each into the step forward from where it starts, then write them in order.
void write_path(compact_state& s, std::uint32_t start, unsigned last) {
    unsigned x = last;
    unsigned next_length = 0, next_distance = 0;
    while (x > 0) {
        const unsigned l = s.length[x], d = s.distance[x];
        s.length[x] = static_cast<std::uint16_t>(next_length);
        s.distance[x] = static_cast<std::uint16_t>(next_distance);
        next_length = l;
        next_distance = d;
        x -= l;
    }
    s.length[0] = static_cast<std::uint16_t>(next_length);
    s.distance[0] = static_cast<std::uint16_t>(next_distance);
    for (x = 0; x < last; x += s.length[x]) {
        if (s.length[x] == 1)
            put_literal(s, *at(s, start + x));
        else
            put_copy(s, s.length[x], s.distance[x]);
    }
}

// Parses one block from s.pos, writes its tokens and moves s.pos past them.
void parse_block(compact_state& s) {
    const std::uint32_t start = s.pos;
    fill(s, start + BLOCK + MAX_MATCH);
    const std::uint32_t data_end = s.end;
    std::uint32_t stop = start + BLOCK;
    // fill() stops short only for want of room, with more than MAX_MATCH
    // bytes ahead: then a shorter block, still of one position at least.
    if (!s.ended && stop + MAX_MATCH > data_end)
        stop = data_end - MAX_MATCH;
    if (stop > data_end)
        stop = data_end;
    std::memset(s.cost, 0xFF, sizeof s.cost);
    s.cost[0] = 0;
    // The copy that reaches farthest: from far_start to the frontier.
    std::uint32_t frontier = start;
    std::uint32_t far_start = start;
    unsigned far_distance = 0;
    std::uint32_t last = 0; // where the block's path ends, once decided
    std::uint32_t i = start;
    found f[MAX_FOUND];
    for (; i < stop; ++i) {
        const unsigned r = i - start;
        const hashes h = hash_at(s, at(s, i));
        if (i + MARGIN < frontier && i > far_start && s.distance[r] == far_distance) {
            enter(s, i, h); // reached through the farthest copy itself
            continue;
        }
        const unsigned c = s.cost[r];
        relax(s, r + 1, c + literal_cost(s, *at(s, i)), 1, 0);
        if (i < frontier && i > far_start) {
            const unsigned l = frontier - i;
            if (l >= 3 || far_distance <= PAIR_REACH)
                relax(s, frontier - start, c + copy_head_cost(s, far_distance, l) + length_cost[l], l,
                      far_distance);
        }
        if (i + MARGIN < frontier || data_end - i < MIN_MATCH) {
            enter(s, i, h);
            continue;
        }
        const unsigned limit = data_end - i < MAX_MATCH ? data_end - i : MAX_MATCH;
        const unsigned n = search(s, i, h, limit, f);
        enter(s, i, h);
        if (n == 0)
            continue;
        // Every length, each from the nearest copy that reaches it.
        unsigned l = MIN_MATCH;
        for (unsigned k = 0; k < n; ++k) {
            const unsigned d = f[k].distance;
            if (l == 2) {
                if (d <= PAIR_REACH)
                    relax(s, r + 2, c + copy_head_cost(s, d, 2) + length_cost[2], 2, d);
                l = 3;
            }
            const unsigned head = c + copy_head_cost(s, d, 3);
            for (; l <= f[k].length; ++l)
                relax(s, r + l, head + length_cost[l], l, d);
        }
        const unsigned len = f[n - 1].length;
        const unsigned dist = f[n - 1].distance;
        std::uint32_t first = i;
        // The longest copy from earlier starts. Not when it is the farthest
        // copy going on: that was found, with its full length, where it began.
        if (len >= 3 && !(dist == far_distance && i < frontier)) {
            const unsigned head = copy_head_cost(s, dist, 3);
            unsigned most = BACK;
            if (most > r)
                most = r;
            if (most > i - dist)
                most = i - dist;
            if (most > MAX_MATCH - len)
                most = MAX_MATCH - len;
            const std::uint8_t* p = at(s, i);
            unsigned k = 1;
            for (; k <= most; ++k) {
                --p;
                if (*p != p[-static_cast<std::ptrdiff_t>(dist)])
                    break;
                relax(s, r + len, s.cost[r - k] + head + length_cost[len + k], len + k, dist);
            }
            first = i - (k - 1);
        }
        if (i + len > frontier) {
            frontier = i + len;
            far_distance = dist;
            far_start = first;
        }
        if (len >= TAKE) {
            last = frontier;
            ++i;
            break;
        }
    }
    // The block ends on the frontier: the copy that reaches it is taken whole.
    if (last == 0)
        last = frontier > i ? frontier : i;
    for (; i < last; ++i)
        enter(s, i, hash_at(s, at(s, i)));
    write_path(s, start, last - start);
    s.pos = last;
}

// Codes one segment: the window holds `history` bytes at its start, and the
// segment is what read_block gives. Writes its tokens, not the end code.
void code_segment(compact_state& s, unsigned history) {
    s.ended = false;
    s.base = 0;
    s.pos = s.end = history;
    // Entries that none of these positions wrote look older than the
    // dictionary. The links need no clearing: see enter().
    std::memset(s.head, 0xFF, sizeof s.head);
    fill(s, s.pos + BLOCK + MAX_MATCH);
    if (s.end == s.pos)
        return;
    // A pair's entry is checked against the bytes, so one that none of them
    // wrote only has to be set: in a segment that the window holds in full
    // those of its own pairs are, else all of them.
    if (s.ended) {
        for (std::uint32_t p = 0; p + 1 < s.end; ++p)
            s.pairs[hash_at(s, at(s, p)).two] = 0xFF;
    } else {
        std::memset(s.pairs, 0xFF, std::size_t{1} << (32 - s.pair_shift));
    }
    for (std::uint32_t p = 0; p < history; ++p)
        enter(s, p, hash_at(s, at(s, p)));
    while (s.pos < s.end)
        parse_block(s);
}

// Moves the last HISTORY bytes of the window (fewer at the start of the
// input) to its start, for the next segment; returns how many.
unsigned keep_history(compact_state& s) {
    const unsigned held = s.end - s.base;
    const unsigned history = held < HISTORY ? held : HISTORY;
    std::memmove(s.window, at(s, s.end - history), history);
    return history;
}

} // namespace

namespace {

// The state in the caller's work area, set up for a run of these settings
// with no bits written yet.
compact_state& start(void* work, const settings& set, context_read_fn read, context_write_fn write,
                     void* context) {
    auto address = reinterpret_cast<std::uintptr_t>(work);
    address = (address + alignof(compact_state) - 1) & ~std::uintptr_t{alignof(compact_state) - 1};
    compact_state& s = *reinterpret_cast<compact_state*>(address);
    s.read = read;
    s.write = write;
    s.context = context;
    s.ascii = set.literal_mode == LITERALS_ASCII;
    s.low_bits = set.low_bits;
    s.dictionary_size = set.dictionary_size;
    s.caller_ended = false;
    s.bits = 0;
    s.count = 0;
    s.filled = 0;
    s.pairs = s.pair;
    s.pair_shift = 32 - PAIR_BITS;
    return s;
}

// Codes one segment from bit 0 (see code_compact_alone) with the state set
// up: the whole bytes go out, the bits of the last partial byte to the caller.
void code_alone(compact_state& s, const std::uint8_t* history_bytes, unsigned history, unsigned* tail,
                unsigned* tail_bits) {
    std::memcpy(s.window, history_bytes, history);
    s.segment_left = IMPLODE_SEGMENT_SIZE;
    code_segment(s, history);
    while (s.count >= 8) {
        s.out[s.filled++] = static_cast<std::uint8_t>(s.bits);
        s.bits >>= 8;
        s.count -= 8;
        write_piece_if_full(s);
    }
    if (s.filled > 0)
        s.write(s.context, s.out, s.filled);
    *tail = static_cast<unsigned>(s.bits);
    *tail_bits = s.count;
}

} // namespace

void detail::code_compact_alone(void* work, const settings& set, const std::uint8_t* history_bytes,
                                unsigned history, context_read_fn read, context_write_fn write, void* context,
                                unsigned* tail, unsigned* tail_bits) {
    code_alone(start(work, set, read, write, context), history_bytes, history, tail, tail_bits);
}

void detail::code_compact_every_pair(void* work, std::uint8_t* pairs, const settings& set,
                                     const std::uint8_t* history_bytes, unsigned history, context_read_fn read,
                                     context_write_fn write, void* context, unsigned* tail, unsigned* tail_bits) {
    compact_state& s = start(work, set, read, write, context);
    s.pairs = pairs;
    s.pair_shift = 16;
    code_alone(s, history_bytes, history, tail, tail_bits);
}

result detail::implode_compact(context_read_fn read, context_write_fn write, void* context, void* work,
                               unsigned literal_mode, unsigned dictionary_size) {
    settings set;
    if (const result r = check(literal_mode, dictionary_size, &set); r != result::ok)
        return r;
    compact_state& s = start(work, set, read, write, context);
    s.out[0] = static_cast<std::uint8_t>(literal_mode);
    s.out[1] = static_cast<std::uint8_t>(set.low_bits);
    s.filled = 2;
    unsigned history = 0;
    do {
        s.segment_left = IMPLODE_SEGMENT_SIZE;
        code_segment(s, history);
        history = keep_history(s);
    } while (!s.caller_ended && s.segment_left == 0);
    finish(s);
    return result::ok;
}

} // namespace implode
