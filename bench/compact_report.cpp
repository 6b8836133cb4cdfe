// The compact pair against pklib: see compact_report.h.
#include "compact_report.h"

#include "coders.h"

#include "implode/implode.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace compact_report {
namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

// The targets, on the benchmark's files as kinds pool them.
constexpr double MAX_TOTAL_VS_PKLIB = 0.997, AIM_TOTAL_VS_PKLIB = 0.985;
// A fraction above pklib's size: where pklib needs 100000 bytes, the compact stream may take up to
// 100800.
constexpr double MAX_LARGE_FILE_ABOVE_PKLIB = 0.008;
constexpr std::uint64_t LARGE_FILE = 64 * 1024;
constexpr double MIN_IMPLODE_TOTAL = 1.5, MIN_IMPLODE_KIND = 1.0;
constexpr double MIN_EXPLODE_TOTAL = 1.8, MIN_EXPLODE_KIND = 1.5;
// The printed target labels in run() repeat these limits as plain text, so a changed constant
// needs its label changed too.
constexpr std::size_t IMPLODE_BUDGET = 35256, EXPLODE_BUDGET = 12574;

// One input file's results. The file pointer refers into the vector given to run(), and index 0 of
// both time arrays is the compact pair, index 1 pklib.
struct figures {
    const input_file* file;
    bytes compact, pklib; // the streams
    double implode_ns[2] = {}, explode_ns[2] = {}; // compact, pklib: median time of one call
    std::string problem;
};

// Buffer calls of the compact pair, through the same memory as pklib's.
std::size_t compact_implode(const bytes& in, std::uint8_t* out, std::size_t capacity, void* work) {
    // A failure comes back as size 0, which run() then sees as an empty stream and reports as a
    // failed coder.
    std::size_t size = 0;
    const implode::result r =
        implode::implode_compact_buffer(in.data(), in.size(), out, capacity, &size, work, implode::LITERALS_BINARY, 4096);
    return r == implode::result::ok ? size : 0;
}

// True when decoding succeeds and yields exactly the expected number of bytes. The content is not
// compared here; run() does that itself.
bool compact_explode(const bytes& stream, std::uint8_t* out, std::size_t capacity, std::size_t expected, void* work) {
    std::size_t size = 0;
    return implode::explode_compact_buffer(stream.data(), stream.size(), out, capacity, nullptr, &size, work) ==
               implode::result::ok &&
           size == expected;
}

// Takes a copy, because sorting reorders it. With an even count this is the upper of the two
// middle values: of 4 samples, the third smallest. No samples give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A zero divisor gives 0 instead of infinity, so untimed or empty figures stay printable.
double ratio(double a, double b) { return b > 0 ? a / b : 0; }
// Bytes per nanosecond times 1000 is millions of bytes per second: 1000000 bytes in 2000000 ns is
// 0.5 x 1000 = 500 MB/s.
double mbps(std::uint64_t size, double ns) { return ns > 0 ? static_cast<double>(size) / ns * 1e3 : 0; }

// Drops the directories, then cuts to the column width with two dots as the last characters: at
// width 16, a 20-character name keeps its first 14. The width must be at least 2, or the
// subtraction wraps.
std::string short_name(const std::string& name, std::size_t width) {
    std::string n = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    return n.size() <= width ? n : n.substr(0, width - 2) + "..";
}

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// Sums over the files of one kind, or over all files for TOTAL. worst points into run()'s vector
// of figures, which must neither grow nor go away while the sums are in use.
struct kind_sum {
    std::string kind;
    std::size_t files = 0;
    std::uint64_t input = 0, compact = 0, pklib = 0;
    double implode_ns[2] = {}, explode_ns[2] = {};
    const figures* worst = nullptr; // file of 64 KiB or more, highest compact/pklib
};

double vs_pklib(const figures& f) {
    return ratio(static_cast<double>(f.compact.size()), static_cast<double>(f.pklib.size()));
}

// Times are summed, not averaged as ratios, so files that take longer weigh more in a kind's
// speed. The same call feeds the kind and the total, which keeps the two consistent.
void add(kind_sum& k, const figures& f) {
    ++k.files;
    k.input += f.file->data->size();
    k.compact += f.compact.size();
    k.pklib += f.pklib.size();
    for (int c = 0; c < 2; ++c) {
        k.implode_ns[c] += f.implode_ns[c];
        k.explode_ns[c] += f.explode_ns[c];
    }
    // The size limit is inclusive, and the strict comparison keeps the earlier file on a tie.
    if (f.file->data->size() >= LARGE_FILE && (!k.worst || vs_pklib(f) > vs_pklib(*k.worst)))
        k.worst = &f;
}

// Each round times every file with both coders and then both decoders, the
// order swapping from round to round; a small file runs several times per
// sample (at least 256 KiB of input); pklib's work area is cleared before
// each of its calls, outside the timing.
void measure_speeds(std::vector<figures>& all, unsigned rounds, void* compact_work, void* explode_work,
                    void* pklib_work) {
    constexpr std::size_t min_bytes_per_sample = 256 * 1024;
    std::size_t capacity = 0;
    // One output buffer serves both directions and all files, so it is sized for the largest: the
    // input plus a quarter plus 1024 bytes, or 126024 for a file of 100000. Allocating it here
    // keeps allocation out of the timing.
    for (const figures& f : all)
        capacity = std::max(capacity, f.file->data->size() + f.file->data->size() / 4 + 1024);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity]);
    // Two sample lists per file, at i * 2 + c: file 3 has its compact samples at index 6 and its
    // pklib samples at 7.
    std::vector<std::vector<double>> implode_ns(all.size() * 2), explode_ns(all.size() * 2);
    for (unsigned round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            const figures& f = all[i];
            const bytes& data = *f.file->data;
            // Rounds up to whole calls: a file of 100000 bytes gives (262144 + 99999) / 100000 = 3
            // calls, and one of 256 KiB or more gives 1. The inner max avoids a division by zero
            // for an empty file.
            const std::size_t repeat = std::max<std::size_t>(1, (min_bytes_per_sample + data.size() - 1) /
                                                                    std::max<std::size_t>(1, data.size()));
            // Gives the mean time of one call over the repeats. The clock is read around each call
            // rather than around the loop, which is what keeps the clearing out of the total.
            const auto sample = [&](auto&& call, bool pklib) {
                double total = 0;
                for (std::size_t r = 0; r < repeat; ++r) {
                    if (pklib)
                        std::memset(pklib_work, 0, coders::PKLIB_WORK_SIZE);
                    const auto t0 = clock_type::now();
                    call();
                    total += std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
                }
                return total / static_cast<double>(repeat);
            };
            for (int k = 0; k < 2; ++k) {
                // Round 0 runs compact then pklib, round 1 pklib then compact, so neither side
                // always gets the caches as the other left them.
                const int c = (k + static_cast<int>(round)) % 2; // 0 compact, 1 pklib
                implode_ns[i * 2 + static_cast<std::size_t>(c)].push_back(sample(
                    [&] {
                        if (c == 0)
                            compact_implode(data, out.get(), capacity, compact_work);
                        else
                            coders::pklib_implode(data.data(), data.size(), out.get(), capacity, pklib_work);
                    },
                    c == 1));
            }
            // Each decoder reads the stream of its own coder, so explode speed compares the two
            // pairs and not two decoders on one stream. Results are ignored here, as run() has
            // already checked the round trips.
            for (int k = 0; k < 2; ++k) {
                const int c = (k + static_cast<int>(round)) % 2;
                explode_ns[i * 2 + static_cast<std::size_t>(c)].push_back(sample(
                    [&] {
                        if (c == 0)
                            compact_explode(f.compact, out.get(), capacity, data.size(), explode_work);
                        else
                            coders::pklib_explode(f.pklib.data(), f.pklib.size(), out.get(), capacity, pklib_work);
                    },
                    c == 1));
            }
        }
        // Progress goes to stderr, apart from the report on stdout.
        std::fprintf(stderr, "bench: compact pair: timing round %u of %u done\n", round + 1, rounds);
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t c = 0; c < 2; ++c) {
            all[i].implode_ns[c] = median(implode_ns[i * 2 + c]);
            all[i].explode_ns[c] = median(explode_ns[i * 2 + c]);
        }
}

} // namespace

// Returns whether the round trips held. A missed target prints FAIL but does not change the
// result, and with rounds at 0 the speed targets read "not measured" and FAIL.
bool run(const std::vector<input_file>& files, unsigned rounds, std::uint64_t large_input,
         const reports::measure_fn& measure) {
    std::unique_ptr<std::uint8_t[]> compact_work(new std::uint8_t[implode::IMPLODE_COMPACT_WORK_SIZE]);
    std::unique_ptr<std::uint8_t[]> explode_work(new std::uint8_t[implode::EXPLODE_COMPACT_WORK_SIZE]);
    std::unique_ptr<std::uint8_t[]> default_work(new std::uint8_t[implode::EXPLODE_WORK_SIZE]);
    std::unique_ptr<std::uint8_t[]> pklib_work(new std::uint8_t[coders::PKLIB_WORK_SIZE]);

    // ---- sizes and round trips
    std::vector<figures> all(files.size());
    bool all_ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        figures& f = all[i];
        f.file = &files[i];
        const bytes& data = *files[i].data;
        // The compact coder is given exactly the library's own bound as its capacity, while the
        // buffer may be larger to leave room for pklib's output.
        const std::size_t capacity = implode::implode_bound(data.size(), implode::LITERALS_BINARY);
        bytes out(std::max(capacity, data.size() + data.size() / 4 + 1024));
        f.compact.assign(out.begin(),
                         out.begin() + static_cast<std::ptrdiff_t>(compact_implode(data, out.data(), capacity,
                                                                                   compact_work.get())));
        std::memset(pklib_work.get(), 0, coders::PKLIB_WORK_SIZE);
        const coders::outcome p =
            coders::pklib_implode(data.data(), data.size(), out.data(), out.size(), pklib_work.get());
        f.pklib.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(p.size));
        // One spare byte lets a decoder that produces one byte too many show up as a wrong size,
        // and gives an empty file a real buffer.
        bytes back(data.size() + 1);
        std::size_t n = 0;
        // The first failing check names the problem and the later ones are skipped. The order goes
        // from the coder itself to its own decoder, the default decoder and pklib's, so the
        // message points at the nearest cause.
        if (f.compact.empty())
            f.problem = " the compact coder failed";
        else if (!compact_explode(f.compact, back.data(), back.size(), data.size(), explode_work.get()) ||
                 !std::equal(data.begin(), data.end(), back.begin()))
            f.problem = " the compact decoder did not restore the compact coder's stream";
        else if (implode::explode_buffer(f.compact.data(), f.compact.size(), back.data(), back.size(), nullptr, &n,
                                         default_work.get()) != implode::result::ok ||
                 n != data.size() || !std::equal(data.begin(), data.end(), back.begin()))
            f.problem = " the default decoder did not restore the compact coder's stream";
        else if (std::memset(pklib_work.get(), 0, coders::PKLIB_WORK_SIZE),
                 coders::pklib_explode(f.compact.data(), f.compact.size(), back.data(), back.size(), pklib_work.get())
                             .size != data.size() ||
                     !std::equal(data.begin(), data.end(), back.begin()))
            f.problem = " pklib's explode did not restore the compact coder's stream";
        else if (!p.ok())
            f.problem = " pklib's implode failed";
        all_ok = all_ok && f.problem.empty();
    }
    // Broken streams are not timed: after a failure the times stay 0 and the table shows dashes.
    if (rounds > 0 && all_ok)
        measure_speeds(all, rounds, compact_work.get(), explode_work.get(), pklib_work.get());

    // ---- per kind
    std::vector<kind_sum> kinds;
    kind_sum total;
    total.kind = "TOTAL";
    for (const figures& f : all) {
        // Kinds are listed in the order in which their first file appears.
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const kind_sum& k) { return k.kind == *f.file->kind; });
        if (it == kinds.end()) {
            kinds.push_back({});
            kinds.back().kind = *f.file->kind;
            // push_back may move the elements and invalidate the iterator, so it is taken again.
            it = kinds.end() - 1;
        }
        add(*it, f);
        add(total, f);
    }
    const bool timed = rounds > 0 && all_ok;
    std::printf("\nCOMPACT PAIR (implode_compact and explode_compact, work areas of %zu and %zu bytes, against pklib; "
                "speed x = pklib's time / the compact pair's, %u rounds of their own, medians)\n",
                implode::IMPLODE_COMPACT_WORK_SIZE, implode::EXPLODE_COMPACT_WORK_SIZE, rounds);
    std::printf("%-16s %5s %11s %8s %-26s %9s %9s %9s %9s\n", "kind", "files", "input", "/pklib",
                "worst file of 64 KiB+", "implode x", "explode x", "imp MB/s", "exp MB/s");
    // TOTAL joins the list just to be printed as the last row. It is removed after the loop, so
    // the per-kind targets below do not run over it.
    kinds.push_back(total);
    for (const kind_sum& k : kinds) {
        // Stays "-" when the kind has no file of 64 KiB or more. A ratio of 1.005 prints as
        // +0.500%.
        char worst[64] = "-";
        if (k.worst)
            std::snprintf(worst, sizeof worst, "%+.3f%% %s", 100 * (vs_pklib(*k.worst) - 1),
                          short_name(*k.worst->file->name, 16).c_str());
        // Speed is pklib's time over the compact pair's, so above 1 means the compact pair is
        // faster: 300 ns against 200 ns gives 1.50. The MB/s columns are the compact pair's own.
        if (timed)
            std::printf("%-16s %5zu %11" PRIu64 " %8.4f %-26s %9.2f %9.2f %9.1f %9.1f\n", k.kind.c_str(), k.files,
                        k.input, ratio(static_cast<double>(k.compact), static_cast<double>(k.pklib)), worst,
                        ratio(k.implode_ns[1], k.implode_ns[0]), ratio(k.explode_ns[1], k.explode_ns[0]),
                        mbps(k.input, k.implode_ns[0]), mbps(k.input, k.explode_ns[0]));
        else
            std::printf("%-16s %5zu %11" PRIu64 " %8.4f %-26s %9s %9s %9s %9s\n", k.kind.c_str(), k.files, k.input,
                        ratio(static_cast<double>(k.compact), static_cast<double>(k.pklib)), worst, "-", "-", "-",
                        "-");
    }
    kinds.pop_back();

    // ---- memory: packing at level 1 on one thread, small and large input
    const reports::level_memory memory = reports::measure_level_memory(measure, large_input, "1", "C");

    // ---- targets
    std::printf("\nTARGETS OF THE COMPACT PAIR (against pklib, every kind on its own line where the target is per kind)\n");
    // Shared by the targets below; each text must be printed before the next snprintf overwrites
    // it.
    char value[160];
    const auto target = [](const std::string& what, const char* shown, bool pass) {
        std::printf("%-50s %-36s %s\n", what.c_str(), shown, verdict(pass));
    };
    std::snprintf(value, sizeof value, "%zu and %zu bytes", implode::IMPLODE_COMPACT_WORK_SIZE,
                  implode::EXPLODE_COMPACT_WORK_SIZE);
    target("c1. work areas <= 35256 and 12574 bytes", value,
           implode::IMPLODE_COMPACT_WORK_SIZE <= IMPLODE_BUDGET && implode::EXPLODE_COMPACT_WORK_SIZE <= EXPLODE_BUDGET);
    // Memory does not depend on the round trips, so this target is judged and printed on both
    // paths through the rest of run().
    const auto memory_target = [&] {
        target("c6. peak RSS at level 1, 1 MB -> large input, <= 64 KiB", memory.value.c_str(), memory.flat());
    };
    // Sizes and speeds of streams that cannot be restored mean nothing, so c2 to c5 fail without
    // figures, and the files at fault are listed after the targets.
    if (!all_ok) {
        for (const char* what : {"c2. size: total <= 0.997 x pklib", "c3. size: no file of 64 KiB+ > +0.8% vs pklib",
                                 "c4. implode speed: total >= 1.5 x pklib", "c5. explode speed: total >= 1.8 x pklib"})
            target(what, "a round trip failed (see below)", false);
        memory_target();
        for (const figures& f : all)
            if (!f.problem.empty())
                std::printf("ERROR %s:%s\n", f.file->name->c_str(), f.problem.c_str());
        return false;
    }
    const double size_total = ratio(static_cast<double>(total.compact), static_cast<double>(total.pklib));
    // The aim is shown for information and does not decide the verdict: a ratio of 0.990 passes
    // with "not reached".
    std::snprintf(value, sizeof value, "%.4f x pklib (aim %.3f: %s)", size_total, AIM_TOTAL_VS_PKLIB,
                  size_total <= AIM_TOTAL_VS_PKLIB ? "reached" : "not reached");
    target("c2. size: total <= 0.997 x pklib", value, size_total <= MAX_TOTAL_VS_PKLIB);
    // total.worst already covers the files of all kinds, so one line is enough. With no file of 64
    // KiB or more the target passes, shown as +0.000% (-).
    std::snprintf(value, sizeof value, "worst %+.3f%% (%s)", total.worst ? 100 * (vs_pklib(*total.worst) - 1) : 0.0,
                  total.worst ? short_name(*total.worst->file->name, 16).c_str() : "-");
    target("c3. size: no file of 64 KiB+ > +0.8% vs pklib", value,
           !total.worst || vs_pklib(*total.worst) <= 1 + MAX_LARGE_FILE_ABOVE_PKLIB);
    // When nothing was timed the format has no conversion and printf ignores the extra argument;
    // the target then fails whatever the minimum.
    const auto speed = [&](const char* what, double measured, double minimum) {
        std::snprintf(value, sizeof value, timed ? "%.2f x pklib" : "not measured", measured);
        target(what, value, timed && measured >= minimum);
    };
    speed("c4. implode speed: total >= 1.5 x pklib", ratio(total.implode_ns[1], total.implode_ns[0]),
          MIN_IMPLODE_TOTAL);
    for (const kind_sum& k : kinds)
        speed(("c4. implode speed: " + k.kind + " >= 1.0 x pklib").c_str(), ratio(k.implode_ns[1], k.implode_ns[0]),
              MIN_IMPLODE_KIND);
    speed("c5. explode speed: total >= 1.8 x pklib", ratio(total.explode_ns[1], total.explode_ns[0]),
          MIN_EXPLODE_TOTAL);
    for (const kind_sum& k : kinds)
        speed(("c5. explode speed: " + k.kind + " >= 1.5 x pklib").c_str(), ratio(k.explode_ns[1], k.explode_ns[0]),
              MIN_EXPLODE_KIND);
    memory_target();
    std::printf("every compact stream restored byte for byte by the compact and the default decoder and by pklib's "
                "explode\n");
    return true;
}

} // namespace compact_report
