// Sweeps with the preloaded fault shim: one run for each allocation, each
// read() and each read() or write() call of a packing and an unpacking run, in
// which that allocation fails, that read fails, or an interrupt arrives just
// before that call. A first run without a fault counts the calls, so the
// sweeps follow the program as it changes; the run past the last call must
// succeed exactly.
#include "fault_support.h"

#include <csignal>
#include <fstream>

namespace {

using fault::bytes;

enum class mode { packing, unpacking };
enum class fault_kind { allocation, read, interrupt };

struct counts {
    unsigned long allocations = 0, reads = 0, writes = 0;
};

const bytes& input_data() {
    static const bytes data = test::datagen(300000, test::data_kind::mixed, 21);
    return data;
}
const bytes OTHER = {'o', 't', 'h', 'e', 'r'};

struct shim_run {
    test::run_result result;
    bytes input;       // what INFILE held
    bytes expected;    // what a successful run leaves in OUTFILE
    bytes temp_full;   // TEMPFILE when the run has filled it
};

// One run of the mode in a fresh directory, with the shim's settings.
shim_run run_with(mode m, const test::scratch_dir& dir, std::vector<std::string> settings) {
    const fault::built_package& package = fault::package_of("sweep", input_data());
    shim_run run;
    run.input = m == mode::packing ? input_data() : OTHER;
    run.expected = m == mode::packing ? package.package : input_data();
    run.temp_full = m == mode::packing ? package.stream : package.payload;
    test::write_file(dir / "IN", run.input);
    test::run_options options;
    options.environment = std::move(settings);
    options.environment.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
    const std::string program = m == mode::packing ? ZORBEK_EXE : package.path;
    run.result = test::run_in(dir.path, program, {"INFILE=IN", "OUTFILE=OUT"}, options);
    return run;
}

counts count_calls(mode m) {
    test::scratch_dir dir, report;
    const shim_run run = run_with(m, dir, {"ZORBEK_FAULT_REPORT=" + (report / "counts").string()});
    EXPECT_EQ(run.result.status, 0);
    counts c;
    std::ifstream in(report / "counts");
    in >> c.allocations >> c.reads >> c.writes;
    return c;
}

void expect_success(const shim_run& run, mode m, const test::scratch_dir& dir) {
    EXPECT_EQ(run.result.out, m == mode::packing ? fault::PACKED : fault::UNPACKED);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_TRUE(test::read_file(dir / "OUT") == run.expected);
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
    EXPECT_TRUE(fault::is_prefix(temp, run.temp_full));
}

struct sweep_case {
    const char* name;
    mode m;
    fault_kind kind;
};

class ShimSweep : public testing::TestWithParam<sweep_case> {};

TEST_P(ShimSweep, EveryCallFailsCleanlyAndThePastTheEndRunSucceeds) {
    const sweep_case& c = GetParam();
    const counts n = count_calls(c.m);
    ASSERT_GE(n.allocations, 5u);
    ASSERT_GE(n.reads, 4u);
    const unsigned long calls = c.kind == fault_kind::allocation ? n.allocations
                                : c.kind == fault_kind::read     ? n.reads
                                                                 : n.reads + n.writes;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    bool succeeded_before = false;
    for (unsigned long i = 1; i <= calls + 1; ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i << " of " << calls);
        test::scratch_dir dir;
        if (c.kind == fault_kind::allocation) {
            const shim_run run = run_with(c.m, dir, {"ZORBEK_FAULT_ALLOC=" + std::to_string(i)});
            if (i > calls) {
                expect_success(run, c.m, dir);
                continue;
            }
            expect_failure(run, c.m, dir, fault::NO_MEMORY, "");
            // A failed allocation leaves TEMPFILE untouched by the step it stopped.
            const bytes temp = test::fs::exists(dir / "TEMPFILE") ? test::read_file(dir / "TEMPFILE") : bytes{};
            EXPECT_TRUE(temp.empty() || temp == run.temp_full);
        } else if (c.kind == fault_kind::read) {
            const shim_run run = run_with(c.m, dir, {"ZORBEK_FAULT_READ=" + std::to_string(i)});
            if (i > calls)
                expect_success(run, c.m, dir);
            else
                expect_failure(run, c.m, dir, fault::INTERNAL, "zorbek : Input/output error\n");
        } else {
            const int sig = signals[i % 3];
            const shim_run run = run_with(
                c.m, dir, {"ZORBEK_FAULT_SIGNAL=" + std::to_string(i) + ":" + std::to_string(sig)});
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

const sweep_case sweep_cases[] = {
    {"AllocationPacking", mode::packing, fault_kind::allocation},
    {"AllocationUnpacking", mode::unpacking, fault_kind::allocation},
    {"ReadPacking", mode::packing, fault_kind::read},
    {"ReadUnpacking", mode::unpacking, fault_kind::read},
    {"InterruptPacking", mode::packing, fault_kind::interrupt},
    {"InterruptUnpacking", mode::unpacking, fault_kind::interrupt},
};

INSTANTIATE_TEST_SUITE_P(Fault, ShimSweep, testing::ValuesIn(sweep_cases),
                         [](const testing::TestParamInfo<sweep_case>& p) { return p.param.name; });

// A package whose own file can't be read while it looks for its marker must
// not take itself for a plain copy and start packing INFILE.
TEST(ReadError, InTheMarkerSearchOfAPackageEndsTheRun) {
    test::scratch_dir dir;
    const shim_run run = run_with(mode::unpacking, dir, {"ZORBEK_FAULT_READ=1"});
    EXPECT_EQ(run.result.out, fault::BANNER + fault::INTERNAL);
    EXPECT_EQ(run.result.err, "zorbek : Input/output error\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(test::listing(dir.path), (std::map<std::string, std::string>{{"IN", "other"}}));
}

} // namespace
