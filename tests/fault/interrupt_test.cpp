// Interrupts from outside: every signal whose default would end the run (all
// but those that report a fault of the program itself, which stay with their
// defaults for debuggers and sanitizers to see) sent while a run is under
// way. The run is held still with SIGSTOP at a known phase, signalled and let
// go, so the outcome is certain: status 1, "Error: Interrupted" as the last
// line, no OUTFILE, TEMPFILE left as after any failure, INFILE unchanged. A
// run blocked in a read is signalled too, and runs signalled at arbitrary
// moments must either fail that way or finish completely. A signal that was
// ignored when the run started stays ignored.
#include "fault_support.h"
#include "run_control.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace {

using fault::bytes;
using fault::size_of;

struct phase_case {
    std::string name;
    bool unpacking; // otherwise packing
    int sig;
    const char* threads = nullptr; // ZORBEK_THREADS, or nullptr for unset
};

const bytes& large_random() {
    static const bytes data = test::datagen(8 << 20, test::data_kind::random, 31);
    return data;
}
const bytes& large_zeros() {
    static const bytes data(32 << 20, 0);
    return data;
}

class InterruptInPhase : public testing::TestWithParam<phase_case> {};

TEST_P(InterruptInPhase, EndsTheRunAndDeletesOutfile) {
    const phase_case& c = GetParam();
    const bytes other = {'o', 't', 'h', 'e', 'r'};
    const bytes& input = c.unpacking ? other : large_random();
    const fault::built_package* package =
        c.unpacking ? &fault::package_of("zeros", large_zeros()) : nullptr;
    const std::string program = c.unpacking ? package->path : ZORBEK_EXE;
    for (int attempt = 1;; ++attempt) {
        ASSERT_LE(attempt, 5) << "never caught the run within its phase";
        test::scratch_dir dir;
        test::write_file(dir / "IN", input);
        const auto temp = dir / "TEMPFILE";
        const auto out = dir / "OUT";
        bool caught = false;
        test::run_options options;
        if (c.threads != nullptr)
            options.environment.push_back(std::string("ZORBEK_THREADS=") + c.threads);
        options.while_running = [&](pid_t pid) {
            if (c.unpacking) // expanding: OUTFILE has begun and is far from its end
                caught = fault::stop_within(
                    pid, [&] { return size_of(out) > 0; },
                    [&] { return size_of(out) <= static_cast<std::int64_t>(large_zeros().size() / 2); });
            else // compressing: TEMPFILE has begun, far from its end, OUTFILE untouched
                caught = fault::stop_within(
                    pid, [&] { return size_of(temp) > 0; },
                    [&] { return size_of(temp) < (2 << 20) && size_of(out) == 0; });
            if (caught) {
                kill(pid, c.sig);
                kill(pid, SIGCONT);
            }
        };
        const test::run_result r = test::run_in(dir.path, program, {"INFILE=IN", "OUTFILE=OUT"}, options);
        if (!caught) { // the run went on undisturbed: it must simply have worked
            EXPECT_EQ(r.status, 0);
            continue;
        }
        EXPECT_EQ(r.out, fault::BANNER + (c.unpacking ? fault::DECOMPRESSING : fault::COMPRESSING) +
                             fault::INTERRUPTED);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.signal, 0);
        bool has_temp = false;
        const bytes left = fault::expect_only_input_left(dir.path, "IN", input, &has_temp);
        EXPECT_TRUE(has_temp);
        if (c.unpacking) {
            EXPECT_TRUE(test::same_bytes(package->payload, left));
        }
        break;
    }
}

// Each signal that interrupts a run, while packing and while unpacking.
std::vector<phase_case> phase_cases() {
    std::vector<std::pair<std::string, int>> interrupts = {
        {"Sighup", SIGHUP},   {"Sigint", SIGINT},       {"Sigquit", SIGQUIT}, {"Sigterm", SIGTERM},
        {"Sigalrm", SIGALRM}, {"Sigvtalrm", SIGVTALRM}, {"Sigprof", SIGPROF}, {"Sigusr1", SIGUSR1},
        {"Sigusr2", SIGUSR2}, {"Sigxcpu", SIGXCPU},     {"Sigio", SIGIO},     {"Sigpwr", SIGPWR},
        {"Sigstkflt", SIGSTKFLT}};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        interrupts.emplace_back("SigrtminPlus" + std::to_string(sig - SIGRTMIN), sig);
    std::vector<phase_case> cases;
    for (const auto& [name, sig] : interrupts) {
        cases.push_back({name + "WhilePacking", false, sig});
        cases.push_back({name + "WhileUnpacking", true, sig});
    }
    // On threads the signal may be taken by a worker.
    cases.push_back({"SigintWhilePackingOnThreeThreads", false, SIGINT, "3"});
    cases.push_back({"SigtermWhilePackingOnEveryProcessor", false, SIGTERM, "0"});
    cases.push_back({"SighupWhilePackingOnEightThreads", false, SIGHUP, "8"});
    cases.push_back({"Sigusr1WhilePackingOnThreeThreads", false, SIGUSR1, "3"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Interrupt, InterruptInPhase, testing::ValuesIn(phase_cases()),
                         [](const testing::TestParamInfo<phase_case>& p) { return p.param.name; });

// A run started with SIGHUP ignored, as nohup starts it, is not interrupted
// by SIGHUP: it finishes as if the signal had not come.
TEST(Interrupt, ASignalIgnoredAtTheStartStaysIgnored) {
    for (const bool unpacking : {false, true}) {
        SCOPED_TRACE(unpacking ? "unpacking" : "packing");
        const fault::built_package& package =
            unpacking ? fault::package_of("zeros", large_zeros()) : fault::package_of("random", large_random());
        for (int attempt = 1;; ++attempt) {
            ASSERT_LE(attempt, 5) << "never caught the run at work";
            test::scratch_dir dir;
            test::write_file(dir / "IN", unpacking ? bytes{'x'} : large_random());
            bool signalled = false;
            test::run_options options;
            options.while_running = [&](pid_t pid) {
                // Held while it is at work, signalled, let go.
                signalled = fault::stop_within(
                    pid, [&] { return size_of(dir / (unpacking ? "OUT" : "TEMPFILE")) > 0; },
                    [&] { return size_of(dir / "TEMPFILE") >= 0; });
                if (signalled) {
                    kill(pid, SIGHUP);
                    kill(pid, SIGCONT);
                }
            };
            // env runs the program in its own place, with SIGHUP ignored.
            const test::run_result r = test::run_in(dir.path, "/usr/bin/env",
                                                    {"--ignore-signal=HUP", unpacking ? package.path : ZORBEK_EXE,
                                                     "INFILE=IN", "OUTFILE=OUT"},
                                                    options);
            EXPECT_EQ(r.out, unpacking ? fault::UNPACKED : fault::PACKED);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(test::same_bytes(unpacking ? large_zeros() : package.package, test::read_file(dir / "OUT")));
            EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
            if (signalled)
                break;
        }
    }
}

// A run waiting for input in a read is woken by the interrupt: the handler is
// installed without restarting, so the read returns and the run ends. On
// threads too, where a worker might take the signal instead.
TEST(Interrupt, WakesARunBlockedReadingItsInput) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    const char* const settings[] = {nullptr, "3", "0"};
    for (int i = 0; i < 9; ++i) {
        const int sig = signals[i % 3];
        const char* threads = settings[i / 3];
        SCOPED_TRACE(testing::Message() << "signal " << sig << " on " << (threads == nullptr ? "unset" : threads)
                                        << " threads");
        test::scratch_dir dir;
        ASSERT_EQ(mkfifo((dir / "IN").c_str(), 0600), 0);
        test::run_options options;
        if (threads != nullptr)
            options.environment.push_back(std::string("ZORBEK_THREADS=") + threads);
        bool blocked = false;
        options.while_running = [&](pid_t pid) {
            // Opening the writing end waits for the run to open INFILE.
            const int fd = open((dir / "IN").c_str(), O_WRONLY);
            const bytes some = test::datagen(100000, test::data_kind::text, 2);
            EXPECT_EQ(write(fd, some.data(), some.size()), static_cast<ssize_t>(some.size()));
            // Wait until the run has used that up and sits in read() for more.
            const std::string reading = std::to_string(SYS_read) + " ";
            blocked = fault::wait_for(pid, [&] {
                std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
                std::string line;
                std::getline(f, line);
                return line.rfind(reading, 0) == 0 && fault::size_of(dir / "TEMPFILE") >= 0;
            });
            kill(pid, sig);
            fault::wait_for(pid, [] { return false; }); // until it has ended
            close(fd);
        };
        const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
        EXPECT_TRUE(blocked);
        EXPECT_EQ(r.out, fault::BANNER + fault::COMPRESSING + fault::INTERRUPTED);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(test::fs::exists(dir / "OUT"));
        EXPECT_TRUE(test::fs::exists(dir / "TEMPFILE"));
    }
}

// A run waiting for a writer of a FIFO as INFILE (none has come yet) after it
// has created OUTFILE: the interrupt ends the wait, and OUTFILE is deleted.
TEST(Interrupt, WakesARunWaitingForAWriterOfItsInput) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        test::scratch_dir dir;
        ASSERT_EQ(mkfifo((dir / "IN").c_str(), 0600), 0);
        test::run_options options;
        bool waiting = false;
        options.while_running = [&](pid_t pid) {
            // In poll, and still in the same call a while later: waiting for
            // a writer of its FIFO input.
#ifdef SYS_poll
            const std::string opening = std::to_string(SYS_poll) + " ";
#else
            const std::string opening = std::to_string(SYS_ppoll) + " ";
#endif
            const auto current_call = [&] {
                std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
                std::string line;
                std::getline(f, line);
                return line;
            };
            waiting = fault::wait_for(pid, [&] {
                const std::string first = current_call();
                if (first.rfind(opening, 0) != 0 || fault::size_of(dir / "OUT") != 0)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return current_call() == first;
            });
            kill(pid, sig);
            // Should the run go on waiting after all, let it through rather than hang.
            fault::wait_for(pid, [] { return false; });
            const int fd = open((dir / "IN").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        };
        const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"OUTFILE=OUT", "INFILE=IN"}, options);
        EXPECT_TRUE(waiting);
        EXPECT_EQ(r.out, fault::BANNER + fault::INTERRUPTED);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> names; // not test::listing, which would read the FIFO
        for (const auto& entry : test::fs::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"IN"});
    }
}

// Signals at arbitrary moments of a whole packing run and of an unpacking run,
// and of packing runs on threads: whatever the moment, never status 0 with a
// partial OUTFILE.
TEST(Interrupt, AtAnyMomentNeverLeavesAPartialResult) {
    const bytes data = test::datagen(3 << 20, test::data_kind::mixed, 41);
    const fault::built_package& package = fault::package_of("any", data);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int interrupted = 0;
    for (int i = 0; i < 96; ++i) {
        // Serial packing and unpacking in turn, then packing on threads.
        const bool unpacking = i < 48 && i % 2 == 1;
        const char* threads = i < 48 ? nullptr : i % 2 == 0 ? "3" : "0";
        const auto delay = std::chrono::microseconds(250 * (i % 48 / 2));
        SCOPED_TRACE(testing::Message() << (unpacking ? "unpacking" : "packing") << " on "
                                        << (threads == nullptr ? "unset" : threads) << " threads, signal after "
                                        << delay.count() << " us");
        test::scratch_dir dir;
        const bytes input = unpacking ? bytes{'x'} : data;
        test::write_file(dir / "IN", input);
        test::run_options options;
        if (threads != nullptr)
            options.environment.push_back(std::string("ZORBEK_THREADS=") + threads);
        options.while_running = [&](pid_t pid) {
            std::this_thread::sleep_for(delay);
            kill(pid, signals[i % 3]);
        };
        const test::run_result r = test::run_in(dir.path, unpacking ? package.path : ZORBEK_EXE,
                                                {"INFILE=IN", "OUTFILE=OUT"}, options);
        if (r.status == 0) {
            EXPECT_EQ(r.out, unpacking ? fault::UNPACKED : fault::PACKED);
            EXPECT_TRUE(test::same_bytes(unpacking ? data : package.package, test::read_file(dir / "OUT")));
            EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
            continue;
        }
        ++interrupted;
        if (r.signal != 0) { // before the handler was installed: nothing created yet
            EXPECT_EQ(test::listing(dir.path).size(), 1u);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.size() >= fault::INTERRUPTED.size() &&
                    r.out.compare(r.out.size() - fault::INTERRUPTED.size(), std::string::npos,
                                  fault::INTERRUPTED) == 0)
            << r.out;
        EXPECT_EQ(r.err, "");
        const bytes temp = fault::expect_only_input_left(dir.path, "IN", input);
        EXPECT_TRUE(test::starts_with(package.payload, temp));
    }
    EXPECT_GT(interrupted, 0);
}

} // namespace
