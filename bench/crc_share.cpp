// crc-share: what the CRC-32 that unpacking computes costs, for each of its
// paths (folding with 256-bit and 128-bit carry-less multiplication where
// the CPU has them, and the portable tables), measured in one run with the
// measurements interleaved round by round.
//
//   crc-share --corpus DIR [--zorbek PATH --scratch DIR] [--rounds N] [--size BYTES]
//
// The corpus (MANIFEST order, cycled to --size bytes, default 64 MiB) is
// compressed once. Each round then times, one after the other:
//   - explode of that stream into memory, alone, and with each CRC path in
//     its write callback, as the codec stage takes it (in-process unpack);
//   - each CRC path alone over as many bytes in the codec's 4096-byte pieces,
//     from a span that stays in the cache, as the pieces that explode has
//     just written are;
//   - with --zorbek: a whole unpacking run of the release zorbek on a package
//     of the data (process start to exit), which takes the fastest path the
//     CPU has.
// The times are medians over the rounds. The share of the whole run for a
// path other than the fastest is derived: the run's time with the fastest
// path's CRC time replaced by that path's.
#include "checksum/crc32.h"
#include "cli_harness.h"
#include "corpus.h"
#include "files.h"
#include "implode/implode.h"
#include "memory_input.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t PIECE = 4096; // what explode hands its write callback at a time

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds(clock_type::time_point since) { return std::chrono::duration<double>(clock_type::now() - since).count(); }

using crc_fn = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

struct crc_path {
    const char* name;
    crc_fn fn;
};

struct memory_io {
    memory_input::input in;
    std::uint8_t* out;
    std::size_t out_pos;
    crc_fn crc_of; // null: no CRC
    std::uint32_t crc;
};

std::size_t read_memory(void* context, void* buffer, std::size_t count) {
    return memory_input::read(static_cast<memory_io*>(context)->in, buffer, count);
}

void write_memory(void* context, const void* buffer, std::size_t count) {
    auto& m = *static_cast<memory_io*>(context);
    std::memcpy(m.out + m.out_pos, buffer, count);
    m.out_pos += count;
    if (m.crc_of != nullptr)
        m.crc = m.crc_of(m.crc, buffer, count);
}

// One explode of the stream into `out`; seconds, and the CRC.
double time_explode(const bytes& stream, bytes& out, void* work, crc_fn crc_of, std::uint32_t& crc) {
    memory_io m{{&stream}, out.data(), 0, crc_of, 0};
    const auto t0 = clock_type::now();
    const implode::result r = implode::explode_with_context(read_memory, write_memory, &m, work, nullptr);
    const double t = seconds(t0);
    if (r != implode::result::ok || m.out_pos != out.size()) {
        std::fprintf(stderr, "crc-share: explode failed (result %d)\n", static_cast<int>(r));
        std::exit(1);
    }
    crc = m.crc;
    return t;
}

// The CRC of as many bytes as the data holds, in pieces from its first
// HOT_SPAN bytes: the pieces that explode hands over are in the cache when
// the CRC reads them, which a pass over the whole output would not model.
constexpr std::size_t HOT_SPAN = 64 * 1024;
double time_crc(const bytes& data, crc_fn crc_of) {
    const std::size_t span = std::min(HOT_SPAN, data.size());
    const auto t0 = clock_type::now();
    std::uint32_t c = 0;
    for (std::size_t done = 0; done < data.size(); done += PIECE) {
        const std::size_t at = done % span;
        c = crc_of(c, data.data() + at, std::min({PIECE, data.size() - done, span - at}));
    }
    const double t = seconds(t0);
    volatile std::uint32_t keep = c; // the loop must not go unused
    (void)keep;
    return t;
}

// Runs program with args in dir, its output to /dev/null; wall seconds, or
// a negative value when it did not exit with status 0.
double time_run(const std::string& dir, const std::vector<std::string>& args) {
    test::run_options options;
    options.output_file = "/dev/null";
    const test::run_result r = test::run_in(dir, args[0], {args.begin() + 1, args.end()}, options);
    return r.exited_ok() ? r.seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    std::string corpus, zorbek, scratch;
    unsigned rounds = 7;
    std::size_t size = 64u << 20;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr) {
            std::fprintf(stderr, "crc-share: %s needs a value\n", arg.c_str());
            return 2;
        }
        ++i;
        if (arg == "--corpus")
            corpus = value;
        else if (arg == "--zorbek")
            zorbek = value;
        else if (arg == "--scratch")
            scratch = value;
        else if (arg == "--rounds")
            rounds = static_cast<unsigned>(std::max(1, std::atoi(value)));
        else if (arg == "--size")
            size = static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
        else {
            std::fprintf(stderr, "usage: crc-share --corpus DIR [--zorbek PATH --scratch DIR] [--rounds N] [--size BYTES]\n");
            return 2;
        }
    }
    if (corpus.empty() || size == 0) {
        std::fprintf(stderr, "crc-share: --corpus DIR is needed\n");
        return 2;
    }

    // ---- the data: the corpus in MANIFEST order, cycled to the size
    bytes manifest, joined;
    if (!test::append_file(corpus + "/MANIFEST", manifest)) {
        std::fprintf(stderr, "crc-share: cannot read %s/MANIFEST\n", corpus.c_str());
        return 1;
    }
    for (const corpus::manifest_entry& e : corpus::parse_manifest(std::string(manifest.begin(), manifest.end()))) {
        if (!test::append_file(corpus + "/" + e.name, joined)) {
            std::fprintf(stderr, "crc-share: cannot read %s/%s\n", corpus.c_str(), e.name.c_str());
            return 1;
        }
    }
    if (joined.empty())
        return 1;
    bytes data;
    data.reserve(size);
    while (data.size() < size)
        data.insert(data.end(), joined.begin(), joined.begin() + static_cast<long>(std::min(joined.size(), size - data.size())));

    std::vector<std::uint8_t> work(implode::IMPLODE_WORK_SIZE);
    bytes stream(implode::implode_bound(data.size(), implode::LITERALS_BINARY));
    std::size_t stream_size = 0;
    if (implode::implode_buffer(data.data(), data.size(), stream.data(), stream.size(), &stream_size, work.data(),
                                implode::LITERALS_BINARY, 4096) != implode::result::ok)
        return 1;
    stream.resize(stream_size);

    // The paths this CPU has, the one that crc32() takes first.
    std::vector<crc_path> paths;
    if (checksum::crc32_folded_wide_available())
        paths.push_back({"256-bit fold", checksum::crc32_folded_wide});
    if (checksum::crc32_folded_available())
        paths.push_back({"128-bit fold", checksum::crc32_folded});
    paths.push_back({"portable", checksum::crc32_portable});
    std::fprintf(stderr, "crc-share: %zu bytes, stream of %zu bytes; the program takes the %s path\n", data.size(),
                 stream.size(), paths[0].name);

    // ---- the package for the whole runs
    const bool whole_runs = !zorbek.empty() && !scratch.empty();
    if (whole_runs) {
        if (!test::try_write_file(scratch + "/DATA", data) || time_run(scratch, {zorbek, "INFILE=DATA", "OUTFILE=PKG"}) < 0) {
            std::fprintf(stderr, "crc-share: packing with %s failed\n", zorbek.c_str());
            return 1;
        }
        std::remove((scratch + "/DATA").c_str());
    }

    // ---- rounds
    bytes out(data.size());
    const std::size_t n = paths.size();
    std::vector<double> t_alone, t_run;
    std::vector<std::vector<double>> t_with(n), t_crc(n);
    const std::uint32_t expected = checksum::crc32_portable(0, data.data(), data.size());
    std::vector<std::uint8_t> xwork(implode::EXPLODE_WORK_SIZE);
    for (unsigned round = 0; round < rounds; ++round) {
        // Explode without a CRC and with each path, then each path alone;
        // the order turns from round to round, so that none always runs
        // first (after the whole run, on a cold cache).
        for (std::size_t k = 0; k <= n; ++k) {
            const std::size_t i = (k + round) % (n + 1);
            std::uint32_t crc = 0;
            if (i == n) {
                t_alone.push_back(time_explode(stream, out, xwork.data(), nullptr, crc));
                continue;
            }
            t_with[i].push_back(time_explode(stream, out, xwork.data(), paths[i].fn, crc));
            if (crc != expected)
                return 1;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (k + round) % n;
            t_crc[i].push_back(time_crc(out, paths[i].fn));
        }
        if (whole_runs) {
            std::remove((scratch + "/OUT").c_str());
            const double t = time_run(scratch, {scratch + "/PKG", "INFILE=PKG", "OUTFILE=OUT"});
            if (t < 0) {
                std::fprintf(stderr, "crc-share: the package did not unpack\n");
                return 1;
            }
            t_run.push_back(t);
        }
        std::fprintf(stderr, "crc-share: round %u of %u done\n", round + 1, rounds);
    }
    if (whole_runs) {
        bytes back;
        if (!test::append_file(scratch + "/OUT", back) || back != data) {
            std::fprintf(stderr, "crc-share: the unpacked file differs from the data\n");
            return 1;
        }
        std::remove((scratch + "/OUT").c_str());
        std::remove((scratch + "/PKG").c_str());
    }

    // ---- the table
    const double mb = static_cast<double>(data.size()) / 1e6;
    const double alone = median(t_alone);
    std::vector<double> with(n), crc(n);
    for (std::size_t i = 0; i < n; ++i) {
        with[i] = median(t_with[i]);
        crc[i] = median(t_crc[i]);
    }
    const auto row = [&](const char* label, const auto& value, const char* format) {
        std::printf("%-46s", label);
        for (std::size_t i = 0; i < n; ++i)
            std::printf(format, value(i));
        std::printf("\n");
    };
    std::printf("\nCRC-32 SHARE OF UNPACKING (%.1f MB of the corpus, cycled; median of %u rounds; 1 MB = 10^6 bytes)\n",
                mb, rounds);
    std::printf("%-46s", "");
    for (const crc_path& p : paths)
        std::printf("%14s", p.name);
    std::printf("\n");
    row("CRC-32 alone, hot 4096-byte pieces, MB/s", [&](std::size_t i) { return mb / crc[i]; }, "%14.0f");
    std::printf("%-46s%14.0f\n", "explode into memory without CRC, MB/s", mb / alone);
    row("explode into memory with CRC, MB/s", [&](std::size_t i) { return mb / with[i]; }, "%14.0f");
    row("CRC share of that: with vs without", [&](std::size_t i) { return 100 * (with[i] - alone) / with[i]; },
        "%13.1f%%");
    row("CRC share of that: CRC time alone", [&](std::size_t i) { return 100 * crc[i] / (alone + crc[i]); },
        "%13.1f%%");
    double share = crc[0] / (alone + crc[0]);
    if (whole_runs) {
        const double run = median(t_run);
        std::printf("%-46s%14.0f\n", "zorbek unpacking run (whole process), MB/s", mb / run);
        row("CRC share of the unpacking run", [&](std::size_t i) { return 100 * crc[i] / (run - crc[0] + crc[i]); },
            "%13.1f%%");
        share = crc[0] / run;
    }
    std::printf("\nTARGET: the CRC costs at most 5%% of unpacking time (%s, %s): %.1f%%  %s\n", paths[0].name,
                whole_runs ? "whole run" : "in memory", 100 * share, share <= 0.05 ? "PASS" : "FAIL");
    return 0;
}
