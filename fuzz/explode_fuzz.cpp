// Fuzz target: explode on arbitrary bytes.
//
// Input: one control byte, then the stream (header included, so every
// header value is reached). The control byte picks how the read callback
// splits the stream after its first read and how the work area is aligned.
//
// Checks, for every input:
// - explode terminates, stays inside its work area and keeps the callback
//   contract (counts of at most 4096, no read after the end);
// - its result and output are those of a plain reference decoder written
//   here bit by bit from the format's rules, which applies a token only when
//   all its bits are present and copies zeros from before the output;
// - a second expansion with another split and a garbage-filled work area
//   gives the same result and the same bytes;
// - a rejected header writes nothing.
// Output of any length is compared through its length and hash; only the
// first OUTPUT_KEPT bytes are stored, to point at the first difference.
#include "fuzz_support.h"

#include "implode/implode.h"

// g++ warns about a shift inside the table builders under UBSan (-Wsign-conversion).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
#include "tables.h"
#pragma GCC diagnostic pop

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using implode::result;

inline constexpr std::size_t OUTPUT_KEPT = std::size_t{1} << 16;

// ---- Reference decoder ------------------------------------------------------

// A prefix code looked up by (length, value as read): -1 where no symbol has it.
struct prefix_code {
    unsigned max_bits = 0;
    std::vector<std::vector<int>> symbol_of; // [bits][value]
};

template <std::size_t N>
prefix_code make_prefix_code(const std::array<std::uint16_t, N>& codes,
                             const std::array<std::uint8_t, N>& bits) {
    prefix_code c;
    for (std::size_t s = 0; s < N; ++s)
        c.max_bits = bits[s] > c.max_bits ? bits[s] : c.max_bits;
    c.symbol_of.resize(c.max_bits + 1);
    for (unsigned b = 0; b <= c.max_bits; ++b)
        c.symbol_of[b].assign(std::size_t{1} << b, -1);
    for (std::size_t s = 0; s < N; ++s)
        c.symbol_of[bits[s]][codes[s]] = static_cast<int>(s);
    return c;
}

struct bit_source {
    const std::uint8_t* data;
    std::size_t size;     // bytes
    std::size_t next = 0; // next bit
    // One bit, or -1 past the end.
    FUZZ_UNTRACED int bit() {
        if (next >= size * 8)
            return -1;
        const int b = (data[next / 8] >> (next % 8)) & 1;
        ++next;
        return b;
    }
    // n plain bits, LSB first, or -1 when the input ends inside them.
    FUZZ_UNTRACED long field(unsigned n) {
        long value = 0;
        for (unsigned i = 0; i < n; ++i) {
            const int b = bit();
            if (b < 0)
                return -1;
            value |= long{b} << i;
        }
        return value;
    }
    // One symbol of a prefix code, or -1 when the input ends inside it.
    FUZZ_UNTRACED int symbol(const prefix_code& code) {
        unsigned value = 0;
        for (unsigned n = 1; n <= code.max_bits; ++n) {
            const int b = bit();
            if (b < 0)
                return -1;
            value |= static_cast<unsigned>(b) << (n - 1);
            const int s = code.symbol_of[n][value];
            if (s >= 0)
                return s;
        }
        FUZZ_CHECK(false, "a fixed code is incomplete");
        return -1;
    }
};

struct reference_output {
    result status = result::ok;
    fuzz::sink out;
};

// The output side of the reference: a history of the last 4096 bytes, zeros
// before the output starts.
struct reference_window {
    std::array<std::uint8_t, 4096> history{};
    std::uint64_t produced = 0;
    FUZZ_UNTRACED void emit(fuzz::sink& out, std::uint8_t byte) {
        history[produced % history.size()] = byte;
        ++produced;
        fuzz::sink_bytes(out, &byte, 1);
    }
    FUZZ_UNTRACED void copy(fuzz::sink& out, unsigned distance, unsigned length) {
        for (unsigned i = 0; i < length; ++i)
            emit(out, produced >= distance ? history[(produced - distance) % history.size()] : 0);
    }
};

FUZZ_UNTRACED reference_output reference_explode(const std::uint8_t* data, std::size_t size) {
    namespace d = implode::detail;
    static const prefix_code lengths = make_prefix_code(d::length_code, d::length_code_bits);
    static const prefix_code distances = make_prefix_code(d::distance_code, d::distance_code_bits);
    static const prefix_code literals = make_prefix_code(d::ascii_code, d::ascii_code_bits);

    reference_output r;
    r.out.keep = OUTPUT_KEPT;
    // The first read is as large as explode asks, the most a read may give.
    const std::size_t first = size < fuzz::IO_LIMIT ? size : fuzz::IO_LIMIT;
    const bool header_ok = size >= 2 && data[0] <= 1 && data[1] >= 4 && data[1] <= 6;
    if (first < 5 && !(first == 4 && header_ok && data[2] == 0x01 && data[3] == 0xFF)) {
        r.status = result::short_input;
        return r;
    }
    if (data[1] < 4 || data[1] > 6) {
        r.status = result::bad_dictionary;
        return r;
    }
    if (data[0] > 1) {
        r.status = result::bad_literal_mode;
        return r;
    }
    const bool ascii = data[0] == 1;
    const unsigned dictionary_bits = data[1];

    reference_window window;
    bit_source in{data + 2, size - 2};
    for (;;) {
        // Read the whole token before applying any of it.
        const int flag = in.bit();
        if (flag < 0)
            break;
        if (flag == 0) {
            const long byte = ascii ? in.symbol(literals) : in.field(8);
            if (byte < 0)
                break;
            window.emit(r.out, static_cast<std::uint8_t>(byte));
            continue;
        }
        const int symbol = in.symbol(lengths);
        if (symbol < 0)
            break;
        const auto s = static_cast<std::size_t>(symbol);
        const long extra = in.field(d::length_extra_bits[s]);
        if (extra < 0)
            break;
        const unsigned length = d::length_base[s] + static_cast<unsigned>(extra);
        if (length == d::END_OF_STREAM_LENGTH)
            return r;
        const int high = in.symbol(distances);
        if (high < 0)
            break;
        const unsigned low_bits = length == 2 ? 2 : dictionary_bits;
        const long low = in.field(low_bits);
        if (low < 0)
            break;
        const unsigned distance = ((static_cast<unsigned>(high) << low_bits) | static_cast<unsigned>(low)) + 1;
        window.copy(r.out, distance, length);
    }
    r.status = result::truncated;
    return r;
}

// ---- The library under test -------------------------------------------------

struct library_output {
    result status;
    fuzz::sink out;
};

library_output run_explode(const std::uint8_t* stream, std::size_t size, const fuzz::split& split,
                           std::size_t misalign, std::uint64_t garbage_seed) {
    const std::size_t area = implode::EXPLODE_WORK_SIZE + misalign;
    // Exactly the work area, so a step past its end is a heap overflow.
    std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[area]);
    fuzz::fill_work(work.get(), area, garbage_seed);
    fuzz::start_source(stream, size, split);
    fuzz::start_sink(OUTPUT_KEPT);
    const result status = implode::explode(fuzz::read_callback, fuzz::write_callback,
                                           work.get() + misalign);
    return {status, std::move(fuzz::current_sink)};
}

std::size_t first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

void expect_same(const char* what, const library_output& got, const fuzz::sink& want_out,
                 result want_status) {
    FUZZ_CHECK(got.status == want_status, "%s: result %d, expected %d", what,
               static_cast<int>(got.status), static_cast<int>(want_status));
    FUZZ_CHECK(got.out.total == want_out.total && got.out.hash == want_out.hash,
               "%s: %llu bytes out, expected %llu; first difference at byte %zu", what,
               static_cast<unsigned long long>(got.out.total),
               static_cast<unsigned long long>(want_out.total),
               first_difference(got.out.kept, want_out.kept));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t stream_size = size - 1;

    const fuzz::split chosen = fuzz::split_from_byte(control);
    const library_output first = run_explode(stream, stream_size, chosen, control >> 5, 0);
    const auto code = static_cast<int>(first.status);
    FUZZ_CHECK(code >= 0 && code <= 4, "result %d", code);
    if (first.status == result::short_input || first.status == result::bad_dictionary ||
        first.status == result::bad_literal_mode)
        FUZZ_CHECK(first.out.total == 0, "%llu bytes written before result %d",
                   static_cast<unsigned long long>(first.out.total), code);

    const reference_output expected = reference_explode(stream, stream_size);
    expect_same("against the reference decoder", first, expected.out, expected.status);

    // Another split (whole reads, or 1..7-byte pieces after whole ones) and
    // a work area full of old bytes must not change anything.
    fuzz::split other;
    if (chosen.whole) {
        other.whole = false;
        other.max_piece = 7;
        other.seed = stream_size;
    }
    const library_output second =
        run_explode(stream, stream_size, other, (control + 3u) & 7u, 0x5eed + stream_size);
    expect_same("second expansion", second, first.out, first.status);
    return 0;
}
