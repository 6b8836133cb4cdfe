// Fuzz target: implode, then explode, gives back the input, for each coder
// (the default, the compact and the smallest one) and each decoder.
//
// Input: one control byte, then the data.
//   bit 0     literal mode (0 binary, 1 ASCII)
//   bits 1-2  dictionary size: 0 → 1024, 1 → 2048, 2 → 4096, 3 → 1024
//   bit 3     grow the data to 16384..49024 bytes (first data byte × 128 more)
//             by repeating the rest with a slow drift, to reach the
//             compressor's block, chunk and buffer boundaries from a small seed
//   bits 4-7  how the second implode and the explode split their reads
//
// Checks, for each coder: implode accepts every mode and size; its stream
// starts with the header of that mode and size and is never larger than all
// literals plus the end code; a second implode with short reads and a work
// area full of old bytes writes exactly the same stream; explode of that
// stream by either decoder, read in short pieces, gives back the data and
// result 0. All keep the callback contract (checked in fuzz_support.h). The
// smallest coder, with short reads and a work area holding the last run's
// state, writes a stream of exactly the size that the exact search of the
// test support finds (the data is less than a segment), which both decoders
// restore.
#include "fuzz_support.h"
#include "optimal_size.h"

#include "implode/implode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using implode::result;

struct coded {
    result status;
    std::vector<std::uint8_t> bytes;
    std::uint64_t total;
};

// With `garbage`, the work area is filled with old bytes and starts off an
// 8-byte boundary; it always ends where its allocation ends.
coded run_implode(bool compact, const std::vector<std::uint8_t>& data, const test::split& split, bool garbage,
                  unsigned literal_mode, unsigned dictionary_size) {
    const std::size_t misalign = garbage ? 1 + data.size() % 7 : 0;
    const test::work_area work(compact ? implode::IMPLODE_COMPACT_WORK_SIZE : implode::IMPLODE_WORK_SIZE,
                               misalign, garbage ? data.size() + 1 : 0);
    test::start_source(data.data(), data.size(), split);
    // A stream is at most 14 bits a byte; keep it all.
    test::start_sink(data.size() * 2 + 16);
    // The compact pair has no classic form: its calls with a context, over
    // the same source and sink.
    test::endpoints ends{&test::current_source, &test::current_sink};
    const result status =
        compact ? implode::implode_compact_with_context(test::context_read, test::context_write, &ends, work.start,
                                                        literal_mode, dictionary_size)
                : implode::implode(test::read_callback, test::write_callback, work.start, literal_mode,
                                   dictionary_size);
    return {status, test::current_sink.kept, test::current_sink.total};
}

// The smallest coder's stream, in a work area that keeps what the last run
// left there.
coded run_smallest(const std::vector<std::uint8_t>& data, const test::split& split, unsigned literal_mode,
                   unsigned dictionary_size) {
    static const test::work_area work(implode::IMPLODE_SMALLEST_WORK_SIZE, 3, 0);
    test::start_source(data.data(), data.size(), split);
    test::start_sink(data.size() * 2 + 16);
    test::endpoints ends{&test::current_source, &test::current_sink};
    const result status = implode::implode_smallest_with_context(test::context_read, test::context_write, &ends,
                                                                 work.start, literal_mode, dictionary_size);
    return {status, test::current_sink.kept, test::current_sink.total};
}

// Both decoders, reading as `split` says, give back the data from `stream`,
// the coder's of that name.
void expect_restored(const coded& stream, const char* coder, const std::vector<std::uint8_t>& data,
                     const test::split& split) {
    for (const bool compact_decoder : {false, true}) {
        const test::work_area work(compact_decoder ? implode::EXPLODE_COMPACT_WORK_SIZE : implode::EXPLODE_WORK_SIZE,
                                   0, 0);
        test::start_source(stream.bytes.data(), stream.bytes.size(), split);
        test::start_sink(data.size());
        test::endpoints ends{&test::current_source, &test::current_sink};
        const result status =
            compact_decoder
                ? implode::explode_compact_with_context(test::context_read, test::context_write, &ends, work.start,
                                                        nullptr)
                : implode::explode(test::read_callback, test::write_callback, work.start);
        const char* const decoder = compact_decoder ? "compact" : "default";
        FUZZ_CHECK(status == result::ok, "%s explode of the %s stream gave %d", decoder, coder,
                   static_cast<int>(status));
        FUZZ_CHECK(test::current_sink.total == data.size() && test::current_sink.kept == data,
                   "%s explode of the %s stream gave %llu bytes for %zu", decoder, coder,
                   static_cast<unsigned long long>(test::current_sink.total), data.size());
    }
}

// The data, or for bit 3 a larger input grown from it.
FUZZ_UNTRACED std::vector<std::uint8_t> make_data(const std::uint8_t* bytes, std::size_t size, bool grow) {
    if (!grow || size == 0)
        return std::vector<std::uint8_t>(bytes, bytes + size);
    const std::size_t target = 16384 + std::size_t{bytes[0]} * 128;
    const std::uint8_t* pattern = size > 1 ? bytes + 1 : bytes;
    const std::size_t length = size > 1 ? size - 1 : 1;
    std::vector<std::uint8_t> data(target);
    for (std::size_t i = 0; i < target; ++i) {
        // Three exact repeats, then every byte shifts by one: long matches
        // that end, at distances the pattern length decides.
        const std::size_t drift = i / (length * 3);
        data[i] = static_cast<std::uint8_t>(pattern[i % length] + drift);
    }
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t control = bytes[0];
    const unsigned literal_mode = control & 1u;
    static constexpr unsigned dictionary_sizes[] = {1024, 2048, 4096, 1024};
    const unsigned dictionary_size = dictionary_sizes[(control >> 1) & 3u];
    const std::vector<std::uint8_t> data = make_data(bytes + 1, size - 1, (control & 8u) != 0);

    const test::split whole;
    test::split pieces = test::split_from_byte(static_cast<std::uint8_t>((control >> 4) | 0x10u));
    pieces.seed = data.size() + control;

    for (const bool compact : {false, true}) {
        const char* const coder = compact ? "compact" : "default";
        const coded first = run_implode(compact, data, whole, false, literal_mode, dictionary_size);
        FUZZ_CHECK(first.status == result::ok, "%s implode gave %d", coder, static_cast<int>(first.status));
        FUZZ_CHECK(first.bytes.size() == first.total, "stream of %llu bytes not kept",
                   static_cast<unsigned long long>(first.total));
        FUZZ_CHECK(first.bytes.size() >= 4, "stream of %zu bytes", first.bytes.size());
        unsigned dictionary_code = 4;
        while ((64u << dictionary_code) != dictionary_size)
            ++dictionary_code;
        FUZZ_CHECK(first.bytes[0] == literal_mode && first.bytes[1] == dictionary_code, "%s header %02x %02x",
                   coder, first.bytes[0], first.bytes[1]);
        const std::size_t literal_bits = literal_mode == implode::LITERALS_ASCII ? 14 : 9;
        const std::size_t bound = 2 + (data.size() * literal_bits + 16 + 7) / 8;
        FUZZ_CHECK(first.bytes.size() <= bound, "%s: %zu bytes became a stream of %zu, over %zu", coder,
                   data.size(), first.bytes.size(), bound);

        const coded second = run_implode(compact, data, pieces, true, literal_mode, dictionary_size);
        FUZZ_CHECK(second.status == result::ok && second.bytes == first.bytes,
                   "%s implode with short reads and an old work area wrote %zu bytes, not the same %zu", coder,
                   second.bytes.size(), first.bytes.size());

        expect_restored(first, coder, data, pieces);
    }

    const coded smallest = run_smallest(data, pieces, literal_mode, dictionary_size);
    FUZZ_CHECK(smallest.status == result::ok, "the smallest coder gave %d", static_cast<int>(smallest.status));
    const std::uint64_t optimum = test::optimal_stream_bytes(data.data(), data.size(), literal_mode, dictionary_size);
    FUZZ_CHECK(smallest.total == optimum, "the smallest coder wrote %llu bytes, the shortest stream is %llu",
               static_cast<unsigned long long>(smallest.total), static_cast<unsigned long long>(optimum));
    expect_restored(smallest, "smallest", data, pieces);
    return 0;
}
