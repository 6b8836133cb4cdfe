// Fuzz target: explode on arbitrary bytes, by both decoders.
//
// Input: one control byte, then the stream (header included, so every
// header value is reached). The control byte picks how the read callback
// splits the stream after its first read and how the work area is aligned.
//
// Checks, for every input:
// - explode terminates, stays inside its work area and keeps the callback
//   contract (counts of at most 4096, no read after the end);
// - its result and output are those of a plain reference decoder written
//   bit by bit from the format's rules (tests/support/reference_explode.h);
// - what explode_with_context reports: every byte it wrote, and at the end
//   code the stream's length by the reference's count (on truncation,
//   every byte given); unpacking relies on that length;
// - a second expansion, through the classic entry point, with another split
//   (the first read cut short too) and a garbage-filled work area gives the
//   same result and the same bytes;
// - the compact decoder, once with the first split and once with the other,
//   gives the same result, bytes, writes and totals as the default one;
// - a rejected header writes nothing.
// Output of any length is compared through its length and hash; only the
// first OUTPUT_KEPT bytes are stored, to point at the first difference.
#include "difference.h"
#include "fuzz_support.h"
#include "reference_explode.h"

#include "implode/implode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using implode::result;

inline constexpr std::size_t OUTPUT_KEPT = std::size_t{1} << 16;

// ---- The library under test -------------------------------------------------

struct library_output {
    result status;
    test::sink out;
    implode::explode_totals totals; // with_context only
};

// The context-carrying entry point over the same callbacks.
std::size_t context_read(void*, void* buffer, std::size_t count) {
    auto n = static_cast<unsigned>(count);
    return test::read_callback(static_cast<char*>(buffer), &n);
}
void context_write(void*, const void* buffer, std::size_t count) {
    auto n = static_cast<unsigned>(count);
    test::write_callback(const_cast<char*>(static_cast<const char*>(buffer)), &n);
}

// How an expansion is run: through explode_with_context, which also reports
// its totals; through the classic explode; or through the compact decoder.
enum class entry { with_context, classic, compact };

library_output run_explode(const std::uint8_t* stream, std::size_t size, const test::split& split,
                           std::size_t misalign, std::uint64_t garbage_seed, entry how) {
    const test::work_area work(how == entry::compact ? implode::EXPLODE_COMPACT_WORK_SIZE
                                                     : implode::EXPLODE_WORK_SIZE,
                               misalign, garbage_seed);
    test::start_source(stream, size, split);
    test::start_sink(OUTPUT_KEPT, true);
    implode::explode_totals totals;
    const result status =
        how == entry::with_context
            ? implode::explode_with_context(context_read, context_write, nullptr, work.start, &totals)
        : how == entry::compact
            ? implode::explode_compact_with_context(context_read, context_write, nullptr, work.start, &totals)
            : implode::explode(test::read_callback, test::write_callback, work.start);
    return {status, std::move(test::current_sink), totals};
}

void expect_same(const char* what, const library_output& got, const test::sink& want_out,
                 result want_status) {
    FUZZ_CHECK(got.status == want_status, "%s: result %d, expected %d", what,
               static_cast<int>(got.status), static_cast<int>(want_status));
    FUZZ_CHECK(got.out.total == want_out.total && got.out.hash == want_out.hash,
               "%s: %llu bytes out, expected %llu; first difference at byte %zu", what,
               static_cast<unsigned long long>(got.out.total),
               static_cast<unsigned long long>(want_out.total),
               test::mismatch_at(got.out.kept, want_out.kept));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t stream_size = size - 1;

    const test::split chosen = test::split_from_byte(control);
    const library_output first = run_explode(stream, stream_size, chosen, control >> 5, 0, entry::with_context);
    const auto code = static_cast<int>(first.status);
    FUZZ_CHECK(code >= 0 && code <= 4, "result %d", code);
    if (first.status == result::short_input || first.status == result::bad_dictionary ||
        first.status == result::bad_literal_mode)
        FUZZ_CHECK(first.out.total == 0, "%llu bytes written before result %d",
                   static_cast<unsigned long long>(first.out.total), code);

    const test::reference_output expected = test::reference_explode(stream, stream_size, OUTPUT_KEPT);
    expect_same("against the reference decoder", first, expected.out, expected.status);
    FUZZ_CHECK(first.totals.output_size == first.out.total, "output_size %llu, %llu bytes written",
               static_cast<unsigned long long>(first.totals.output_size),
               static_cast<unsigned long long>(first.out.total));
    if (first.status == result::ok)
        FUZZ_CHECK(first.totals.input_used == expected.stream_length, "input_used %llu, stream of %zu bytes",
                   static_cast<unsigned long long>(first.totals.input_used), expected.stream_length);
    if (first.status == result::truncated)
        FUZZ_CHECK(first.totals.input_used == stream_size, "input_used %llu of %zu bytes after truncated",
                   static_cast<unsigned long long>(first.totals.input_used), stream_size);

    // Another split (whole reads, or 1..7-byte pieces after a first read of
    // 1 to 6 bytes) and a work area full of old bytes must not change
    // anything: not even the header results wait on how the reads fall.
    test::split other;
    if (chosen.max_piece == 0) {
        other.first_max = 1 + control % 6;
        other.max_piece = 7;
        other.seed = stream_size;
    }
    const library_output second =
        run_explode(stream, stream_size, other, (control + 3u) & 7u, 0x5eed + stream_size, entry::classic);
    expect_same("second expansion", second, first.out, first.status);

    // The compact decoder behaves as the default one, to the counts. Only
    // the bytes read before a header result depend on how the reads fall.
    const bool header_result = first.status == result::short_input || first.status == result::bad_dictionary ||
                               first.status == result::bad_literal_mode;
    for (const test::split* split : {&chosen, static_cast<const test::split*>(&other)}) {
        const library_output compact =
            run_explode(stream, stream_size, *split, (control + 5u) & 7u, 0xc0 + stream_size, entry::compact);
        expect_same("compact decoder", compact, first.out, first.status);
        FUZZ_CHECK(compact.out.counts == first.out.counts, "compact decoder: %zu writes, default decoder %zu",
                   compact.out.counts.size(), first.out.counts.size());
        const implode::explode_totals want =
            split == &other && header_result
                ? run_explode(stream, stream_size, other, 0, 0, entry::with_context).totals
                : first.totals;
        FUZZ_CHECK(compact.totals.input_used == want.input_used && compact.totals.output_size == want.output_size,
                   "compact decoder's totals %llu in, %llu out; default decoder %llu, %llu",
                   static_cast<unsigned long long>(compact.totals.input_used),
                   static_cast<unsigned long long>(compact.totals.output_size),
                   static_cast<unsigned long long>(want.input_used),
                   static_cast<unsigned long long>(want.output_size));
    }
    return 0;
}
