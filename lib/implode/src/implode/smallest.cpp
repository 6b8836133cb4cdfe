// The smallest coder: for each segment of the input, the shortest tokens
// that the format can express, found by an exact shortest-path search.
//
// Every code of the format is fixed, so a token's cost in bits depends only
// on its kind, its length and the class of its distance, and the shortest
// stream is a shortest path over the positions of a segment: from position
// i a literal leads to i + 1, a copy of length l to i + l. Distance costs
// never fall as the distance grows, so for each length the nearest distance
// that copies that many bytes is a cheapest one, and the search needs, for
// every position and every length, only that nearest distance. A binary tree
// of the positions in the window yields it (find_copies); the costs are
// relaxed forward, position by position (code_segment), and the path is read
// back from the segment's end and written.
//
// Why segments. The input is coded in segments of IMPLODE_SEGMENT_SIZE
// bytes, the same as the other coders': a segment's copies may reach into
// the MAX_DISTANCE bytes before it, but no token crosses its end, and its
// tokens depend on its bytes and that history alone. So the serial form and
// the pipeline (which codes each segment on its own, from bit 0, and joins
// the bits) write the same stream, whatever the thread count, and every
// segment's tokens are the shortest such tokens: the stream's bits are the
// header, the segments' bits and the end code, so the shortest segments make
// the shortest stream that breaks its tokens at every segment boundary. An
// input of one segment or less gets the shortest stream of all.
//
// Memory is the segment, its history and its path (a word per position),
// the tree and a window of costs: IMPLODE_SMALLEST_WORK_SIZE, whatever the
// size of the input.
#include "implode/smallest.h"

#include "common/load.h"
#include "common/sizes.h"
#include "common/tables.h"
#include "implode/costs.h"
#include "implode/internal.h"
#include "implode/stream_writer.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

namespace implode {
namespace {

using namespace detail;

// The tree's per-position links are cyclic: more slots than the window, so a
// slot is reused only after its position has left every copy's reach.
constexpr std::uint32_t TREE_SLOTS = 8192;
static_assert(TREE_SLOTS > MAX_DISTANCE && (TREE_SLOTS & (TREE_SLOTS - 1)) == 0);
// Tree nodes are data offsets plus BIAS, so that node 0, "none", is farther
// back than any window and fails the one test of reach that every node gets.
constexpr std::uint32_t BIAS = TREE_SLOTS;

// Positions between two slides of the window of costs, which holds the
// positions from the one being relaxed to the farthest a copy lands.
constexpr unsigned STRIDE = 4096;
constexpr unsigned COST_SPAN = STRIDE + MAX_MATCH + 1;
constexpr std::int32_t UNREACHED = INT32_MAX;

// A path step word: the length of the last token to a position (1 for a
// literal) in its low bits, the copy's distance above them.
constexpr unsigned LENGTH_BITS = 10;
constexpr std::uint32_t LENGTH_MASK = (1u << LENGTH_BITS) - 1;
static_assert(MAX_MATCH <= LENGTH_MASK && MAX_DISTANCE < (1u << (32 - LENGTH_BITS)));

// The segment with its history, and zero bytes behind it that the word
// compares may read (what they see there decides nothing).
constexpr std::size_t DATA_BYTES = MAX_DISTANCE + IMPLODE_SEGMENT_SIZE + 16;

struct copy_found {
    std::uint32_t length;
    std::uint32_t distance;
};

struct smallest_coder {
    stream_writer out;
    context_read_fn read;
    void* context;                         // handed to the read callback
    bool ended;                            // the read callback has returned 0
    unsigned window;                       // the dictionary size: the farthest reach
    unsigned low_bits;                     // k: low distance bits after a copy of 3 or more
    std::int32_t literal_bits[256];        // a literal's bits, flag included
    std::int32_t length_bits[MAX_MATCH + 1]; // a copy's flag and length part
    copy_found found[MAX_MATCH];           // one position's copies, by growing length
    copy_found carried;                    // the last position's longest copy, one byte shorter
    std::uint32_t roots[65536];            // per first two bytes: the newest node
    std::uint32_t children[2 * TREE_SLOTS]; // per node: smaller, larger subtree
    std::int32_t cost[COST_SPAN];          // fewest bits to each position, from the segment's start
    std::uint32_t step[IMPLODE_SEGMENT_SIZE + 1]; // per position: the last token of that path
    std::uint8_t data[DATA_BYTES];
};

template <typename T>
T& placed(void* work) {
    auto address = reinterpret_cast<std::uintptr_t>(work);
    address = (address + alignof(T) - 1) & ~static_cast<std::uintptr_t>(alignof(T) - 1);
    return *reinterpret_cast<T*>(address);
}
static_assert(sizeof(smallest_coder) + alignof(smallest_coder) <= IMPLODE_SMALLEST_WORK_SIZE);

// How many bytes a and b share from `len` on, at most `limit`; 8 at a time.
[[gnu::always_inline]] inline unsigned agree(const std::uint8_t* a, const std::uint8_t* b, unsigned len,
                                             unsigned limit) {
    while (len < limit) {
        const std::uint64_t x = load64(a + len) ^ load64(b + len);
        if (x != 0) {
            len += static_cast<unsigned>(std::countr_zero(x)) / 8;
            return len < limit ? len : limit;
        }
        len += 8;
    }
    return limit;
}

// Enters data offset p in the tree and lists its copies in s.found: for every
// length up to `limit`, the nearest earlier position that shares that many
// bytes with it, as pairs of strictly growing length (a length between two
// pairs takes the later one's distance). Returns their number.
//
// The tree of each first two bytes holds the positions of the window sorted by
// the bytes that follow them and kept as a heap by age, the newest at the
// root. The positions that share l bytes with p are a run of that order
// around p's place, and the newest of a run lies on the path from the root
// to that place: so the walk down, which relinks every node it meets below p
// and makes p the root, meets every length's nearest position. A node that
// agrees with p to the limit is replaced by p: p is nearer, and no later
// position looks further (the limit only shrinks, near the end of a segment).
//
// Long repeats would make each position compare hundreds of bytes with the
// same source as the last one did: the last position's longest copy goes on
// here one byte shorter, so that source's compare starts there.
unsigned find_copies(smallest_coder& s, std::uint32_t p, unsigned limit) {
    const std::uint8_t* cur = s.data + p;
    const std::uint32_t node = p + BIAS;
    std::uint32_t* root = &s.roots[cur[0] | static_cast<unsigned>(cur[1]) << 8];
    std::uint32_t candidate = *root;
    *root = node;
    std::uint32_t* smaller = &s.children[2 * (node & (TREE_SLOTS - 1))];
    std::uint32_t* larger = smaller + 1;
    // Every node of the tree shares the first two bytes.
    unsigned smaller_len = 2, larger_len = 2, best = 1, found = 0;
    for (;;) {
        const std::uint32_t distance = node - candidate;
        if (distance > s.window) { // out of reach, or none: so is all below it
            *smaller = *larger = 0;
            break;
        }
        std::uint32_t* pair = &s.children[2 * (candidate & (TREE_SLOTS - 1))];
        const std::uint8_t* m = s.data + (candidate - BIAS);
        unsigned known = smaller_len < larger_len ? smaller_len : larger_len;
        if (distance == s.carried.distance && s.carried.length > known)
            known = s.carried.length;
        const unsigned len = agree(m, cur, known, limit);
        if (len > best) {
            best = len;
            s.found[found++] = {len, distance};
            if (len == limit) {
                *smaller = pair[0];
                *larger = pair[1];
                break;
            }
        }
        if (m[len] < cur[len]) {
            *smaller = candidate;
            smaller = pair + 1;
            candidate = *smaller;
            smaller_len = len;
        } else {
            *larger = candidate;
            larger = pair;
            candidate = *larger;
            larger_len = len;
        }
    }
    s.carried = found == 0 ? copy_found{0, 0} : copy_found{s.found[found - 1].length - 1, s.found[found - 1].distance};
    return found;
}

// Relaxes the copies of lengths from..to with one distance: each replaces the
// path to where it lands when it costs fewer bits. `bits` is the cost to the
// position it leaves plus the distance part. Written without branches, so
// that it runs several lengths at a time.
[[gnu::always_inline]] inline void relax_copies(const smallest_coder& s, std::int32_t* __restrict cost,
                                                std::uint32_t* __restrict step, unsigned from, unsigned to,
                                                std::int32_t bits, std::uint32_t distance) {
    const std::uint32_t word = distance << LENGTH_BITS;
    for (unsigned l = from; l <= to; ++l) {
        const std::int32_t v = bits + s.length_bits[l];
        const bool better = v < cost[l];
        cost[l] = better ? v : cost[l];
        step[l] = better ? word | l : step[l];
    }
}

// Reads the next segment, up to IMPLODE_SEGMENT_SIZE bytes, to data + history:
// IO_BLOCK bytes asked at the start of each block, the rest of a block after
// a short count, nothing after a count of 0. Returns its size.
std::size_t read_segment(smallest_coder& s, unsigned history) {
    std::uint8_t* in = s.data + history;
    std::size_t got = 0;
    while (!s.ended && got < IMPLODE_SEGMENT_SIZE) {
        const std::size_t asked = IO_BLOCK - got % IO_BLOCK;
        const std::size_t n = s.read(s.context, in + got, asked);
        if (n == 0)
            s.ended = true;
        got += n < asked ? n : asked;
    }
    std::memset(in + got, 0, 16);
    return got;
}

// Writes the shortest tokens for the n bytes at data + history, whose copies
// may reach into the `history` bytes before them.
void code_segment(smallest_coder& s, unsigned history, std::size_t n) {
    if (n == 0)
        return;
    const auto end = static_cast<std::uint32_t>(history + n);
    std::memset(s.roots, 0, sizeof s.roots);
    s.carried = {0, 0};
    // The history is entered as the segment's own positions are, comparing as
    // far as they will.
    for (std::uint32_t p = 0; p < history; ++p)
        (void)find_copies(s, p, end - p < MAX_MATCH ? end - p : MAX_MATCH);

    // Costs are kept for positions base .. base + COST_SPAN - 1 of the segment.
    std::size_t base = 0;
    s.cost[0] = 0;
    for (unsigned j = 1; j < COST_SPAN; ++j)
        s.cost[j] = UNREACHED;
    s.step[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i - base == STRIDE) {
            std::memmove(s.cost, s.cost + STRIDE, (MAX_MATCH + 1) * sizeof s.cost[0]);
            for (unsigned j = MAX_MATCH + 1; j < COST_SPAN; ++j)
                s.cost[j] = UNREACHED;
            base = i;
        }
        std::int32_t* cost = s.cost + (i - base);
        std::uint32_t* step = s.step + i;
        const std::uint32_t p = history + static_cast<std::uint32_t>(i);
        // Every position is reached by then: at the latest by a literal.
        const std::int32_t c = cost[0];
        const std::int32_t literal = c + s.literal_bits[s.data[p]];
        if (literal < cost[1]) {
            cost[1] = literal;
            step[1] = 1;
        }
        const unsigned limit = end - p < MAX_MATCH ? end - p : MAX_MATCH;
        if (limit < MIN_MATCH)
            continue;
        const unsigned found = find_copies(s, p, limit);
        // Passed: the path to the next position costs no more than the path
        // here. Then a copy of 4 bytes or more from here costs no less than the
        // same copy one byte later (its length part is no longer, its distance
        // the same or nearer), which lands on the same place: only copies of 2
        // and 3 bytes count.
        const unsigned most = cost[1] <= c ? 3 : limit;
        unsigned from = MIN_MATCH;
        for (unsigned f = 0; f < found && from <= most; ++f) {
            const copy_found copy = s.found[f];
            if (from == MIN_MATCH) {
                // Two bytes: their own distance code, two low bits, 256 back at most.
                if (copy.distance <= 256) {
                    const std::int32_t pair =
                        c + s.length_bits[2] + static_cast<std::int32_t>(distance_cost(copy.distance, 2));
                    if (pair < cost[2]) {
                        cost[2] = pair;
                        step[2] = copy.distance << LENGTH_BITS | 2;
                    }
                }
                from = 3;
            }
            const unsigned to = copy.length < most ? copy.length : most;
            relax_copies(s, cost, step, from, to,
                         c + static_cast<std::int32_t>(distance_cost(copy.distance, s.low_bits)), copy.distance);
            from = copy.length + 1;
        }
    }

    // The path, read back from the end: each position on it takes the token
    // that leaves it, in the step words that the walk back has just read.
    std::size_t t = n;
    std::uint32_t token = s.step[n];
    while (t > 0) {
        const std::size_t from = t - (token & LENGTH_MASK);
        const std::uint32_t before = s.step[from];
        s.step[from] = token;
        t = from;
        token = before;
    }
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t w = s.step[i];
        const unsigned length = w & LENGTH_MASK;
        if (length == 1)
            sw_literal(s.out, s.data[history + i]);
        else
            sw_match(s.out, length, w >> LENGTH_BITS);
        i += length;
    }
}

// Sets a run up: the callbacks and the cost tables of its settings. Not
// inlined: both entries call it, and a copy in each would only add bytes.
// (Not cold either: gcc would then build the coder behind it for size.)
[[gnu::noinline]] void start(smallest_coder& s, const settings& set, context_read_fn read, void* context) {
    s.read = read;
    s.context = context;
    s.ended = false;
    s.window = set.dictionary_size;
    s.low_bits = set.low_bits;
    for (unsigned b = 0; b < 256; ++b)
        s.literal_bits[b] =
            1 + (set.literal_mode == LITERALS_ASCII ? ascii_code_bits[b] : static_cast<int>(BINARY_LITERAL_BITS));
    for (unsigned l = 0; l <= MAX_MATCH; ++l)
        s.length_bits[l] = l < MIN_MATCH ? 0 : 1 + length_cost[l];
}

} // namespace

void detail::code_smallest_alone(void* work, const settings& set, const std::uint8_t* history_bytes,
                                 unsigned history, context_read_fn read, context_write_fn write, void* context,
                                 unsigned* tail, unsigned* tail_bits) {
    smallest_coder& s = placed<smallest_coder>(work);
    start(s, set, read, context);
    std::memcpy(s.data, history_bytes, history);
    sw_start_bare(s.out, write, context, set.literal_mode, set.low_bits);
    code_segment(s, history, read_segment(s, history));
    sw_end_bare(s.out, tail, tail_bits);
}

result detail::implode_smallest(context_read_fn read, context_write_fn write, void* context, void* work,
                                unsigned literal_mode, unsigned dictionary_size) {
    settings set;
    if (const result r = check(literal_mode, dictionary_size, &set); r != result::ok)
        return r;
    smallest_coder& s = placed<smallest_coder>(work);
    start(s, set, read, context);
    sw_start(s.out, write, context, literal_mode, set.low_bits);
    unsigned history = 0;
    for (;;) {
        const std::size_t n = read_segment(s, history);
        code_segment(s, history, n);
        if (n < IMPLODE_SEGMENT_SIZE)
            break;
        // The next segment's history: the last MAX_DISTANCE bytes of this one.
        std::memmove(s.data, s.data + history + n - MAX_DISTANCE, MAX_DISTANCE);
        history = MAX_DISTANCE;
    }
    sw_finish(s.out);
    return result::ok;
}

} // namespace implode
