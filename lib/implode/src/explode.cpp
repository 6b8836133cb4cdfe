// explode: the decoder of the implode stream format.
//
// The stream is a sequence of tokens (a literal, a match, or the end code),
// each at most 30 bits long, read LSB first from each byte. The decoder keeps
// up to 64 pending bits in a bit buffer and decodes every prefix code with
// one table lookup on peeked bits (explode_tables.h).
//
// Why it is laid out this way: the output window holds the last 4096 bytes of
// output (the largest distance) directly in front of the bytes being produced,
// so a match copies from `out - distance` without any wrap test, and it starts
// out as 4096 zero bytes, so a distance that reaches before the start of the
// output copies zeros, deterministically. Output accumulates behind the
// history until the window is nearly full; then whole 4096-byte pieces are
// written and the last 4096 bytes are moved to the front.
//
// A token is applied only once all its bits are known to be present, so when
// the input ends early every complete token has been written and nothing of
// an incomplete one has.
#include <cstdint>
#include <cstring>

#include "explode_tables.h"
#include "implode/implode.h"

namespace implode {
namespace {

using detail::ascii_decode;
using detail::distance_decode;
using detail::length_decode;

inline constexpr unsigned IO_PIECE = 4096;    // largest count handed to a callback
inline constexpr unsigned HISTORY = 4096;     // largest distance
inline constexpr unsigned OUTPUT_SPAN = 16384; // output collected before a flush
inline constexpr unsigned COPY_SLACK = 32;    // wide copies may write this far past a match
inline constexpr unsigned MAX_TOKEN_BITS = 30; // flag 1 + length 7 + extra 8 + distance 8 + low 6

// Everything explode keeps, inside the caller's work area.
struct explode_state {
    std::uint8_t input[IO_PIECE];                                       // bytes from the read callback
    std::uint8_t window[HISTORY + OUTPUT_SPAN + detail::MAX_MATCH + COPY_SLACK]; // history, then output
};
static_assert(sizeof(explode_state) + alignof(std::uint64_t) <= EXPLODE_WORK_SIZE);

// One decoded token.
struct token {
    unsigned bits;   // bits the token takes in the stream
    unsigned length; // 0 for a literal, 2..518 for a match, 519 for the end code
    unsigned value;  // the literal byte, or the match distance (1..4096)
};

// Decodes the token at the bottom of `b`. Uses only the bits it reports in
// `bits`; the bits above need not be input at all (they may be zeros past the
// end), since every code found in bits that are input is the true code.
//
// Format notes: a length-2 match always has 2 low distance bits, every longer
// one has `dict_bits` of them (the header's dictionary code).
inline token decode_token(std::uint64_t b, unsigned ascii, unsigned dict_bits) {
    if ((b & 1u) == 0) {
        if (!ascii)
            return {9, 0, static_cast<unsigned>((b >> 1) & 0xFFu)};
        unsigned e = ascii_decode.primary[(b >> 1) & 0xFFu];
        if ((e >> 8) == 0)
            e = ascii_decode.secondary[((e & 0xFFu) << detail::ASCII_SECONDARY_BITS) |
                                       ((b >> (1 + detail::ASCII_PRIMARY_BITS)) & 0x1Fu)];
        return {1 + (e >> 8), 0, e & 0xFFu};
    }
    const detail::length_entry le = length_decode[(b >> 1) & 0x7Fu];
    unsigned used = 1u + le.code_bits;
    const unsigned length = le.base + static_cast<unsigned>((b >> used) & ((1u << le.extra) - 1u));
    used += le.extra;
    if (length == detail::END_OF_STREAM_LENGTH)
        return {used, length, 0};
    const detail::distance_entry de = distance_decode[(b >> used) & 0xFFu];
    used += de.code_bits;
    const unsigned low_bits = length == 2 ? 2u : dict_bits;
    const unsigned low = static_cast<unsigned>((b >> used) & ((1u << low_bits) - 1u));
    used += low_bits;
    return {used, length, ((unsigned{de.high} << low_bits) | low) + 1u};
}

// Copies a match of `length` bytes from `distance` back, with the result of a
// byte-by-byte copy. May write up to COPY_SLACK bytes past the match.
inline std::uint8_t* copy_match(std::uint8_t* out, unsigned distance, unsigned length) {
    const std::uint8_t* src = out - distance;
    std::uint8_t* const end = out + length;
    for (unsigned i = 0; i < length; ++i)
        out[i] = src[i];
    return end;
}

// Hands `count` bytes from `data` to the write callback, in pieces of at most
// IO_PIECE bytes.
void write_out(write_fn write, std::uint8_t* data, unsigned count) {
    unsigned n = count;
    write(reinterpret_cast<char*>(data), &n);
}

} // namespace

result explode(read_fn read, write_fn write, void* work) {
    // Align the state for the wide loads; the work area has room for that.
    auto base = reinterpret_cast<std::uintptr_t>(work);
    base = (base + alignof(std::uint64_t) - 1) & ~std::uintptr_t{alignof(std::uint64_t) - 1};
    explode_state& s = *reinterpret_cast<explode_state*>(base);

    // The first read decides results 3, 1 and 2, in that order.
    unsigned want = IO_PIECE;
    unsigned got = read(reinterpret_cast<char*>(s.input), &want);
    if (got > IO_PIECE)
        got = IO_PIECE; // a callback that claims more than it was asked for
    const bool header_ok = got >= 2 && s.input[1] >= 4 && s.input[1] <= 6 && s.input[0] <= 1;
    if (got < 5) {
        // The complete stream of no data, header and end code, is the only
        // input shorter than 5 bytes that expands.
        const bool empty_stream = got == 4 && header_ok && s.input[2] == 0x01 && s.input[3] == 0xFF;
        if (!empty_stream)
            return result::short_input;
    }
    if (s.input[1] < 4 || s.input[1] > 6)
        return result::bad_dictionary;
    if (s.input[0] > 1)
        return result::bad_literal_mode;
    const unsigned ascii = s.input[0];
    const unsigned dict_bits = s.input[1];

    const std::uint8_t* in = s.input + 2; // next byte not yet in the bit buffer
    const std::uint8_t* in_end = s.input + got;
    bool ended = false;                   // the read callback has returned 0
    std::uint64_t bitbuf = 0;             // pending bits, oldest in bit 0
    unsigned bitcount = 0;                // number of pending bits

    std::memset(s.window, 0, HISTORY);
    std::uint8_t* const window_limit = s.window + HISTORY + OUTPUT_SPAN;
    std::uint8_t* out = s.window + HISTORY;     // next output byte
    std::uint8_t* written = s.window + HISTORY; // first byte not yet written

    result status = result::ok;
    for (;;) {
        // Make room for the largest match.
        if (out >= window_limit) {
            while (static_cast<unsigned>(out - written) >= IO_PIECE) {
                write_out(write, written, IO_PIECE);
                written += IO_PIECE;
            }
            const auto shift = static_cast<std::size_t>(out - HISTORY - s.window);
            std::memmove(s.window, out - HISTORY, HISTORY);
            out -= shift;
            written -= shift;
        }
        // Take in whole bytes while they fit.
        while (bitcount <= 56 && in < in_end) {
            bitbuf |= std::uint64_t{*in++} << bitcount;
            bitcount += 8;
        }
        const token t = decode_token(bitbuf, ascii, dict_bits);
        if (t.bits > bitcount) {
            // The token is not complete in the bits at hand: all input bytes
            // are in the bit buffer, so more input is needed.
            if (ended) {
                status = result::truncated;
                break;
            }
            want = IO_PIECE;
            got = read(reinterpret_cast<char*>(s.input), &want);
            if (got > IO_PIECE)
                got = IO_PIECE;
            ended = got == 0;
            in = s.input;
            in_end = s.input + got;
            continue;
        }
        bitbuf >>= t.bits;
        bitcount -= t.bits;
        if (t.length == 0) {
            *out++ = static_cast<std::uint8_t>(t.value);
        } else if (t.length == detail::END_OF_STREAM_LENGTH) {
            break;
        } else {
            out = copy_match(out, t.value, t.length);
        }
    }
    (void)MAX_TOKEN_BITS;

    // Everything complete goes out: whole pieces, then the rest (maybe 0 bytes).
    while (static_cast<unsigned>(out - written) >= IO_PIECE) {
        write_out(write, written, IO_PIECE);
        written += IO_PIECE;
    }
    write_out(write, written, static_cast<unsigned>(out - written));
    return status;
}

} // namespace implode
