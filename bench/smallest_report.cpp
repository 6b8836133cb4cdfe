// The smallest coder: see smallest_report.h.
#include "smallest_report.h"

#include "coders.h"
#include "memory_input.h"
#include "std_jobs.h"

#include "implode/implode.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace smallest_report {
namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

// Decides both how many boundaries a file has and which files must match the optimum exactly.
constexpr std::size_t SEGMENT = implode::IMPLODE_SEGMENT_SIZE;
// 4u << 20 is 4194304 bytes, the limit behind the work area target at the end of run.
constexpr std::size_t MAX_WORK_SIZE = 4u << 20;
// Splitting the one token of the shortest stream that crosses a segment
// boundary costs at most a literal and a copy more.
constexpr std::uint64_t BYTES_PER_BOUNDARY = 6;

// One row of results per input file. It points into the caller's list without owning it, so that
// list must outlive it. An empty problem means that every check in measure_sizes passed.
struct figures {
    const input_file* file;
    std::uint64_t smallest = 0;                   // its stream, bytes
    double smallest_ns = 0, standard_ns = 0;      // median time of one call
    std::string problem;
};

// Takes a copy, since it sorts. With an even count it returns the upper of the two middle values:
// for two samples, the larger. No samples give 0, which the rate functions accept.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Bytes per nanosecond times 1e3 are MB/s: 1000000 bytes in 10000000 ns give 100. A time of 0, as
// when the speeds are left out, gives 0 and no division.
double mbps(std::uint64_t size, double ns) { return ns > 0 ? static_cast<double>(size) / ns * 1e3 : 0; }
// The excess over the optimum in percent: 1010 bytes against 1000 give 1.0, equal sizes give 0.
double above(std::uint64_t size, std::uint64_t optimum) {
    return optimum > 0 ? 100.0 * (static_cast<double>(size) / static_cast<double>(optimum) - 1) : 0;
}
const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// Keeps what follows the last slash and cuts it to width characters, the two dots included: at
// width 18 a name of 20 characters keeps its first 16. The width must be at least 2, as the
// subtraction is unsigned.
std::string short_name(const std::string& name, std::size_t width) {
    std::string n = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    return n.size() <= width ? n : n.substr(0, width - 2) + "..";
}

// Codes all of in into out, which the caller must already have sized, since out.size() is the
// capacity given to the coder. Out is not shrunk; the stream's length is the return value, and 0
// stands for a failure.
std::size_t smallest_implode(const bytes& in, bytes& out, void* work) {
    std::size_t size = 0;
    const implode::result r = implode::implode_smallest_buffer(in.data(), in.size(), out.data(), out.size(), &size,
                                                               work, implode::LITERALS_BINARY, 4096);
    return r == implode::result::ok ? size : 0;
}

// The same contract as smallest_implode, with the same literal mode and the same 4096 argument, so
// that the two coders' times compare like with like.
std::size_t standard_implode(const bytes& in, bytes& out, void* work) {
    std::size_t size = 0;
    const implode::result r = implode::implode_buffer(in.data(), in.size(), out.data(), out.size(), &size, work,
                                                      implode::LITERALS_BINARY, 4096);
    return r == implode::result::ok ? size : 0;
}

// Every stream is checked: our explode and pklib's restore the file, it is
// never longer than the standard coder's (which breaks its tokens at the same
// boundaries), and it is the optimum for a file of one segment or less, within
// BYTES_PER_BOUNDARY a boundary of it otherwise.
void measure_sizes(std::vector<figures>& all, void* work) {
    // These buffers serve all files in turn, so only the first f.smallest bytes of out belong to
    // the current stream.
    bytes out, back;
    std::vector<std::uint8_t> explode_work(implode::EXPLODE_WORK_SIZE), pklib_work(coders::PKLIB_WORK_SIZE);
    for (figures& f : all) {
        const bytes& data = *f.file->data;
        out.resize(implode::implode_bound(data.size(), implode::LITERALS_BINARY));
        // The spare byte keeps the buffer from being empty for an empty file, and leaves room for
        // our explode to report a length that is one too long.
        back.resize(data.size() + 1);
        f.smallest = smallest_implode(data, out, work);
        // Counts the boundaries inside the data, not the segments: a file of exactly SEGMENT bytes
        // has 0, one of SEGMENT + 1 bytes has 1. The subtraction needs the test for an empty file,
        // or it would wrap.
        const std::size_t boundaries = data.empty() ? 0 : (data.size() - 1) / SEGMENT;
        std::size_t restored = 0;
        // The checks form one chain, so a file keeps only its first problem, and a later check may
        // rely on the earlier ones having passed.
        if (f.smallest == 0) {
            f.problem = "the smallest coder failed";
        } else if (implode::explode_buffer(out.data(), f.smallest, back.data(), back.size(), nullptr, &restored,
                                           explode_work.data()) != implode::result::ok ||
                   restored != data.size() || !std::equal(data.begin(), data.end(), back.begin())) {
            // The length is compared before the bytes, so a stream that restores too little or too
            // much is caught here as well.
            f.problem = "our explode does not restore the smallest stream";
        } else if (std::memset(pklib_work.data(), 0, pklib_work.size()),
                   !coders::pklib_explode(out.data(), f.smallest, back.data(), back.size(), pklib_work.data()).ok() ||
                       !std::equal(data.begin(), data.end(), back.begin())) {
            f.problem = "pklib's explode does not restore the smallest stream";
        } else if (f.smallest > f.file->standard) {
            // The work area for pklib is zeroed in the condition above through the comma operator,
            // so each file that gets that far starts pklib from a cleared area.
            f.problem = "longer than the standard coder's stream";
        } else if (f.smallest < f.file->optimum || f.smallest > f.file->optimum + BYTES_PER_BOUNDARY * boundaries) {
            // With 0 boundaries both limits meet and only the exact optimum passes; with 2
            // boundaries up to 12 bytes more are allowed. A stream below the optimum is an error
            // too, for then one of the two figures must be wrong.
            f.problem = "not the shortest stream of its segments";
        }
    }
}

// Rounds of both coders on every file, their order swapping from round to
// round; a small file runs several times per sample (at least 256 KiB).
void measure_speeds(std::vector<figures>& all, unsigned rounds, void* smallest_work, void* standard_work) {
    constexpr std::size_t min_bytes_per_sample = 256 * 1024;
    // Two sample lists for each file: 2 * i for the smallest coder, 2 * i + 1 for the standard
    // one.
    std::vector<std::vector<double>> times(2 * all.size());
    bytes out;
    for (unsigned round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bytes& data = *all[i].file->data;
            out.resize(implode::implode_bound(data.size(), implode::LITERALS_BINARY));
            // Rounds up, so that a sample covers at least the minimum: a file of 100000 bytes
            // gives 362143 / 100000, so 3 runs. The inner max avoids a division by zero for an
            // empty file.
            const std::size_t repeat = std::max<std::size_t>(1, (min_bytes_per_sample + data.size() - 1) /
                                                                    std::max<std::size_t>(1, data.size()));
            for (unsigned k = 0; k < 2; ++k) {
                // Round 0 runs the smallest coder first, round 1 the standard one, so neither
                // coder always finds the caches warmed by the other.
                const bool smallest = (k + round) % 2 == 0;
                const auto t0 = clock_type::now();
                for (std::size_t r = 0; r < repeat; ++r)
                    (void)(smallest ? smallest_implode(data, out, smallest_work) : standard_implode(data, out, standard_work));
                const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
                // Stored per call, not per sample, so files with different repeat counts can be
                // added up in the table.
                times[2 * i + (smallest ? 0 : 1)].push_back(ns / static_cast<double>(repeat));
            }
        }
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].smallest_ns = median(times[2 * i]);
        all[i].standard_ns = median(times[2 * i + 1]);
    }
}

// The pipeline hands one context pointer to both callbacks, so the input and the collected output
// live together here.
struct memory_io {
    memory_input::input in;
    bytes out;
};

// The pipeline's input callback; the position in the input is kept in the context, so each
// memory_io serves one pass only.
std::size_t memory_read(void* context, void* buffer, std::size_t count) {
    return memory_input::read(static_cast<memory_io*>(context)->in, buffer, count);
}

// Appends each block in the order of the calls; the comparison with the serial stream in run
// depends on that order.
void memory_write(void* context, const void* buffer, std::size_t count) {
    auto& m = *static_cast<memory_io*>(context);
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    m.out.insert(m.out.end(), b, b + count);
}

// The smallest coder's stream of `in` on `threads` coding threads, and the time.
bytes pipelined(const bytes& in, unsigned threads, double* ns) {
    const std::size_t area = implode::implode_pipeline_work_size(implode::coder::smallest);
    // One allocation cut into equal areas, one per coding thread: with 3 threads they start at 0,
    // area and 2 * area. It must stay alive until the pipeline returns, since work holds bare
    // pointers into it.
    std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[threads * area]);
    std::vector<void*> work;
    for (unsigned i = 0; i < threads; ++i)
        work.push_back(memory.get() + i * area);
    memory_io io{{&in}, {}};
    // Reserved before the clock starts, so that the output buffer need not grow during the timing
    // while the stream stays within half the input.
    io.out.reserve(in.size() / 2);
    const auto t0 = clock_type::now();
    const implode::result r =
        implode::implode_pipelined(implode::coder::smallest, memory_read, memory_write, &io, work.data(), threads,
                                   test::run_on_threads, test::STD_SYNC, nullptr, implode::LITERALS_BINARY, 4096);
    *ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
    // A failure becomes an empty stream, which can't equal the serial one, as run first requires
    // that to be non-empty.
    return r == implode::result::ok ? io.out : bytes{};
}

} // namespace

// Sizes and checks come first, then speeds, the table, the threads, the memory and the targets.
// Only the stream checks decide the return value; a missed memory or work area target prints FAIL
// but still returns true.
bool run(const std::vector<input_file>& files, unsigned rounds, unsigned cores, std::uint64_t large_input,
         const measure_fn& measure) {
    std::unique_ptr<std::uint8_t[]> smallest_work(new std::uint8_t[implode::IMPLODE_SMALLEST_WORK_SIZE]);
    std::unique_ptr<std::uint8_t[]> standard_work(new std::uint8_t[implode::IMPLODE_WORK_SIZE]);
    std::vector<figures> all;
    for (const input_file& f : files) {
        figures fig;
        // The address of the element in files, not of a copy, so the pointer stays good while all
        // grows.
        fig.file = &f;
        all.push_back(fig);
    }
    std::fprintf(stderr, "bench: the smallest coder's streams\n");
    measure_sizes(all, smallest_work.get());
    // It takes a few times the standard coder's time: at most 3 rounds.
    const unsigned speed_rounds = std::min(rounds, 3u);
    // With no rounds the times stay 0, and the table then shows 0.0 MB/s and a time ratio of 0.
    if (speed_rounds > 0) {
        std::fprintf(stderr, "bench: the smallest coder's speed, %u rounds\n", speed_rounds);
        measure_speeds(all, speed_rounds, smallest_work.get(), standard_work.get());
    }

    std::printf("\nSMALLEST CODER (ZORBEK_LEVEL=3: the shortest stream of each %zu-byte segment; one thread, "
                "median of %u rounds interleaved with the standard coder)\n",
                SEGMENT, speed_rounds);
    std::printf("%-18s %5s %11s %11s %11s %11s %9s %9s %9s %9s %8s\n", "kind", "files", "input", "smallest",
                "standard", "optimum", "smallest", "standard", "MB/s", "MB/s", "time");
    std::printf("%-18s %5s %11s %11s %11s %11s %9s %9s %9s %9s %8s\n", "", "", "", "", "", "", "above opt",
                "above opt", "smallest", "standard", "x stand.");
    struct sum {
        std::size_t files = 0;
        std::uint64_t input = 0, smallest = 0, standard = 0, optimum = 0;
        double smallest_ns = 0, standard_ns = 0;
    };
    // A map, so the rows come out sorted by kind and not in the order of the files.
    std::map<std::string, sum> kinds;
    sum total;
    bool every_file_ok = true;
    std::size_t one_segment = 0, one_segment_at_optimum = 0;
    for (const figures& f : all) {
        // Each file is added to its kind and to the total in one pass; the first file of a kind
        // creates its entry.
        for (sum* s : {&kinds[*f.file->kind], &total}) {
            ++s->files;
            s->input += f.file->data->size();
            s->smallest += f.smallest;
            s->standard += f.file->standard;
            s->optimum += f.file->optimum;
            // Sums of the files' medians, so the MB/s of a row is all its bytes over all its time,
            // and large files weigh more than small ones.
            s->smallest_ns += f.smallest_ns;
            s->standard_ns += f.standard_ns;
        }
        every_file_ok = every_file_ok && f.problem.empty();
        if (f.file->data->size() <= SEGMENT) {
            ++one_segment;
            // Adds 1 or 0. A file that failed a check is not counted even if its size equals the
            // optimum.
            one_segment_at_optimum += f.problem.empty() && f.smallest == f.file->optimum;
        }
    }
    const auto print_row = [&](const std::string& name, const sum& s) {
        std::printf("%-18s %5zu %11" PRIu64 " %11" PRIu64 " %11" PRIu64 " %11" PRIu64 " %+8.3f%% %+8.3f%% %9.1f %9.1f "
                    "%8.2f\n",
                    short_name(name, 18).c_str(), s.files, s.input, s.smallest, s.standard, s.optimum,
                    above(s.smallest, s.optimum), above(s.standard, s.optimum), mbps(s.input, s.smallest_ns),
                    mbps(s.input, s.standard_ns), s.standard_ns > 0 ? s.smallest_ns / s.standard_ns : 0);
    };
    for (const auto& [name, s] : kinds)
        print_row(name, s);
    print_row("TOTAL", total);

    // On threads: the corpus as one input (at most 64 MB), on one coding
    // thread and on every core; the stream must be the serial one.
    bytes joined;
    for (const input_file& f : files) {
        // The size is tested before a file is added, so files are joined whole and the last one
        // may carry the total past the limit.
        if (joined.size() >= (64u << 20))
            break;
        joined.insert(joined.end(), f.data->begin(), f.data->end());
    }
    bytes serial(implode::implode_bound(joined.size(), implode::LITERALS_BINARY));
    std::fprintf(stderr, "bench: the smallest coder on threads\n");
    auto t0 = clock_type::now();
    // The buffer must have its full bound while the coder runs; only then is it cut to the
    // stream's length, so that the comparisons below see the stream and nothing after it. A
    // failure leaves it empty.
    serial.resize(smallest_implode(joined, serial, smallest_work.get()));
    const double serial_ns = std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
    // Without this, a serial run and a pipelined run that both failed would compare as two equal
    // empty streams.
    bool same_on_threads = !serial.empty();
    std::vector<double> one_ns, all_ns;
    // At least one round even when the speeds are left out, because the comparison of the streams
    // is a check and not only a timing.
    for (unsigned round = 0; round < std::max(speed_rounds, 1u); ++round) {
        double ns = 0;
        // The && skips the pipeline once a stream has differed, so the thread speeds mean
        // something only when the streams are reported as the same.
        same_on_threads = same_on_threads && pipelined(joined, 1, &ns) == serial;
        one_ns.push_back(ns);
        same_on_threads = same_on_threads && pipelined(joined, cores, &ns) == serial;
        all_ns.push_back(ns);
    }
    std::printf("on threads, the corpus as one input of %zu bytes: serial %.1f MB/s; pipelined on 1 coding thread "
                "%.1f MB/s, on %u %.1f MB/s (%.2f x one); streams %s\n",
                joined.size(), mbps(joined.size(), serial_ns), mbps(joined.size(), median(one_ns)), cores,
                mbps(joined.size(), median(all_ns)), median(all_ns) > 0 ? median(one_ns) / median(all_ns) : 0,
                same_on_threads ? "the serial one on every count" : "DIFFER");

    // Memory: packing at level 3 on one thread, small and large input.
    const reports::level_memory memory = reports::measure_level_memory(measure, large_input, "3", "S");
    std::printf("work areas: IMPLODE_SMALLEST_WORK_SIZE = %zu bytes, %zu bytes per thread on threads\n",
                implode::IMPLODE_SMALLEST_WORK_SIZE, implode::implode_pipeline_work_size(implode::coder::smallest));

    std::printf("\nTARGETS OF THE SMALLEST CODER\n");
    auto target = [](const char* what, const std::string& value, bool pass) {
        std::printf("%-52s %-32s %s\n", what, value.c_str(), verdict(pass));
    };
    // One buffer serves several lines; that works because target prints its text before the next
    // snprintf overwrites it.
    char value[160];
    std::snprintf(value, sizeof value, "%zu of %zu files", one_segment_at_optimum, one_segment);
    target("a file of one segment or less: exactly the optimum", value, one_segment_at_optimum == one_segment);
    // The percentage is only for the reader; the verdict on this line comes from the checks of the
    // single files.
    std::snprintf(value, sizeof value, "%+.3f%% above the optimum", above(total.smallest, total.optimum));
    target("every file restored, <= standard, <= 6 B a boundary", value, every_file_ok);
    target("one stream for every thread count", same_on_threads ? "the same" : "differs", same_on_threads);
    std::snprintf(value, sizeof value, "%zu bytes", implode::IMPLODE_SMALLEST_WORK_SIZE);
    target("work area <= 4 MiB", value, implode::IMPLODE_SMALLEST_WORK_SIZE <= MAX_WORK_SIZE);
    // Fails also when the memory could not be measured, with "not available" as the value.
    target("peak RSS at level 3, 1 MB -> large input, <= 64 KiB", memory.value, memory.flat());
    // The table and targets only show that something failed; these lines name each file and its
    // first problem.
    for (const figures& f : all)
        if (!f.problem.empty())
            std::printf("ERROR %s: %s\n", f.file->name->c_str(), f.problem.c_str());
    if (!same_on_threads)
        std::printf("ERROR the smallest coder's stream differs on threads\n");
    return every_file_ok && same_on_threads;
}

} // namespace smallest_report
