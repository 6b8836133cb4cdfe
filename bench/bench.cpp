// zorbek-bench: sizes and speeds of our implode stream coder against pklib
// and zlib, the memory of packing and unpacking runs, the size of the
// release zorbek, and the coder's targets (size and speed against pklib,
// memory growth, package size) with PASS or FAIL.
//
//   zorbek-bench [--corpus DIR] [--real DIR] [--rounds N] [--threads N] [--zorbek PATH]
//                [--zorbek-before PATH] [--no-whole] [--peak-rss PATH] [--scratch DIR]
//                [--big BYTES] [--frontier CSV] [--plots DIR] [FILE...]
//
// --corpus DIR and --real DIR read DIR/MANIFEST (written by corpus-gen and
// corpus-real); FILEs are added after them. --zorbek, --peak-rss and
// --scratch turn on the memory, package and whole-process parts. bench/run
// gives them all. Progress goes to standard error, results to standard output.
#include "cli_harness.h"
#include "files.h"
#include "hash.h"
#include "coders.h"
#include "compact_report.h"
#include "corpus.h"
#include "kinds_report.h"
#include "smallest_report.h"
#include "optimal_size.h"
#include "whole_process.h"

#include "implode/implode.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

// The values index the per-coder arrays in file_result and the per-file stream lists, so their
// order must match coder_names and CODERS must stay equal to their number.
enum coder { OURS, PKLIB, ZLIB };
constexpr int CODERS = 3;
const char* const coder_names[CODERS] = {"ours", "pklib", "zlib"};

// A record is filled in stages: loading sets name, kind and data, measure_sizes the packed sizes
// and checks, measure_optima the optimum, and measure_speeds the times. Each stage relies on the
// ones before it, above all on ok.
struct file_result {
    std::string name;
    std::string kind; // what the per-kind report groups it under
    bytes data;
    // Set even when the round trip fails, so a figure here does not mean that the stream was good;
    // ok tells that.
    std::uint64_t packed[CODERS] = {};
    std::uint64_t optimum = 0;
    // Zero means not measured, either because --rounds 0 was given or because the coder failed on
    // this file. The printing code shows such speeds as 0 instead of dividing by them.
    double implode_ns[CODERS] = {}; // median time of one call
    double explode_ns[CODERS] = {};
    // Starts true and is cleared by measure_sizes. measure_speeds leaves out a coder whose flag is
    // false, so no time is taken for a stream that does not restore.
    bool ok[CODERS] = {true, true, true}; // round trip
    // Stays true when our own round trip failed, because the check with pklib is then not tried;
    // ok[OURS] carries that failure instead.
    bool pklib_reads_ours = true;
    std::string problem;
};

struct options {
    std::string corpus, real; // the generated and the real corpus
    std::vector<std::string> extra;
    std::string zorbek_before; // another build, for a before/after of the whole process
    bool whole = true;
    unsigned rounds = 7;
    unsigned threads = 0;
    std::string zorbek, peak_rss, scratch;
    std::uint64_t big = 1000000000ull;
    std::string frontier; // measured points of other coders (frontier-points.csv)
    std::string plots;    // where the frontier plots go
};

// The fingerprint of the corpus that the default coder's targets were set
// on: the generated corpus and the real one that bench/run collects from
// the Debian packages of bench/corpus-packages.txt (see corpus_fingerprint).
constexpr std::uint64_t FROZEN_CORPUS = 0x740c410cc842af83;

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 1 and the values start at parameter 2.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("bench: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Takes its own copy because it sorts. An even count gives the mean of the middle two: 4, 1, 3, 2
// sorts to 1, 2, 3, 4 and gives 2.5. At least one value is needed; measure_speeds meets this by
// skipping failed coders and running with one round or more.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Buffers and states that every call of one coder shares.
struct workspace {
    // The buffers are allocated once and reused for all files, which keeps allocation out of the
    // timings. They start uninitialised, and compress and expand use them as scratch space, so one
    // workspace must not serve two threads at once.
    std::unique_ptr<std::uint8_t[]> ours_implode{new std::uint8_t[implode::IMPLODE_WORK_SIZE]};
    std::unique_ptr<std::uint8_t[]> ours_explode{new std::uint8_t[implode::EXPLODE_WORK_SIZE]};
    // One area serves both directions of pklib, which works because it is cleared before each
    // call.
    std::unique_ptr<std::uint8_t[]> pklib{new std::uint8_t[coders::PKLIB_WORK_SIZE]};
    coders::zlib_coder zlib;
};

// Room for a packed stream from any of the three coders, even when the data grows. For 8000 bytes
// the first term is 8000 + 1000 + 1024 = 10024, and zlib's own bound is taken if it is larger. The
// result is above the input size, so a buffer this large can hold unpacked data too.
std::size_t packed_capacity(std::size_t size) {
    return std::max(size + size / 8 + 1024, coders::zlib_coder::bound(size));
}

// Runs one coder on its own work area and hands back its outcome, for the checks in measure_sizes.
// measure_speeds does not use it, because the clearing of pklib's area would then be timed.
coders::outcome compress(workspace& w, coder c, const bytes& in, std::uint8_t* out, std::size_t capacity) {
    switch (c) {
    case OURS: return coders::ours_implode(in.data(), in.size(), out, capacity, w.ours_implode.get());
    case PKLIB:
        std::memset(w.pklib.get(), 0, coders::PKLIB_WORK_SIZE);
        return coders::pklib_implode(in.data(), in.size(), out, capacity, w.pklib.get());
    case ZLIB: break;
    }
    // ZLIB leaves the switch and ends here, so the function returns a value on every path.
    return w.zlib.deflate(in.data(), in.size(), out, capacity);
}

// The counterpart of compress. Coder and stream are chosen apart, which lets measure_sizes give
// our stream to pklib.
coders::outcome expand(workspace& w, coder c, const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                       std::size_t capacity) {
    switch (c) {
    case OURS: return coders::ours_explode(in, size, out, capacity, w.ours_explode.get());
    case PKLIB:
        std::memset(w.pklib.get(), 0, coders::PKLIB_WORK_SIZE);
        return coders::pklib_explode(in, size, out, capacity, w.pklib.get());
    case ZLIB: break;
    }
    return w.zlib.inflate(in, size, out, capacity);
}

// ------------------------------------------------------------------ sizes and checks

void measure_sizes(workspace& w, file_result& f, std::vector<bytes>& streams) {
    const std::size_t capacity = packed_capacity(f.data.size());
    // The 64 spare bytes let a decoder that gives slightly too much report a wrong size instead of
    // running into the end of the buffer.
    bytes out(f.data.size() + 64);
    // All coders get a slot, also those that fail, so that streams[c] can be indexed by coder
    // without a check.
    streams.assign(CODERS, bytes());
    for (int c = 0; c < CODERS; ++c) {
        bytes& s = streams[static_cast<std::size_t>(c)];
        // The vector is first given its full capacity so that the coder can write into it, then
        // cut down to the size the coder reports.
        s.resize(capacity);
        const auto packed = compress(w, coder(c), f.data, s.data(), capacity);
        s.resize(packed.size);
        // Recorded before the result is checked, so the size reported by a failed call also enters
        // the totals. main prints "failed" in place of our total when one of our streams failed.
        f.packed[c] = packed.size;
        if (!packed.ok()) {
            f.ok[c] = false;
            f.problem += std::string(" ") + coder_names[c] + " compression failed (result " +
                         std::to_string(packed.code) + (packed.overflow ? ", overflow)" : ")");
            // There is no stream to expand, so the round trip is left out and the next coder gets
            // its turn.
            continue;
        }
        const auto back = expand(w, coder(c), s.data(), s.size(), out.data(), out.size());
        // The order matters: the content is compared once the call has succeeded and the size is
        // known to be right.
        if (!back.ok() || back.size != f.data.size() || !std::equal(f.data.begin(), f.data.end(), out.begin())) {
            f.ok[c] = false;
            f.problem += std::string(" ") + coder_names[c] + " round trip failed (result " +
                         std::to_string(back.code) + ", " + std::to_string(back.size) + " bytes)";
        }
    }
    // Tried on streams that our own explode has restored, so a failure here points to the
    // agreement between the two coders and not to a broken stream.
    if (f.ok[OURS]) { // interop: pklib's explode reads our stream
        const bytes& s = streams[OURS];
        const auto back = expand(w, PKLIB, s.data(), s.size(), out.data(), out.size());
        f.pklib_reads_ours =
            back.ok() && back.size == f.data.size() && std::equal(f.data.begin(), f.data.end(), out.begin());
        if (!f.pklib_reads_ours)
            f.problem += " pklib's explode does not restore our stream (result " + std::to_string(back.code) + ")";
    }
}

// The optimum is slow: files are shared out to threads, largest first.
void measure_optima(std::vector<file_result>& files, unsigned threads) {
    // The threads work through a sorted list of indices, and the files themselves stay in place,
    // as streams and the later tables refer to them by position.
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A large file begun last would keep one thread busy while the others had nothing left to do;
    // starting with the large ones evens out the finish.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return files[a].data.size() > files[b].data.size(); });
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // fetch_add gives each position to exactly one worker, and a worker stops at the first
        // position past the end. Workers write to different records and the vector is not resized
        // meanwhile, so the counter is the one thing that needs to be atomic.
        for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
            file_result& f = files[order[k]];
            // The literal mode and the 4096-byte dictionary must be those of the compared streams,
            // or the ratio of ours to the optimum would mean nothing.
            f.optimum = test::optimal_stream_bytes(f.data.data(), f.data.size(), implode::LITERALS_BINARY, 4096);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t)
        pool.emplace_back(worker);
    // Joining makes the results visible to the caller and makes sure that no worker is still using
    // a core when the speeds are measured.
    for (auto& t : pool)
        t.join();
}

// ------------------------------------------------------------------ speeds

// One sample: `repeat` calls, each timed on its own (pklib's work area is
// cleared before each call, outside the timing). Returns ns per call.
template <class Call> double sample(unsigned repeat, Call&& call) {
    // The call returns its own time in nanoseconds, and the sum is divided by the number of calls,
    // so repeat must be at least 1. One sample is therefore a mean; the median is taken later,
    // over the rounds.
    double total = 0;
    for (unsigned i = 0; i < repeat; ++i)
        total += call();
    return total / repeat;
}

// Each round takes one sample per file, coder and direction, so a slow spell of the machine
// touches all coders instead of spoiling one. The streams must be those measure_sizes made for the
// same files in the same order, and rounds must be at least 1.
void measure_speeds(workspace& w, std::vector<file_result>& files, const std::vector<std::vector<bytes>>& streams,
                    unsigned rounds) {
    constexpr std::size_t min_bytes_per_sample = 256 * 1024;
    // Flat tables with one list of samples per file and coder, at index i * CODERS + c: zlib on
    // file 2 is at 2 * 3 + 2 = 8.
    std::vector<std::vector<double>> imp(files.size() * CODERS), exp(files.size() * CODERS);
    // One output buffer, sized for the largest file and allocated before the timing starts, serves
    // both directions.
    std::size_t capacity = 0;
    for (const auto& f : files)
        capacity = std::max(capacity, packed_capacity(f.data.size()));
    bytes out(capacity);
    const auto started = clock_type::now();
    for (unsigned round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const file_result& f = files[i];
            // Small files are repeated until about 256 KiB have gone through, as one short call
            // would be lost in the clock's noise. A file of 1000 bytes gets (262144 + 999) / 1000
            // = 263 calls, one of 256 KiB or more gets a single call. The inner max keeps the
            // divisor from being zero.
            const unsigned repeat = static_cast<unsigned>(
                std::max<std::size_t>(1, (min_bytes_per_sample + f.data.size() - 1) / std::max<std::size_t>(1, f.data.size())));
            // A B C, then B C A, then C A B: no coder always runs first.
            for (int k = 0; k < CODERS; ++k) {
                const coder c = coder((k + static_cast<int>(round)) % CODERS);
                // A coder that failed on this file adds no samples, so its lists stay empty; the
                // loop that takes the medians has to skip it in the same way.
                if (!f.ok[c])
                    continue;
                imp[i * CODERS + static_cast<std::size_t>(c)].push_back(sample(repeat, [&] {
                    // Done before t0 is read, so that pklib starts each call from a cleared area
                    // without the clearing counting against it.
                    if (c == PKLIB)
                        std::memset(w.pklib.get(), 0, coders::PKLIB_WORK_SIZE);
                    const auto t0 = clock_type::now();
                    // The outcomes are ignored here because measure_sizes has already checked the
                    // same calls on the same data.
                    switch (c) {
                    case OURS: coders::ours_implode(f.data.data(), f.data.size(), out.data(), out.size(), w.ours_implode.get()); break;
                    case PKLIB: coders::pklib_implode(f.data.data(), f.data.size(), out.data(), out.size(), w.pklib.get()); break;
                    case ZLIB: w.zlib.deflate(f.data.data(), f.data.size(), out.data(), out.size()); break;
                    }
                    return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
                }));
            }
            // Unpacking is timed in a loop of its own, on the streams kept from measure_sizes,
            // with the same turn of order as packing.
            for (int k = 0; k < CODERS; ++k) {
                const coder c = coder((k + static_cast<int>(round)) % CODERS);
                if (!f.ok[c])
                    continue;
                const bytes& s = streams[i][static_cast<std::size_t>(c)];
                exp[i * CODERS + static_cast<std::size_t>(c)].push_back(sample(repeat, [&] {
                    if (c == PKLIB)
                        std::memset(w.pklib.get(), 0, coders::PKLIB_WORK_SIZE);
                    const auto t0 = clock_type::now();
                    switch (c) {
                    case OURS: coders::ours_explode(s.data(), s.size(), out.data(), out.size(), w.ours_explode.get()); break;
                    case PKLIB: coders::pklib_explode(s.data(), s.size(), out.data(), out.size(), w.pklib.get()); break;
                    case ZLIB: w.zlib.inflate(s.data(), s.size(), out.data(), out.size()); break;
                    }
                    return std::chrono::duration<double, std::nano>(clock_type::now() - t0).count();
                }));
            }
        }
        note("timing round %u of %u done (%.1f s)", round + 1, rounds, seconds_since(started));
    }
    // Coders that failed keep the time 0 they started with.
    for (std::size_t i = 0; i < files.size(); ++i)
        for (int c = 0; c < CODERS; ++c) {
            if (!files[i].ok[c])
                continue;
            files[i].implode_ns[c] = median(imp[i * CODERS + static_cast<std::size_t>(c)]);
            files[i].explode_ns[c] = median(exp[i * CODERS + static_cast<std::size_t>(c)]);
        }
}

// ------------------------------------------------------------------ memory

struct run_result {
    // Tells whether the measurement itself worked. The exit status of the measured program is a
    // separate matter and is found in status, so callers must look at started first.
    bool started = false;
    long maxrss_kib = 0;
    int status = -1;
    double wall_ms = 0;
};

// Runs peak-rss (small and static) which runs the program: see peak_rss.cpp
// for why the measurement must not be made from this (large) process.
// A run on one thread (every such run says ZORBEK_THREADS=1) stays on one
// CPU, where its recorded peak is exact (see peak_rss.cpp).
run_result run_measured(const options& o, const std::string& dir, const std::vector<std::string>& program) {
    run_result r;
    const std::string log_file = dir + "/.log";
    const char* threads = std::getenv("ZORBEK_THREADS");
    const bool one_thread = threads != nullptr && std::strcmp(threads, "1") == 0;
    std::vector<std::string> args = {"-C", dir, "-l", log_file, "-w"};
    if (one_thread)
        args.push_back("-1");
    args.push_back("--");
    args.insert(args.end(), program.begin(), program.end());
    const test::run_result run = test::run_in(dir, o.peak_rss, args);
    if (run.status != 0)
        return r;
    r.started = std::sscanf(run.out.c_str(), "maxrss_kib=%ld status=%d wall_ms=%lf", &r.maxrss_kib, &r.status,
                            &r.wall_ms) == 3;
    return r;
}

// Gives a short reason for a failed run. The result is empty when the log cannot be opened or has
// no line with text.
std::string last_log_line(const std::string& dir) {
    std::FILE* f = std::fopen((dir + "/.log").c_str(), "r");
    if (!f)
        return "";
    char line[512] = "";
    std::string last;
    // A line longer than the buffer arrives in pieces, and the last piece is then what is
    // returned.
    while (std::fgets(line, sizeof line, f)) { // the last non-empty line says most
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (!s.empty())
            last = s;
    }
    std::fclose(f);
    return last;
}

// Writes `size` bytes made by cycling through the corpus: the same mix of
// kinds as the corpus, and since the window is 4 KiB the repetition does
// not make it easier to compress.
bool write_cycled(const std::string& path, const std::vector<file_result>& files, std::uint64_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::uint64_t written = 0;
    bool ok = true;
    // The outer loop starts the corpus again and the inner one cuts the last piece to fit. Files
    // of 600 and 300 bytes with a size of 1000 give 600 + 300, then the first 100 bytes of the
    // first file.
    while (ok && written < size)
        for (const auto& file : files) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.data.size(), size - written));
            if (std::fwrite(file.data.data(), 1, n, f) != n) {
                ok = false;
                break;
            }
            written += n;
            if (written == size)
                break;
        }
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // Its result counts because buffered data may reach the disk as late as this, and a full disk
    // may show up here.
    return std::fclose(f) == 0 && ok;
}

// Flushes a file to disk. A program file that is still being written back
// has some of its pages locked, and the kernel's fault-around skips those:
// its peak RSS then comes out up to about 130 KiB lower than on a quiet file.
void settle(const std::string& path) {
    // Opening for reading is enough for fsync on Linux. A file that cannot be opened is passed
    // over in silence, since a run that needs it will report the trouble itself.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// What a thread's stack may touch, in the bound of the peak RSS on threads.
constexpr long THREAD_STACK_KIB = 64;

// An empty problem means that packing, unpacking and the comparison all went well. The other
// fields are to be used as results after that check.
struct memory_row {
    std::uint64_t input = 0;
    run_result pack, unpack;
    bool restored = false;
    std::uint64_t package_size = 0;
    std::string problem;
};

// A warm-up run (not measured) comes before a measured one where it is
// cheap: the first run of a freshly written program file can map fewer of
// its pages than every later one.
memory_row measure_memory(const options& o, const std::vector<file_result>& files, std::uint64_t size,
                          const char* tag, bool warm_up_packing, bool keep_input = false) {
    // The steps depend on each other: write the input, flush, pack, flush the package, unpack,
    // compare. The first failure sets problem, which keeps the later steps from running.
    memory_row row;
    row.input = size;
    const std::string dir = o.scratch;
    // The names carry no directory because the measured programs run inside the scratch directory;
    // this process puts dir in front for its own file calls. The tag keeps inputs of different
    // sizes apart.
    const std::string in = std::string("IN") + tag, pkg = std::string("PKG") + tag, out = std::string("OUT") + tag;
    // Clears what an interrupted run may have left. An old package would otherwise pass the stat
    // below as if this run had made it.
    for (const char* name : {in.c_str(), pkg.c_str(), out.c_str(), "TEMPFILE", ".log", ".peak-rss"})
        std::remove((dir + "/" + name).c_str());
    note("memory: writing %s input of %" PRIu64 " bytes", tag, size);
    if (!write_cycled(dir + "/" + in, files, size)) {
        row.problem = "could not write the input in " + dir;
        return row;
    }
    settle(dir + "/" + in);
    settle(o.zorbek);
    note("memory: packing %s", tag);
    // The result of the warm-up is dropped, and its package is deleted so that the measured run
    // creates the file anew.
    if (warm_up_packing) {
        run_measured(o, dir, {o.zorbek, "INFILE=" + in, "OUTFILE=" + pkg});
        std::remove((dir + "/" + pkg).c_str());
    }
    row.pack = run_measured(o, dir, {o.zorbek, "INFILE=" + in, "OUTFILE=" + pkg});
    if (!row.pack.started)
        row.problem = "peak-rss could not run zorbek";
    else if (row.pack.status != 0)
        row.problem = "packing exited with status " + std::to_string(row.pack.status) + ": " + last_log_line(dir);
    struct stat st {};
    // A package is looked for only if packing reported success. The else branch tests problem
    // again so that an earlier message is not replaced by "packing made no package".
    if (row.problem.empty() && ::stat((dir + "/" + pkg).c_str(), &st) == 0) {
        row.package_size = static_cast<std::uint64_t>(st.st_size);
        // The package is itself the program to be run next, and it has just been written, so it
        // needs the same flush as zorbek.
        settle(dir + "/" + pkg);
        note("memory: unpacking %s", tag);
        // This warm-up is not optional, because the package is a new program file in each call of
        // measure_memory. The leading "./" names it in the scratch directory, where it is run.
        run_measured(o, dir, {"./" + pkg, "INFILE=" + in, "OUTFILE=" + out}); // warm-up
        // The output and temporary file of the warm-up go away, so the measured run has the same
        // work to do as a first one.
        std::remove((dir + "/" + out).c_str());
        std::remove((dir + "/TEMPFILE").c_str());
        row.unpack = run_measured(o, dir, {"./" + pkg, "INFILE=" + in, "OUTFILE=" + out});
        // The tests go from cause to effect: could it run, did it exit with 0, are the files the
        // same. The slow comparison is made after the first two have passed, and it sets restored
        // within the condition.
        if (!row.unpack.started)
            row.problem = "peak-rss could not run the package";
        else if (row.unpack.status != 0)
            row.problem = "unpacking exited with status " + std::to_string(row.unpack.status) + ": " + last_log_line(dir);
        else if (!(row.restored = test::same_files(dir + "/" + in, dir + "/" + out)))
            row.problem = "the unpacked file differs from the input";
    } else if (row.problem.empty()) {
        row.problem = "packing made no package";
    }
    // With keep_input the large input stays for the whole-process part, and main deletes it
    // afterwards.
    for (const char* name : {in.c_str(), pkg.c_str(), out.c_str(), "TEMPFILE", ".log", ".peak-rss"})
        if (!keep_input || name != in.c_str())
            std::remove((dir + "/" + name).c_str());
    return row;
}

// ------------------------------------------------------------------ printing

std::string short_name(const std::string& name, std::size_t width) {
    // Long names lose their beginning, as the end of a path tells files apart better. With a width
    // of 24 the result is three dots and the last 21 characters; the width must be at least 3.
    if (name.size() <= width)
        return name;
    return "..." + name.substr(name.size() - (width - 3));
}

// Bytes per nanosecond times 1000 is megabytes of 10^6 bytes per second: 1000000 bytes in 2000000
// ns is 0.5 * 1000 = 500 MB/s. A time of 0, which stands for not measured, gives 0.
double mbps(std::uint64_t size, double ns) { return ns > 0 ? static_cast<double>(size) / ns * 1e3 : 0; }

// Units are used for exact multiples, so nothing is rounded away: 64000000 becomes "64 MB", but
// 1500000 stays "1500000 bytes".
std::string human(std::uint64_t n) {
    if (n % 1000000000 == 0)
        return std::to_string(n / 1000000000) + " GB";
    if (n % 1000000 == 0)
        return std::to_string(n / 1000000) + " MB";
    return std::to_string(n) + " bytes";
}

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

std::string cpu_model() {
    std::FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f)
        return "unknown CPU";
    char line[512];
    std::string model = "unknown CPU";
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "model name", 10) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon) {
                model = colon + 2;
                while (!model.empty() && model.back() == '\n')
                    model.pop_back();
            }
            // Linux lists the processors one after another, and the first entry is enough for the
            // heading. Where no line has this key, the model stays "unknown CPU".
            break;
        }
    std::fclose(f);
    return model;
}

// The cores this process may run on (taskset and cgroups included).
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call can fail, for instance on a machine with more processors than cpu_set_t holds. The
    // fallback may itself return 0 for unknown, so the result is held at 1 or more.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The kind of a generated file is its name's stem ("gen prose"; the small
// files are one kind); a real corpus names the kind in the second column.
std::string generated_kind(const std::string& name) {
    if (name.compare(0, 6, "small/") == 0)
        return "gen small";
    // A name without a dot is used whole, because find then returns npos and substr takes
    // everything.
    return "gen " + name.substr(0, name.find('.'));
}

// Reads DIR/MANIFEST (one file a line: its path in DIR, a tab, then what it
// is) and every file it names.
bool load_manifest(const std::string& dir, bool real, std::vector<file_result>& files, std::size_t& count) {
    bytes manifest;
    if (!test::append_file(dir + "/MANIFEST", manifest)) {
        std::fprintf(stderr, "zorbek-bench: cannot read %s/MANIFEST\n", dir.c_str());
        return false;
    }
    for (const corpus::manifest_entry& e : corpus::parse_manifest(std::string(manifest.begin(), manifest.end()))) {
        file_result f;
        f.name = e.name;
        f.kind = real && !e.kind.empty() ? e.kind : generated_kind(e.name);
        if (!test::append_file(dir + "/" + e.name, f.data)) {
            std::fprintf(stderr, "zorbek-bench: cannot read %s/%s\n", dir.c_str(), e.name.c_str());
            return false;
        }
        files.push_back(std::move(f));
        ++count;
    }
    return true;
}

// FNV-1a over every corpus file's name, kind and bytes, in order (the files
// given on the command line are not the corpus).
std::uint64_t corpus_fingerprint(const std::vector<file_result>& files, std::size_t count) {
    std::uint64_t h = test::FNV1A_START;
    for (std::size_t i = 0; i < count; ++i) {
        const file_result& f = files[i];
        const std::string label = f.name + '\t' + f.kind + '\n';
        h = test::fnv1a(label.data(), label.size(), h);
        h = test::fnv1a(f.data.data(), f.data.size(), h);
    }
    return h;
}

// ------------------------------------------------------------------ the steps of main

// The command line, then the defaults that depend on the machine; every
// path is made absolute, since the measured programs run in the scratch
// directory.
int parse_options(int argc, char** argv, options& o) {
    // The options whose value is kept as it stands.
    const std::pair<const char*, std::string*> texts[] = {
        {"--corpus", &o.corpus},     {"--real", &o.real},         {"--zorbek-before", &o.zorbek_before},
        {"--zorbek", &o.zorbek},     {"--peak-rss", &o.peak_rss}, {"--scratch", &o.scratch},
        {"--frontier", &o.frontier}, {"--plots", &o.plots}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zorbek-bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        const auto text = std::find_if(std::begin(texts), std::end(texts), [&](const auto& t) { return a == t.first; });
        if (text != std::end(texts))
            *text->second = value();
        else if (a == "--no-whole")
            o.whole = false;
        else if (a == "--rounds")
            o.rounds = static_cast<unsigned>(std::max(0, std::atoi(value().c_str())));
        else if (a == "--threads")
            o.threads = static_cast<unsigned>(std::max(1, std::atoi(value().c_str())));
        else if (a == "--big")
            o.big = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--help" || a == "-h") {
            std::printf("usage: zorbek-bench [--corpus DIR] [--real DIR] [--rounds N] [--threads N] [--zorbek PATH]\n"
                        "                    [--zorbek-before PATH] [--no-whole] [--peak-rss PATH] [--scratch DIR]\n"
                        "                    [--big BYTES] [--frontier CSV] [--plots DIR] [FILE...]\n");
            std::exit(0);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "zorbek-bench: unknown option %s\n", a.c_str());
            return 2;
        } else
            o.extra.push_back(a);
    }
    if (o.threads == 0)
        o.threads = usable_cores();
    for (std::string* path : {&o.zorbek, &o.zorbek_before, &o.peak_rss, &o.scratch})
        if (!path->empty() && (*path)[0] != '/') {
            char cwd[4096];
            if (::getcwd(cwd, sizeof cwd))
                *path = std::string(cwd) + "/" + *path;
        }
    return 0;
}

// What is measured: the generated corpus's files, the real corpus's, then
// the files given on the command line.
struct input_set {
    std::vector<file_result> files;
    std::size_t corpus_files = 0, real_files = 0; // the first corpus_files + real_files of files
    std::uint64_t bytes = 0;
};

int load_input(const options& o, input_set& in) {
    if (!o.corpus.empty() && !load_manifest(o.corpus, false, in.files, in.corpus_files))
        return 1;
    if (!o.real.empty() && !load_manifest(o.real, true, in.files, in.real_files))
        return 1;
    for (const auto& path : o.extra) {
        file_result f;
        f.name = path;
        f.kind = "given";
        if (!test::append_file(path, f.data)) {
            std::fprintf(stderr, "zorbek-bench: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        if (f.data.empty()) {
            note("%s is empty: left out (pklib's explode cannot read the stream of no data)", path.c_str());
            continue;
        }
        in.files.push_back(std::move(f));
    }
    if (in.files.empty()) {
        std::fprintf(stderr, "zorbek-bench: no files (give --corpus DIR or FILEs)\n");
        return 2;
    }
    for (const auto& f : in.files)
        in.bytes += f.data.size();
    return 0;
}

// The coders in this process: sizes and round trips, the optimum, then the
// speeds (on this thread only, once the optimum's threads have ended).
// Returns how long the optimum search took, in seconds.
double measure_coders(const options& o, input_set& in) {
    workspace w;
    std::vector<std::vector<bytes>> streams(in.files.size());
    auto started = clock_type::now();
    for (std::size_t i = 0; i < in.files.size(); ++i)
        measure_sizes(w, in.files[i], streams[i]);
    note("sizes and round trips: %zu files, %" PRIu64 " bytes (%.1f s)", in.files.size(), in.bytes,
         seconds_since(started));
    started = clock_type::now();
    note("searching the optimum on %u threads", o.threads);
    measure_optima(in.files, o.threads);
    const double optimum_seconds = seconds_since(started);
    note("optimum done (%.1f s)", optimum_seconds);
    if (o.rounds > 0)
        measure_speeds(w, in.files, streams, o.rounds);
    return optimum_seconds;
}

// The release zorbek's runs, as a user starts it.
struct process_runs {
    bool wanted = false;           // bench/run gave the programs and the scratch directory
    memory_row small_run, big_run; // one thread
    whole_process::setup whole;
    std::vector<whole_process::tool_row> tools;
    kinds_report::process_figures process;
};

// Packing with ZORBEK_THREADS=0: a coding thread per usable core (at most
// 63) beside the one that reads and writes, on 1 MB, on a busy input that
// fills the ring (two segments per thread) eight times over and is at least
// 64 MB, and on the large input.
void measure_all_threads(const options& o, const std::vector<file_result>& files, const memory_row& one_thread_small,
                         kinds_report::rss_pair& all) {
    const unsigned threads = std::min(usable_cores(), 63u);
    const std::uint64_t busy =
        std::max<std::uint64_t>(64, (16ull * threads * implode::IMPLODE_SEGMENT_SIZE + 999999) / 1000000) * 1000000;
    ::setenv("ZORBEK_THREADS", "0", 1);
    const memory_row small_all = measure_memory(o, files, 1000000, "1M", true);
    const memory_row busy_all =
        small_all.problem.empty() ? measure_memory(o, files, std::min(busy, o.big), "B", false) : memory_row{};
    const memory_row big_all = busy_all.problem.empty() ? measure_memory(o, files, o.big, "1G", false) : memory_row{};
    ::unsetenv("ZORBEK_THREADS");
    all.measured = small_all.problem.empty() && busy_all.problem.empty() && big_all.problem.empty();
    all.pack_small = small_all.pack.maxrss_kib;
    all.pack_busy = busy_all.pack.maxrss_kib;
    all.pack_large = big_all.pack.maxrss_kib;
    all.unpack_small = small_all.unpack.maxrss_kib;
    all.unpack_large = big_all.unpack.maxrss_kib;
    all.busy_input = std::min(busy, o.big);
    all.problem = !small_all.problem.empty() ? small_all.problem
                  : !busy_all.problem.empty() ? busy_all.problem
                                              : big_all.problem;
    // The bound: the one-thread run's peak on the small input (the program,
    // its buffers and the serial work area), and per thread its work area
    // and a stack's first pages.
    all.threads = threads;
    all.bound_kib = one_thread_small.pack.maxrss_kib +
                    static_cast<long>(threads) *
                        static_cast<long>(implode::IMPLODE_PIPELINE_WORK_SIZE / 1024 + THREAD_STACK_KIB);
}

// The memory of packing and unpacking on one thread, then the whole process
// on the large input that the memory part leaves, then the memory on all
// threads when the release zorbek reads ZORBEK_THREADS.
process_runs measure_processes(const options& o, const std::vector<file_result>& files) {
    process_runs runs;
    runs.wanted = !o.zorbek.empty() && !o.peak_rss.empty() && !o.scratch.empty();
    runs.whole = {o.zorbek, o.zorbek_before, o.scratch, "IN1G", o.big, usable_cores()};
    runs.process.large_input = o.big;
    if (!runs.wanted)
        return runs;
    ::mkdir(o.scratch.c_str(), 0755);
    // The default is one thread; saying so keeps these runs the same once
    // the variable is read.
    ::setenv("ZORBEK_THREADS", "1", 1);
    runs.small_run = measure_memory(o, files, 1000000, "1M", true);
    if (runs.small_run.problem.empty())
        runs.big_run = measure_memory(o, files, o.big, "1G", false, o.whole); // zorbek is warm by now
    else
        runs.big_run.problem = "not run";
    ::unsetenv("ZORBEK_THREADS");
    if (o.whole && runs.big_run.problem.empty()) {
        runs.tools = whole_process::measure_tools(runs.whole);
        runs.process.threads = whole_process::measure_threads(runs.whole);
    }
    std::remove((o.scratch + "/" + runs.whole.input).c_str());
    kinds_report::rss_pair& one = runs.process.one_thread;
    one.measured = runs.small_run.problem.empty() && runs.big_run.problem.empty();
    one.pack_small = runs.small_run.pack.maxrss_kib;
    one.pack_large = runs.big_run.pack.maxrss_kib;
    one.unpack_small = runs.small_run.unpack.maxrss_kib;
    one.unpack_large = runs.big_run.unpack.maxrss_kib;
    one.problem = runs.small_run.problem.empty() ? runs.big_run.problem : runs.small_run.problem;
    runs.process.all_threads_built = whole_process::honours_threads(o.zorbek);
    if (runs.process.all_threads_built)
        measure_all_threads(o, files, runs.small_run, runs.process.all_threads);
    return runs;
}

std::vector<kinds_report::file_figures> figures_of(const std::vector<file_result>& files) {
    std::vector<kinds_report::file_figures> figures;
    for (const auto& f : files)
        figures.push_back({f.name, f.kind, f.data.size(), f.packed[OURS], f.packed[PKLIB], f.optimum,
                           f.implode_ns[OURS], f.implode_ns[PKLIB], f.explode_ns[OURS], f.explode_ns[PKLIB], f.ok[OURS]});
    return figures;
}

// What was measured, where, and on which corpus. Returns true when the
// corpus is the frozen one (and no file was given besides).
bool print_heading(const options& o, const input_set& in) {
    std::printf("\nzorbek benchmark: implode streams with binary literals and a 4096-byte dictionary (what packing writes)\n");
    std::printf("machine: %s, %u cores; timings on one thread, %u rounds interleaved (ours, pklib, zlib), medians\n",
                cpu_model().c_str(), usable_cores(), o.rounds);
    std::printf("input: %zu files, %" PRIu64 " bytes: %zu of the generated corpus, %zu of the real corpus, %zu given "
                "on the command line\n",
                in.files.size(), in.bytes, in.corpus_files, in.real_files,
                in.files.size() - in.corpus_files - in.real_files);
    const std::uint64_t corpus_print = corpus_fingerprint(in.files, in.corpus_files + in.real_files);
    const bool frozen_corpus = corpus_print == FROZEN_CORPUS && in.files.size() == in.corpus_files + in.real_files;
    std::printf("corpus fingerprint %016" PRIx64 ": %s (frozen corpus %016" PRIx64 ")\n", corpus_print,
                frozen_corpus ? "the frozen corpus" : "CORPUS CHANGED", FROZEN_CORPUS);
    return frozen_corpus;
}

// The sizes summed over every file, and what the targets and the checks
// read of them.
struct size_totals {
    std::uint64_t packed[CODERS] = {}, optimum = 0;
    const file_result* worst = nullptr; // the highest ours/pklib of the files ours restored
    double worst_ratio = 0;
    std::size_t below_optimum = 0;      // files where ours beat the "optimum"
    bool every_file_close = true;       // no file's stream more than 0.1% larger than pklib's
    bool all_ok = true;                 // every round trip of every coder, and pklib reads ours
    bool ours_ok = true;                // ours restored every file
    double vs_pklib = 0, vs_optimum = 0;
};

size_totals sum_sizes(const std::vector<file_result>& files) {
    size_totals t;
    for (const auto& f : files) {
        for (int c = 0; c < CODERS; ++c)
            t.packed[c] += f.packed[c];
        t.optimum += f.optimum;
        const double vs_pklib = static_cast<double>(f.packed[OURS]) / static_cast<double>(f.packed[PKLIB]);
        if (f.ok[OURS] && (!t.worst || vs_pklib > t.worst_ratio)) {
            t.worst = &f;
            t.worst_ratio = vs_pklib;
        }
        if (f.ok[OURS] && f.packed[OURS] < f.optimum)
            ++t.below_optimum;
        t.every_file_close = t.every_file_close && f.packed[OURS] * 1000 <= f.packed[PKLIB] * 1001;
        t.all_ok = t.all_ok && f.ok[OURS] && f.ok[PKLIB] && f.ok[ZLIB] && f.pklib_reads_ours;
        t.ours_ok = t.ours_ok && f.ok[OURS];
    }
    t.vs_pklib = static_cast<double>(t.packed[OURS]) / static_cast<double>(t.packed[PKLIB]);
    t.vs_optimum = static_cast<double>(t.packed[OURS]) / static_cast<double>(t.optimum);
    return t;
}

void print_sizes(const options& o, const input_set& in, const size_totals& t, double optimum_seconds) {
    std::printf("\nSIZES (bytes; optimum = the shortest stream the format can express; gzip -6 for reference)\n");
    std::printf("%-24s %11s %11s %11s %11s %10s %9s %11s\n", "file", "input", "ours", "pklib", "optimum",
                "ours/pklib", "ours/opt", "gzip -6");
    for (const auto& f : in.files) {
        if (f.ok[OURS])
            std::printf("%-24s %11zu %11" PRIu64 " %11" PRIu64 " %11" PRIu64 " %10.4f %9.4f %11" PRIu64 "%s\n",
                        short_name(f.name, 24).c_str(), f.data.size(), f.packed[OURS], f.packed[PKLIB], f.optimum,
                        static_cast<double>(f.packed[OURS]) / static_cast<double>(f.packed[PKLIB]),
                        static_cast<double>(f.packed[OURS]) / static_cast<double>(f.optimum), f.packed[ZLIB],
                        f.problem.empty() ? "" : "  (see CHECKS)");
        else
            std::printf("%-24s %11zu %11s %11" PRIu64 " %11" PRIu64 " %10s %9s %11" PRIu64 "  (see CHECKS)\n",
                        short_name(f.name, 24).c_str(), f.data.size(), "failed", f.packed[PKLIB], f.optimum, "-",
                        "-", f.packed[ZLIB]);
    }
    if (t.ours_ok)
        std::printf("%-24s %11" PRIu64 " %11" PRIu64 " %11" PRIu64 " %11" PRIu64 " %10.4f %9.4f %11" PRIu64 "\n",
                    "TOTAL", in.bytes, t.packed[OURS], t.packed[PKLIB], t.optimum, t.vs_pklib, t.vs_optimum,
                    t.packed[ZLIB]);
    else
        std::printf("%-24s %11" PRIu64 " %11s %11" PRIu64 " %11" PRIu64 " %10s %9s %11" PRIu64 "\n", "TOTAL",
                    in.bytes, "failed", t.packed[PKLIB], t.optimum, "-", "-", t.packed[ZLIB]);
    const double input = static_cast<double>(in.bytes);
    std::printf("%-24s %11s %10.2f%% %10.2f%% %10.2f%% %10s %9s %10.2f%%\n", "  of the input", "",
                100.0 * static_cast<double>(t.packed[OURS]) / input, 100.0 * static_cast<double>(t.packed[PKLIB]) / input,
                100.0 * static_cast<double>(t.optimum) / input, "", "", 100.0 * static_cast<double>(t.packed[ZLIB]) / input);
    std::printf("pklib above the optimum: %+.2f%%; optimum search %.1f s on %u threads\n",
                100.0 * (static_cast<double>(t.packed[PKLIB]) / static_cast<double>(t.optimum) - 1), optimum_seconds,
                o.threads);
}

// The per-file median times summed over every file, and ours against pklib.
struct speed_totals {
    double implode_ns[CODERS] = {}, explode_ns[CODERS] = {};
    double implode_speedup = 0, explode_speedup = 0;
};

speed_totals sum_speeds(const std::vector<file_result>& files) {
    speed_totals t;
    for (const auto& f : files)
        for (int c = 0; c < CODERS; ++c) {
            t.implode_ns[c] += f.implode_ns[c];
            t.explode_ns[c] += f.explode_ns[c];
        }
    t.implode_speedup = t.implode_ns[OURS] > 0 ? t.implode_ns[PKLIB] / t.implode_ns[OURS] : 0;
    t.explode_speedup = t.explode_ns[OURS] > 0 ? t.explode_ns[PKLIB] / t.explode_ns[OURS] : 0;
    return t;
}

void print_speeds(const options& o, const input_set& in, const speed_totals& t) {
    std::printf("\nSPEED (MB/s of uncompressed data, 1 MB = 10^6 bytes; median of %u rounds)\n", o.rounds);
    if (o.rounds == 0) {
        std::printf("not measured (--rounds 0)\n");
        return;
    }
    std::printf("%-24s %9s %9s %8s  %9s %9s %8s  %9s %9s\n", "", "implode", "", "", "explode", "", "", "gzip -6",
                "gunzip");
    std::printf("%-24s %9s %9s %8s  %9s %9s %8s  %9s %9s\n", "file", "ours", "pklib", "ours/pk", "ours", "pklib",
                "ours/pk", "zlib", "zlib");
    for (const auto& f : in.files) {
        const std::uint64_t n = f.data.size();
        std::printf("%-24s %9.1f %9.1f %8.2f  %9.1f %9.1f %8.2f  %9.1f %9.1f\n", short_name(f.name, 24).c_str(),
                    mbps(n, f.implode_ns[OURS]), mbps(n, f.implode_ns[PKLIB]),
                    f.implode_ns[OURS] > 0 ? f.implode_ns[PKLIB] / f.implode_ns[OURS] : 0, mbps(n, f.explode_ns[OURS]),
                    mbps(n, f.explode_ns[PKLIB]), f.explode_ns[OURS] > 0 ? f.explode_ns[PKLIB] / f.explode_ns[OURS] : 0,
                    mbps(n, f.implode_ns[ZLIB]), mbps(n, f.explode_ns[ZLIB]));
    }
    std::printf("%-24s %9.1f %9.1f %8.2f  %9.1f %9.1f %8.2f  %9.1f %9.1f\n", "TOTAL", mbps(in.bytes, t.implode_ns[OURS]),
                mbps(in.bytes, t.implode_ns[PKLIB]), t.implode_speedup, mbps(in.bytes, t.explode_ns[OURS]),
                mbps(in.bytes, t.explode_ns[PKLIB]), t.explode_speedup, mbps(in.bytes, t.implode_ns[ZLIB]),
                mbps(in.bytes, t.explode_ns[ZLIB]));
    std::printf("TOTAL = all input bytes / the sum of the per-file median times; ours vs zlib: implode %.2f x, "
                "explode %.2f x\n",
                t.implode_ns[OURS] > 0 ? t.implode_ns[ZLIB] / t.implode_ns[OURS] : 0,
                t.explode_ns[OURS] > 0 ? t.explode_ns[ZLIB] / t.explode_ns[OURS] : 0);
}

// How much the one-thread peak RSS grows from the small to the large input.
struct memory_growth {
    bool measured = false; // both inputs packed and unpacked
    long pack_kib = 0, unpack_kib = 0;
    bool pass = false;     // each within RSS_SLACK_KIB
};

using reports::RSS_SLACK_KIB;

memory_growth growth_of(const process_runs& runs) {
    memory_growth g;
    g.measured = runs.wanted && runs.small_run.problem.empty() && runs.big_run.problem.empty();
    if (!g.measured)
        return g;
    g.pack_kib = runs.big_run.pack.maxrss_kib - runs.small_run.pack.maxrss_kib;
    g.unpack_kib = runs.big_run.unpack.maxrss_kib - runs.small_run.unpack.maxrss_kib;
    // The target is growth with the input; a long run whose file pages the
    // kernel dropped meanwhile can peak lower, which is no growth.
    g.pass = g.pack_kib <= RSS_SLACK_KIB && g.unpack_kib <= RSS_SLACK_KIB;
    return g;
}

void print_memory(const process_runs& runs, const memory_growth& g) {
    const memory_row& small_run = runs.small_run;
    const memory_row& big_run = runs.big_run;
    std::printf("\nMEMORY (peak RSS of a zorbek process, KiB, from wait4)\n");
    if (!runs.wanted) {
        std::printf("not available: run through bench/run (needs --zorbek, --peak-rss and --scratch)\n");
    } else if (!g.measured) {
        std::printf("not available: %s\n", (!small_run.problem.empty() ? human(small_run.input) + " run: " + small_run.problem
                                                                        : human(big_run.input) + " run: " + big_run.problem)
                                                .c_str());
    } else {
        std::printf("%-10s %14s %14s %12s\n", "", (human(small_run.input) + " input").c_str(),
                    (human(big_run.input) + " input").c_str(), "difference");
        const std::string big = human(big_run.input);
        std::printf("%-10s %14ld %14ld %+12ld   (runs of %.3f s and %.1f s: %.1f MB/s on %s)\n", "packing",
                    small_run.pack.maxrss_kib, big_run.pack.maxrss_kib, g.pack_kib, small_run.pack.wall_ms / 1e3,
                    big_run.pack.wall_ms / 1e3, static_cast<double>(big_run.input) / big_run.pack.wall_ms / 1e3,
                    big.c_str());
        std::printf("%-10s %14ld %14ld %+12ld   (runs of %.3f s and %.1f s: %.1f MB/s on %s)\n", "unpacking",
                    small_run.unpack.maxrss_kib, big_run.unpack.maxrss_kib, g.unpack_kib,
                    small_run.unpack.wall_ms / 1e3, big_run.unpack.wall_ms / 1e3,
                    static_cast<double>(big_run.input) / big_run.unpack.wall_ms / 1e3, big.c_str());
        std::printf("measured by peak-rss (a small static parent), address space randomisation off, program files flushed first\n");
        std::printf("inputs: %" PRIu64 " and %" PRIu64 " bytes cycled from the corpus; packages %" PRIu64 " and %" PRIu64
                    " bytes; both restored byte for byte\n",
                    small_run.input, big_run.input, small_run.package_size, big_run.package_size);
    }
    std::printf("work areas: IMPLODE_WORK_SIZE = %zu bytes, EXPLODE_WORK_SIZE = %zu bytes, IMPLODE_PIPELINE_WORK_SIZE = %zu "
                "bytes per thread on threads (fixed by the header)\n",
                implode::IMPLODE_WORK_SIZE, implode::EXPLODE_WORK_SIZE, implode::IMPLODE_PIPELINE_WORK_SIZE);
    if (runs.process.all_threads.measured) {
        const kinds_report::rss_pair& all = runs.process.all_threads;
        std::printf("packing with ZORBEK_THREADS=0 (%u coding threads): %ld KiB on %s, %ld KiB on %s, %ld KiB on %s; "
                    "bound %ld KiB\n",
                    all.threads, all.pack_small, human(1000000).c_str(), all.pack_busy, human(all.busy_input).c_str(),
                    all.pack_large, human(big_run.input).c_str(), all.bound_kib);
    }
}

// The release zorbek's size, which every package carries. Returns it, or -1
// when it was not given or cannot be read.
std::int64_t print_package(const options& o) {
    std::printf("\nPACKAGE OVERHEAD\n");
    if (o.zorbek.empty()) {
        std::printf("not available: no --zorbek given\n");
        return -1;
    }
    std::int64_t zorbek_size = -1;
    struct stat st {};
    if (::stat(o.zorbek.c_str(), &st) == 0)
        zorbek_size = st.st_size;
    std::printf("release zorbek: %s, %" PRId64 " bytes\n", o.zorbek.c_str(), zorbek_size);
    return zorbek_size;
}

void print_whole(const options& o, const process_runs& runs) {
    if (!runs.wanted || !o.whole)
        return;
    if (!runs.tools.empty())
        whole_process::print(runs.whole, runs.tools, runs.process.threads);
    else
        std::printf("\nWHOLE PROCESS\nnot available: the large input of the memory part was not made\n");
}

void print_target(const char* what, const std::string& value, bool pass) {
    std::printf("%-46s %-36s %s\n", what, value.c_str(), verdict(pass));
}

// The coder's first targets: size and speed against pklib, memory growth.
// The release zorbek's size is not among them: its cap is the size test's,
// and the default coder's targets hold the size that the coders may reach.
void print_targets(const options& o, const size_totals& sizes, const speed_totals& speeds, const process_runs& runs,
                   const memory_growth& memory) {
    std::printf("\nTARGETS (size and speed against pklib, memory growth)\n");
    char value[160];
    if (sizes.ours_ok) {
        std::snprintf(value, sizeof value, "%.4f x pklib", sizes.vs_pklib);
        print_target("1. size: total <= 0.98 x pklib", value, sizes.packed[OURS] * 100 <= sizes.packed[PKLIB] * 98);
        if (sizes.below_optimum) {
            std::snprintf(value, sizeof value, "optimum wrong: above ours on %zu files", sizes.below_optimum);
            print_target("1. size: total within 0.5% of the optimum", value, false);
        } else {
            std::snprintf(value, sizeof value, "%+.3f%% from the optimum", 100 * (sizes.vs_optimum - 1));
            print_target("1. size: total within 0.5% of the optimum", value,
                         sizes.packed[OURS] * 1000 <= sizes.optimum * 1005);
        }
        std::snprintf(value, sizeof value, "worst %+.3f%% (%s)", 100 * (sizes.worst_ratio - 1),
                      sizes.worst ? short_name(sizes.worst->name, 16).c_str() : "-");
        print_target("1. size: no file > 0.1% larger than pklib", value, sizes.every_file_close);
        std::snprintf(value, sizeof value, o.rounds ? "%.2f x pklib" : "not measured", speeds.implode_speedup);
        print_target("2. implode speed >= 2 x pklib", value, speeds.implode_speedup >= 2);
        std::snprintf(value, sizeof value, o.rounds ? "%.2f x pklib" : "not measured", speeds.explode_speedup);
        print_target("3. explode speed >= 4 x pklib", value, speeds.explode_speedup >= 4);
    } else {
        for (const char* what : {"1. size: total <= 0.98 x pklib", "1. size: total within 0.5% of the optimum",
                                 "1. size: no file > 0.1% larger than pklib", "2. implode speed >= 2 x pklib",
                                 "3. explode speed >= 4 x pklib"})
            print_target(what, "our coder failed (see CHECKS)", false);
    }
    std::snprintf(value, sizeof value, "%zu and %zu bytes", implode::IMPLODE_WORK_SIZE, implode::EXPLODE_WORK_SIZE);
    print_target("4. work areas fixed, <= 256 KiB each", value,
                 implode::IMPLODE_WORK_SIZE <= 262144 && implode::EXPLODE_WORK_SIZE <= 262144);
    if (memory.measured) {
        std::snprintf(value, sizeof value, "pack %+ld KiB, unpack %+ld KiB", memory.pack_kib, memory.unpack_kib);
        print_target(("4. peak RSS, 1 MB -> " + human(runs.big_run.input) + ", grows <= 64 KiB").c_str(), value,
                     memory.pass);
    } else {
        print_target("4. peak RSS, 1 MB -> 1 GB, grows <= 64 KiB", "not available", false);
    }
}

std::vector<reports::file> report_files_of(const std::vector<file_result>& files) {
    std::vector<reports::file> report_files;
    for (const auto& f : files)
        report_files.push_back({&f.name, &f.kind, &f.data, f.packed[OURS], f.optimum});
    return report_files;
}

// The memory figures of the compact pair's and the smallest coder's reports,
// which measure as they print: runs of the release zorbek at their level
// (ZORBEK_LEVEL) on one thread.
reports::measure_fn measure_at_level(const options& o, const std::vector<file_result>& files, bool memory_wanted,
                                     const char* level) {
    return [&o, &files, memory_wanted, level](std::uint64_t size, const char* tag) {
        reports::memory_run m;
        if (!memory_wanted) {
            m.problem = "run through bench/run (needs --zorbek, --peak-rss and --scratch)";
            return m;
        }
        ::setenv("ZORBEK_LEVEL", level, 1);
        ::setenv("ZORBEK_THREADS", "1", 1);
        const memory_row row = measure_memory(o, files, size, tag, true);
        ::unsetenv("ZORBEK_LEVEL");
        ::unsetenv("ZORBEK_THREADS");
        m = {row.problem.empty(), row.pack.maxrss_kib, row.unpack.maxrss_kib, row.pack.wall_ms, row.problem};
        return m;
    };
}

void print_checks(const std::vector<file_result>& files, const size_totals& sizes) {
    std::printf("\nCHECKS\n");
    if (sizes.below_optimum)
        std::printf("WARNING: ours is smaller than the optimum on %zu files: the optimum search or the coder is wrong\n",
                    sizes.below_optimum);
    if (sizes.all_ok) {
        std::printf("every stream restored byte for byte (ours, pklib, zlib), and pklib's explode restores every one "
                    "of ours\n");
    } else {
        for (const auto& f : files)
            if (!f.problem.empty())
                std::printf("ERROR %s:%s\n", f.name.c_str(), f.problem.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    options o;
    if (const int rc = parse_options(argc, argv, o))
        return rc;
    input_set in;
    if (const int rc = load_input(o, in))
        return rc;

    // The measurements first, then the reports (but the compact pair's and
    // the smallest coder's, which measure in rounds of their own as they print).
    const double optimum_seconds = measure_coders(o, in);
    const process_runs runs = measure_processes(o, in.files);
    const std::vector<kinds_report::file_figures> figures = figures_of(in.files);
    const size_totals sizes = sum_sizes(in.files);
    const speed_totals speeds = sum_speeds(in.files);
    const memory_growth memory = growth_of(runs);

    const bool frozen_corpus = print_heading(o, in);
    print_sizes(o, in, sizes, optimum_seconds);
    print_speeds(o, in, speeds);
    kinds_report::print_kinds(figures, o.rounds);
    kinds_report::print_frontier(figures, o.rounds, o.frontier, o.plots);
    print_memory(runs, memory);
    const std::int64_t zorbek_size = print_package(o);
    print_whole(o, runs);

    print_targets(o, sizes, speeds, runs, memory);
    kinds_report::print_targets(figures, o.rounds, runs.process);
    kinds_report::print_default_targets(figures, o.rounds, frozen_corpus, o.frontier, zorbek_size);
    const std::vector<reports::file> report_files = report_files_of(in.files);
    const bool compact_ok =
        compact_report::run(report_files, o.rounds, o.big, measure_at_level(o, in.files, runs.wanted, "1"));
    const bool smallest_ok = smallest_report::run(report_files, o.rounds, std::min(usable_cores(), 63u), o.big,
                                                  measure_at_level(o, in.files, runs.wanted, "3"));
    print_checks(in.files, sizes);
    return sizes.all_ok && compact_ok && smallest_ok ? 0 : 1;
}
