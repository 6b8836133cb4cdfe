// The compressor: reads the input through the read callback in blocks of 4096
// bytes, finds copies in the last dictionary_size bytes, and writes one
// implode stream through the write callback in pieces of 2048 bytes.
#include "implode/implode.h"

#include "bit_writer.h"
#include "implode_costs.h"
#include "tables.h"

#include <cstdint>
#include <cstring>

namespace implode {
namespace {

using namespace detail;

constexpr unsigned BLOCK = 4096;          // bytes asked for per input block
constexpr unsigned PIECE = 2048;          // bytes per output write
constexpr unsigned HISTORY = 4096;        // largest dictionary
constexpr unsigned LOOKAHEAD = MAX_MATCH; // bytes a copy can reach ahead
constexpr unsigned CHUNK = 16384;         // positions parsed at a time
constexpr unsigned BUF_SIZE = HISTORY + CHUNK + LOOKAHEAD + BLOCK;
constexpr unsigned SLOTS = 8192;          // cyclic per-position tables (> HISTORY)
constexpr unsigned HASH_BITS = 13;
constexpr unsigned HASH_SIZE = 1u << HASH_BITS;
// Positions are stream offsets plus ORIGIN, so that 0 is never within reach.
constexpr std::uint32_t ORIGIN = 0x10000;
constexpr std::uint32_t REBASE_AT = 0xC0000000u;

struct state {
    read_fn read;
    write_fn write;
    unsigned low_bits; // k: 4, 5 or 6
    unsigned window;   // 1024, 2048 or 4096
    bool ascii;
    bool eof;
    std::uint32_t base; // position of buf[0]
    std::uint32_t end;  // position just past the last byte read
    std::uint32_t pos;  // next position to code
    bit_writer bw;
    std::uint32_t head[HASH_SIZE];
    std::uint32_t prev[SLOTS];
    std::uint8_t out[PIECE + 64];
    std::uint8_t buf[BUF_SIZE + 8];
};

// ---- Input -----------------------------------------------------------------

// Reads one block of up to 4096 bytes to the end of the buffer; asks again for
// the rest after a short count, and stops for good after a count of 0.
void read_block(state& s) {
    std::uint8_t* dst = s.buf + (s.end - s.base);
    unsigned got = 0;
    while (got < BLOCK) {
        unsigned want = BLOCK - got;
        const unsigned n = s.read(reinterpret_cast<char*>(dst + got), &want);
        if (n == 0) {
            s.eof = true;
            break;
        }
        got += n < BLOCK - got ? n : BLOCK - got;
    }
    s.end += got;
}

// Makes every position number smaller, keeping all distances, long before the
// 32-bit numbers could wrap.
void rebase(state& s) {
    const std::uint32_t shift = s.base - ORIGIN;
    for (auto& v : s.head)
        v = v > shift ? v - shift : 0;
    for (auto& v : s.prev)
        v = v > shift ? v - shift : 0;
    s.base -= shift;
    s.end -= shift;
    s.pos -= shift;
}

// Makes the input up to `upto` (or to its end) present in the buffer, keeping
// the last HISTORY bytes before pos.
void fill(state& s, std::uint32_t upto) {
    while (!s.eof && s.end < upto) {
        if (s.end - s.base + BLOCK > BUF_SIZE) {
            const std::uint32_t keep_from = s.pos - HISTORY > s.base ? s.pos - HISTORY : s.base;
            std::memmove(s.buf, s.buf + (keep_from - s.base), s.end - keep_from);
            s.base = keep_from;
            if (s.base >= REBASE_AT)
                rebase(s);
        }
        read_block(s);
    }
}

// ---- Output ----------------------------------------------------------------

void write_piece_if_full(state& s) {
    if (s.bw.out - s.out >= static_cast<std::ptrdiff_t>(PIECE)) {
        unsigned n = PIECE;
        s.write(reinterpret_cast<char*>(s.out), &n);
        const auto rest = static_cast<std::size_t>(s.bw.out - s.out) - PIECE;
        std::memmove(s.out, s.out + PIECE, rest);
        s.bw.out = s.out + rest;
    }
}

void put_literal(state& s, std::uint8_t byte) {
    if (s.ascii)
        s.bw.put(static_cast<std::uint32_t>(ascii_code[byte]) << 1, ascii_code_bits[byte] + 1u);
    else
        s.bw.put(static_cast<std::uint32_t>(byte) << 1, 9);
    write_piece_if_full(s);
}

void put_match(state& s, unsigned length, unsigned distance) {
    const unsigned low_bits = length == 2 ? 2 : s.low_bits;
    const unsigned d = distance - 1;
    const unsigned code = d >> low_bits;
    const unsigned lbits = length_cost[length];
    s.bw.put(1u | (static_cast<std::uint32_t>(length_field[length]) << 1), 1 + lbits);
    s.bw.put(distance_code[code] | ((d & ((1u << low_bits) - 1)) << distance_code_bits[code]),
             distance_code_bits[code] + low_bits);
    write_piece_if_full(s);
}

void finish(state& s) {
    s.bw.put(0xFF01u, 16); // flag, length symbol 15, extra bits 255: length 519
    s.bw.pad();
    write_piece_if_full(s);
    unsigned n = static_cast<unsigned>(s.bw.out - s.out);
    if (n > 0)
        s.write(reinterpret_cast<char*>(s.out), &n);
}

// ---- Matching --------------------------------------------------------------

inline const std::uint8_t* at(const state& s, std::uint32_t p) { return s.buf + (p - s.base); }

inline std::uint32_t hash3(const std::uint8_t* p) {
    const std::uint32_t v = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16);
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

inline void insert(state& s, std::uint32_t p) {
    const std::uint32_t h = hash3(at(s, p));
    s.prev[p & (SLOTS - 1)] = s.head[h];
    s.head[h] = p;
}

void compress_greedy(state& s) {
    for (;;) {
        fill(s, s.pos + CHUNK + LOOKAHEAD);
        const std::uint32_t stop = s.eof ? s.end : s.pos + CHUNK;
        if (s.pos >= stop)
            break;
        while (s.pos < stop) {
            const std::uint32_t p = s.pos;
            const unsigned avail = s.end - p;
            const std::uint8_t* cur = at(s, p);
            if (avail < 3) {
                put_literal(s, *cur);
                s.pos = p + 1;
                continue;
            }
            const unsigned limit = avail < MAX_MATCH ? avail : MAX_MATCH;
            unsigned best_len = 2, best_dist = 0;
            std::uint32_t cand = s.head[hash3(cur)];
            for (unsigned depth = 0; depth < 64; ++depth) {
                const std::uint32_t delta = p - cand;
                if (delta > s.window || delta == 0)
                    break;
                const std::uint8_t* m = at(s, cand);
                if (m[best_len] == cur[best_len]) {
                    unsigned len = 0;
                    while (len < limit && m[len] == cur[len])
                        ++len;
                    if (len > best_len) {
                        best_len = len;
                        best_dist = delta;
                        if (len == limit)
                            break;
                    }
                }
                cand = s.prev[cand & (SLOTS - 1)];
            }
            insert(s, p);
            if (best_dist == 0) {
                put_literal(s, *cur);
                s.pos = p + 1;
                continue;
            }
            put_match(s, best_len, best_dist);
            for (std::uint32_t q = p + 1; q < p + best_len; ++q)
                if (s.end - q >= 3)
                    insert(s, q);
            s.pos = p + best_len;
        }
    }
}

} // namespace

result implode(read_fn read, write_fn write, void* work, unsigned literal_mode,
               unsigned dictionary_size) {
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
    s.low_bits = low_bits;
    s.window = dictionary_size;
    s.ascii = literal_mode == LITERALS_ASCII;
    s.eof = false;
    s.base = s.end = s.pos = ORIGIN;
    std::memset(s.head, 0, sizeof s.head);
    s.out[0] = static_cast<std::uint8_t>(literal_mode);
    s.out[1] = static_cast<std::uint8_t>(low_bits);
    s.bw = bit_writer{0, 0, s.out + 2};

    compress_greedy(s);
    finish(s);
    return result::ok;
}

} // namespace implode
