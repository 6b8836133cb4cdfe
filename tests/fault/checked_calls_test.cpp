// System calls made to fail one at a time with strace's fault injection: a
// failure must end the run with status 1 and no OUTFILE, or not matter at all
// (status 0 and a correct OUTFILE). Failures inside the dynamic loader, before
// the program starts, end with status 127 and no output.
#include "fault_support.h"

#include <fstream>
#include <sstream>

namespace {

using fault::bytes;

const std::string STRACE = "/usr/bin/strace";

const fault::built_package& small_package() {
    return fault::package_of("injected", test::datagen(30000, test::data_kind::text, 91));
}

// Three segments, for packing on three threads.
const bytes& threaded_data() {
    static const bytes data = test::datagen(700000, test::data_kind::mixed, 92);
    return data;
}

// Runs program in dir under strace, with `injection` (strace's inject= form)
// and the environment settings.
test::run_result run_injected(const test::fs::path& dir, const std::string& program,
                              const std::string& injection, const std::vector<std::string>& env = {}) {
    test::run_options options;
    options.environment = env;
    return test::run_in(dir, STRACE, {"-qq", "-o", "/dev/null", "-e", "inject=" + injection, program,
                                      "INFILE=IN", "OUTFILE=OUT"}, options);
}

// The runs a sweep fails calls of: packing and unpacking, and packing on threads.
struct swept_run {
    const char* name;
    bool unpacking;
    const bytes& data;
    std::vector<std::string> env;
};

std::vector<swept_run> swept_runs() {
    return {{"packing", false, small_package().data, {}},
            {"unpacking", true, small_package().data, {}},
            {"packing on three threads", false, threaded_data(), {"ZORBEK_THREADS=3"}}};
}

// How often a clean run makes the call.
unsigned calls_of(const std::string& call, bool unpacking, const bytes& data = small_package().data,
                  const std::vector<std::string>& env = {}) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", data);
    const std::string log = (dir.path / ".." / (dir.path.filename().string() + ".trace")).string();
    test::run_options options;
    options.environment = env;
    test::run_in(dir.path, STRACE, {"-qq", "-o", log, "-e", "trace=" + call,
                                    unpacking ? small_package().path : std::string(ZORBEK_EXE),
                                    "INFILE=IN", "OUTFILE=OUT"}, options);
    std::ifstream in(log);
    unsigned count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind(call + "(", 0) == 0;
    test::fs::remove(log);
    return count;
}

// Every single failure of the call, in each swept run, ends one of the sound ways.
void sweep(const std::string& call, const std::string& error) {
    for (const swept_run& run : swept_runs()) {
        const bool unpacking = run.unpacking;
        const unsigned total = calls_of(call, unpacking, run.data, run.env);
        EXPECT_TRUE(total > 0 || unpacking) << call; // unpacking may not need the call
        for (unsigned n = 1; n <= total; ++n) {
            SCOPED_TRACE(testing::Message() << call << " #" << n << ", " << run.name);
            test::scratch_dir dir;
            test::write_file(dir / "IN", run.data);
            const std::string program = unpacking ? small_package().path : std::string(ZORBEK_EXE);
            const test::run_result r =
                run_injected(dir.path, program, call + ":error=" + error + ":when=" + std::to_string(n), run.env);
            if (r.status == 127 && r.out.empty())
                continue; // the loader's call, before the program starts
            if (r.status == 0) {
                const bytes out = test::read_file(dir / "OUT");
                if (unpacking) {
                    EXPECT_TRUE(test::same_bytes(small_package().data, out));
                } else {
                    test::write_file(dir / "ANY", "x");
                    test::fs::permissions(dir / "OUT", test::fs::perms::owner_all, test::fs::perm_options::add);
                    const test::run_result u =
                        test::run_in(dir.path, (dir / "OUT").string(), {"INFILE=ANY", "OUTFILE=BACK"});
                    EXPECT_EQ(u.status, 0);
                    EXPECT_TRUE(test::same_bytes(run.data, test::read_file(dir / "BACK")));
                }
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_FALSE(test::fs::exists(dir / "OUT")) << r.out << r.err;
            EXPECT_TRUE(test::same_bytes(run.data, test::read_file(dir / "IN")));
        }
    }
}

// A package whose permissions could not be set does not run: the run fails.
TEST(CheckedCalls, AFailedChangeOfThePackagesModeFailsTheRun) {
    for (const std::string when : {"1", "2", "1+"}) {
        SCOPED_TRACE(when);
        test::scratch_dir dir;
        test::write_file(dir / "IN", small_package().data);
        const test::run_result r = run_injected(dir.path, ZORBEK_EXE, "fchmod:error=EIO:when=" + when);
        EXPECT_EQ(r.err, "OUT: Input/output error\n");
        EXPECT_EQ(r.out, (when == "2" ? fault::PACKED : fault::BANNER) + fault::INTERNAL);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(test::fs::exists(dir / "OUT"));
    }
    sweep("fchmod", "EIO");
}

// The file a package restores gets the recorded permissions last, before it
// is closed; if they cannot be set, the run fails like any other.
TEST(CheckedCalls, AFailedChangeOfTheRestoredFilesModeFailsTheRun) {
    const unsigned last = calls_of("fchmod", true);
    ASSERT_GT(last, 0u);
    test::scratch_dir dir;
    test::write_file(dir / "IN", small_package().data);
    const test::run_result r =
        run_injected(dir.path, small_package().path, "fchmod:error=EIO:when=" + std::to_string(last));
    EXPECT_EQ(r.err, "OUT: Input/output error\n");
    EXPECT_EQ(r.out, fault::UNPACKED + fault::INTERNAL);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test::fs::exists(dir / "OUT"));
    EXPECT_TRUE(test::same_bytes(small_package().payload, test::read_file(dir / "TEMPFILE")));
}

// The status of a file (fstat, lstat) proves which file a name refers to; a
// failure where OUTFILE is created must not leave an empty OUTFILE behind.
TEST(CheckedCalls, EachFailedStatEndsSoundly) {
    sweep("newfstatat", "EIO");
}

// A failed look at INFILE's status names INFILE (or the transfer), never
// OUTFILE, whichever of its stats fails.
TEST(CheckedCalls, AFailedStatOfInfileNeverNamesOutfile) {
    test::scratch_dir traced;
    test::write_file(traced / "IN", small_package().data);
    const std::string log = (traced.path / ".." / (traced.path.filename().string() + ".trace")).string();
    test::run_in(traced.path, STRACE, {"-qq", "-o", log, "-e", "trace=openat,newfstatat", ZORBEK_EXE, "INFILE=IN",
                                       "OUTFILE=OUT"});
    // The stats (counted among all of the run's) on the descriptor that INFILE's open returned.
    std::vector<unsigned> of_infile;
    std::string infile_fd;
    unsigned stats = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("openat(AT_FDCWD, \"IN\", ", 0) == 0)
            infile_fd = line.substr(line.rfind(' ') + 1);
        if (line.rfind("newfstatat(", 0) != 0)
            continue;
        ++stats;
        if (!infile_fd.empty() && line.rfind("newfstatat(" + infile_fd + ", \"\"", 0) == 0)
            of_infile.push_back(stats);
    }
    test::fs::remove(log);
    ASSERT_FALSE(of_infile.empty());
    bool named = false;
    for (const unsigned n : of_infile) {
        SCOPED_TRACE(n);
        test::scratch_dir dir;
        test::write_file(dir / "IN", small_package().data);
        const test::run_result r = run_injected(dir.path, ZORBEK_EXE, "newfstatat:error=EIO:when=" + std::to_string(n));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err, "OUT: Input/output error\n");
        named = named || r.err == "IN: Input/output error\n";
        EXPECT_FALSE(test::fs::exists(dir / "OUT"));
    }
    EXPECT_TRUE(named);
}

} // namespace
