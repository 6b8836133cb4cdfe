// Sweeps with the preloaded fault shim: one run for each allocation, each
// read() and each read() or write() call of a packing and an unpacking run, in
// which that allocation fails, that read fails, or an interrupt arrives just
// before that call; packing on threads too, where each thread start also fails
// in turn or takes an interrupt as the thread begins. A first run without a
// fault counts the calls, so the sweeps follow the program as it changes; the
// run past the last call must succeed exactly.
#include "fault_support.h"

#include "implode/implode.h"

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

namespace {

using fault::bytes;

enum class mode { packing, unpacking };
enum class fault_kind { allocation, read, interrupt, thread_start };

struct counts {
    unsigned long allocations = 0, reads = 0, writes = 0, threads = 0;
    // Allocations a run may survive, by number: those the C library makes to
    // start a thread, and the work areas of threads (each larger than the
    // serial coder's), which the run can give up for fewer threads.
    std::set<unsigned long> survivable;
};

struct sweep_case {
    const char* name;
    mode m;
    fault_kind kind;
    const char* threads; // ZORBEK_THREADS, or nullptr for unset
};

// On threads, several segments in more than one batch of three.
const bytes& input_data(const sweep_case& c) {
    static const bytes serial = test::datagen(300000, test::data_kind::mixed, 21);
    static const bytes threaded = test::datagen(4 * implode::IMPLODE_SEGMENT_SIZE - 70000, test::data_kind::mixed, 22);
    return c.threads == nullptr ? serial : threaded;
}
const bytes OTHER = {'o', 't', 'h', 'e', 'r'};

struct shim_run {
    test::run_result result;
    bytes input;       // what INFILE held
    bytes expected;    // what a successful run leaves in OUTFILE
    bytes temp_full;   // TEMPFILE when the run has filled it
};

// One run of the case in a fresh directory, with the shim's settings. The
// expected package is a serial run's.
shim_run run_with(const sweep_case& c, const test::scratch_dir& dir, std::vector<std::string> settings) {
    const mode m = c.m;
    const bytes& data = input_data(c);
    const fault::built_package& package = fault::package_of(c.threads == nullptr ? "sweep" : "sweep-threads", data);
    shim_run run;
    run.input = m == mode::packing ? data : OTHER;
    run.expected = m == mode::packing ? package.package : data;
    run.temp_full = m == mode::packing ? package.stream : package.payload;
    test::write_file(dir / "IN", run.input);
    test::run_options options;
    options.environment = std::move(settings);
    options.environment.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
    if (c.threads != nullptr)
        options.environment.push_back(std::string("ZORBEK_THREADS=") + c.threads);
    const std::string program = m == mode::packing ? ZORBEK_EXE : package.path;
    run.result = test::run_in(dir.path, program, {"INFILE=IN", "OUTFILE=OUT"}, options);
    return run;
}

counts count_calls(const sweep_case& sc) {
    test::scratch_dir dir, report;
    const shim_run run = run_with(sc, dir, {"ZORBEK_FAULT_REPORT=" + (report / "counts").string()});
    EXPECT_EQ(run.result.status, 0);
    counts c;
    std::ifstream in(report / "counts");
    std::string totals, starting, sizes;
    std::getline(in, totals);
    std::getline(in, starting);
    std::getline(in, sizes);
    std::istringstream(totals) >> c.allocations >> c.reads >> c.writes >> c.threads;
    std::istringstream starts(starting);
    for (unsigned long n; starts >> n;)
        c.survivable.insert(n);
    std::istringstream each(sizes);
    unsigned long n = 1;
    for (std::size_t size; each >> size; ++n)
        if (size > implode::IMPLODE_WORK_SIZE)
            c.survivable.insert(n);
    return c;
}

void expect_success(const shim_run& run, mode m, const test::scratch_dir& dir) {
    EXPECT_EQ(run.result.out, m == mode::packing ? fault::PACKED : fault::UNPACKED);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_TRUE(test::same_bytes(run.expected, test::read_file(dir / "OUT")));
    EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
}

// A failed run: status 1, the progress lines of the phase it had reached, the
// message, nothing of OUTFILE, INFILE unchanged, TEMPFILE as far as it got.
void expect_failure(const shim_run& run, mode m, const test::scratch_dir& dir,
                    const std::string& message, const std::string& err) {
    const std::vector<std::string> phases =
        m == mode::packing
            ? std::vector<std::string>{"", fault::COMPRESSING, fault::COMPRESSING + fault::COMPRESSED}
            : std::vector<std::string>{"", fault::DECOMPRESSING, fault::DECOMPRESSING + fault::DECOMPRESSED};
    bool matched = false;
    for (const std::string& phase : phases)
        matched = matched || run.result.out == fault::BANNER + phase + message;
    EXPECT_TRUE(matched) << run.result.out;
    EXPECT_EQ(run.result.err, err);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.signal, 0);
    const bytes temp = fault::expect_only_input_left(dir.path, "IN", run.input);
    EXPECT_TRUE(test::starts_with(run.temp_full, temp));
}

class ShimSweep : public testing::TestWithParam<sweep_case> {};

TEST_P(ShimSweep, EveryCallFailsCleanlyAndThePastTheEndRunSucceeds) {
    const sweep_case& c = GetParam();
    const counts n = count_calls(c);
    ASSERT_GE(n.allocations, 5u);
    ASSERT_GE(n.reads, 4u);
    // On threads, workers must have started, and in more than one batch
    // (every processor is one thread on a machine of one).
    if (c.threads != nullptr && (std::string(c.threads) != "0" || sysconf(_SC_NPROCESSORS_ONLN) > 1))
        ASSERT_GE(n.threads, 2u);
    else
        ASSERT_EQ(n.threads, 0u);
    const unsigned long calls = c.kind == fault_kind::allocation     ? n.allocations
                                : c.kind == fault_kind::read         ? n.reads
                                : c.kind == fault_kind::thread_start ? n.threads
                                                                     : n.reads + n.writes;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    bool succeeded_before = false;
    for (unsigned long i = 1; i <= calls + 1; ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i << " of " << calls);
        test::scratch_dir dir;
        if (c.kind == fault_kind::allocation) {
            const shim_run run = run_with(c, dir, {"ZORBEK_FAULT_ALLOC=" + std::to_string(i)});
            // Memory short for a thread costs speed only.
            if (i > calls || n.survivable.count(i) == 1) {
                expect_success(run, c.m, dir);
                continue;
            }
            expect_failure(run, c.m, dir, fault::NO_MEMORY, "");
            // A failed allocation leaves TEMPFILE untouched by the step it stopped.
            const bytes temp = test::fs::exists(dir / "TEMPFILE") ? test::read_file(dir / "TEMPFILE") : bytes{};
            if (!temp.empty()) {
                EXPECT_TRUE(test::same_bytes(run.temp_full, temp));
            }
        } else if (c.kind == fault_kind::read) {
            const shim_run run = run_with(c, dir, {"ZORBEK_FAULT_READ=" + std::to_string(i)});
            if (i > calls)
                expect_success(run, c.m, dir);
            else
                expect_failure(run, c.m, dir, fault::INTERNAL, "zorbek : Input/output error\n");
        } else if (c.kind == fault_kind::thread_start) {
            // A thread that can't be started, or none from then on: the same
            // package, more slowly. An interrupt taken on a worker as it begins
            // ends the run as one on the main thread does.
            for (const char* later : {"", "+"}) {
                test::scratch_dir failed;
                expect_success(run_with(c, failed, {"ZORBEK_FAULT_THREAD=" + std::to_string(i) + later}), c.m,
                               failed);
            }
            if (i > calls)
                continue;
            const shim_run run = run_with(c, dir,
                                          {"ZORBEK_FAULT_THREAD_SIGNAL=" + std::to_string(i) + ":" +
                                           std::to_string(signals[i % 3])});
            expect_failure(run, c.m, dir, fault::INTERRUPTED, "");
        } else {
            const int sig = signals[i % 3];
            const shim_run run = run_with(
                c, dir, {"ZORBEK_FAULT_SIGNAL=" + std::to_string(i) + ":" + std::to_string(sig)});
            // An interrupt after the last check may let the run finish, but then
            // completely; once that happens, every later interrupt must too.
            if (run.result.status == 0) {
                expect_success(run, c.m, dir);
                succeeded_before = true;
            } else {
                EXPECT_FALSE(succeeded_before) << "an interrupt was missed before this one";
                expect_failure(run, c.m, dir, fault::INTERRUPTED, "");
            }
            if (i == 1 || i == calls / 2) {
                EXPECT_EQ(run.result.status, 1) << "an interrupt early in the run was ignored";
            }
        }
    }
}

// Packing on threads: three, every processor, and more threads than segments.
const sweep_case sweep_cases[] = {
    {"AllocationPacking", mode::packing, fault_kind::allocation, nullptr},
    {"AllocationUnpacking", mode::unpacking, fault_kind::allocation, nullptr},
    {"ReadPacking", mode::packing, fault_kind::read, nullptr},
    {"ReadUnpacking", mode::unpacking, fault_kind::read, nullptr},
    {"InterruptPacking", mode::packing, fault_kind::interrupt, nullptr},
    {"InterruptUnpacking", mode::unpacking, fault_kind::interrupt, nullptr},
    {"AllocationPackingOnThreeThreads", mode::packing, fault_kind::allocation, "3"},
    {"AllocationPackingOnEveryProcessor", mode::packing, fault_kind::allocation, "0"},
    {"AllocationPackingOnEightThreads", mode::packing, fault_kind::allocation, "8"},
    {"ReadPackingOnThreeThreads", mode::packing, fault_kind::read, "3"},
    {"ReadPackingOnEveryProcessor", mode::packing, fault_kind::read, "0"},
    {"InterruptPackingOnThreeThreads", mode::packing, fault_kind::interrupt, "3"},
    {"InterruptPackingOnEveryProcessor", mode::packing, fault_kind::interrupt, "0"},
    {"InterruptPackingOnEightThreads", mode::packing, fault_kind::interrupt, "8"},
    {"ThreadStartsOnThreeThreads", mode::packing, fault_kind::thread_start, "3"},
    {"ThreadStartsOnEveryProcessor", mode::packing, fault_kind::thread_start, "0"},
    {"ThreadStartsOnEightThreads", mode::packing, fault_kind::thread_start, "8"},
};

INSTANTIATE_TEST_SUITE_P(Fault, ShimSweep, testing::ValuesIn(sweep_cases),
                         [](const testing::TestParamInfo<sweep_case>& p) { return p.param.name; });

// Memory for fewer work areas than threads, or for the serial coder's only:
// the run ends as a serial run with the same memory does, since the stream is
// the same on any number of threads; with none to spare, both fail alike.
TEST(AllocationFailure, WithoutRoomForEveryThreadEndsAsWithOne) {
    // Room for none, for the serial coder alone (a thread's work area holds a
    // serial one and more), for a few threads, for eight.
    constexpr std::size_t serial_area = implode::IMPLODE_WORK_SIZE;
    const std::size_t limits[] = {serial_area - 1, 3 * serial_area, 12 * serial_area, 40 * serial_area};
    const sweep_case serial = {"", mode::packing, fault_kind::allocation, "1"};
    for (const char* threads : {"8", "0"}) {
        const sweep_case threaded = {"", mode::packing, fault_kind::allocation, threads};
        for (const std::size_t limit : limits) {
            SCOPED_TRACE(testing::Message() << threads << " threads, allocations up to " << limit << " bytes");
            const std::vector<std::string> setting = {"ZORBEK_FAULT_ALLOC_ABOVE=" + std::to_string(limit)};
            test::scratch_dir one, many;
            const shim_run want = run_with(serial, one, setting);
            const shim_run got = run_with(threaded, many, setting);
            if (limit >= implode::IMPLODE_WORK_SIZE)
                expect_success(got, mode::packing, many);
            EXPECT_EQ(got.result.out, want.result.out);
            EXPECT_EQ(got.result.err, want.result.err);
            EXPECT_EQ(got.result.status, want.result.status);
            EXPECT_TRUE(test::same_entries(test::listing(one.path), test::listing(many.path)));
        }
    }
}

// The same at level 3, whose work areas are the largest: memory for its
// serial work area alone packs its serial package on any thread count, and
// without that both runs fail alike.
TEST(AllocationFailure, AtTheSmallestLevelWithoutRoomForEveryThreadEndsAsWithOne) {
    constexpr std::size_t serial_area = implode::IMPLODE_SMALLEST_WORK_SIZE;
    const std::size_t limits[] = {serial_area - 1, serial_area, 3 * serial_area, 40 * serial_area};
    const sweep_case serial = {"", mode::packing, fault_kind::allocation, "1"};
    const sweep_case threaded = {"", mode::packing, fault_kind::allocation, "8"};
    for (const std::size_t limit : limits) {
        SCOPED_TRACE(testing::Message() << "allocations up to " << limit << " bytes");
        const std::vector<std::string> setting = {"ZORBEK_FAULT_ALLOC_ABOVE=" + std::to_string(limit),
                                                  "ZORBEK_LEVEL=3"};
        test::scratch_dir one, many;
        const shim_run want = run_with(serial, one, setting);
        const shim_run got = run_with(threaded, many, setting);
        if (limit >= serial_area) {
            EXPECT_EQ(got.result.out, fault::PACKED);
            EXPECT_EQ(got.result.status, 0);
        } else {
            expect_failure(got, mode::packing, many, fault::NO_MEMORY, "");
        }
        EXPECT_EQ(got.result.out, want.result.out);
        EXPECT_EQ(got.result.err, want.result.err);
        EXPECT_EQ(got.result.status, want.result.status);
        EXPECT_TRUE(test::same_entries(test::listing(one.path), test::listing(many.path)));
    }
}

// A package whose own file can't be read while it looks for its marker must
// not take itself for a plain copy and start packing INFILE.
TEST(ReadError, InTheMarkerSearchOfAPackageEndsTheRun) {
    test::scratch_dir dir;
    const shim_run run = run_with(sweep_cases[3], dir, {"ZORBEK_FAULT_READ=1"});
    EXPECT_EQ(run.result.out, fault::BANNER + fault::INTERNAL);
    EXPECT_EQ(run.result.err, "zorbek : Input/output error\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(test::listing(dir.path), (std::map<std::string, std::string>{{"IN", "other"}}));
}

} // namespace
