// The copies between files go through the system's own file copy. strace
// makes that call fail: with the errors that mean "not between these files"
// the run copies through its buffer instead and the result is exact; with any
// other error the run fails like a failed write.
#include "fault_support.h"

#include <unistd.h>

namespace {

using fault::bytes;

enum class mode { packing, unpacking };

struct copy_case {
    const char* name;
    mode run;
    const char* error; // what copy_file_range fails with
    const char* when;  // strace's call numbers: "1" the first, "1+" all of them
    const char* failure_line; // empty: the run succeeds all the same
};

std::string strace_path() {
    for (const char* p : {"/usr/bin/strace", "/bin/strace"})
        if (::access(p, X_OK) == 0)
            return p;
    return "";
}

// More than one system copy step of payload: random bytes do not compress.
const bytes& input() {
    static const bytes data = test::datagen(9u << 20, test::data_kind::random, 7);
    return data;
}

class SystemCopy : public testing::TestWithParam<copy_case> {};

TEST_P(SystemCopy, FallsBackOrFailsLikeAWrite) {
    const copy_case& c = GetParam();
    const std::string strace = strace_path();
    ASSERT_FALSE(strace.empty()) << "strace is not installed (scripts/install-test-deps.sh installs it)";
    const fault::built_package& reference = fault::package_of("system-copy", input());
    test::scratch_dir dir;
    test::write_file(dir / "IN", input());
    const std::string program = c.run == mode::packing ? std::string(ZORBEK_EXE) : reference.path;
    const std::string inject = std::string("inject=copy_file_range:error=") + c.error + ":when=" + c.when;
    // Only copy_file_range fails, so a sanitizer build runs too; its leak
    // check alone can't work under a tracer.
    test::run_options options;
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    const test::run_result r = test::run_in(
        dir.path, strace, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range", "-e", inject, program,
                           "INFILE=IN", "OUTFILE=OUT"}, options);
    const std::string& done = c.run == mode::packing ? fault::PACKED : fault::UNPACKED;
    if (c.failure_line[0] == '\0') {
        EXPECT_EQ(r.out, done);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(test::same_bytes(c.run == mode::packing ? reference.package : input(), test::read_file(dir / "OUT")));
        EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
        return;
    }
    // Packing fails after compressing, unpacking before expanding.
    EXPECT_EQ(r.out, (c.run == mode::packing ? fault::PACKED : fault::BANNER) + fault::INTERNAL);
    EXPECT_EQ(r.err, c.failure_line);
    EXPECT_EQ(r.status, 1);
    bool has_tempfile = false;
    const bytes temp = fault::expect_only_input_left(dir.path, "IN", input(), &has_tempfile);
    EXPECT_TRUE(has_tempfile);
    EXPECT_TRUE(test::starts_with(reference.payload, temp)) << "TEMPFILE holds other bytes than the payload";
}

// Packing copies the own file (calls 1 and 2: its bytes, then the end), then
// TEMPFILE (calls 3 on). Unpacking copies the payload into TEMPFILE.
const copy_case cases[] = {
    {"PackingFirstCallBetweenFileSystems", mode::packing, "EXDEV", "1", ""},
    {"PackingEveryCallInvalid", mode::packing, "EINVAL", "1+", ""},
    {"PackingTempfileCopyUnsupported", mode::packing, "EOPNOTSUPP", "3", ""},
    {"PackingSecondStepOfTempfileBetweenFileSystems", mode::packing, "EXDEV", "4", ""},
    {"PackingNoSuchCall", mode::packing, "ENOSYS", "1+", ""},
    {"UnpackingFirstCallBetweenFileSystems", mode::unpacking, "EXDEV", "1", ""},
    {"UnpackingEveryCallInvalid", mode::unpacking, "EINVAL", "1+", ""},
    {"PackingOwnFileIoError", mode::packing, "EIO", "1", "zorbek : Input/output error\n"},
    {"PackingTempfileDiskFull", mode::packing, "ENOSPC", "3", "zorbek : No space left on device\n"},
    {"PackingTempfileSecondStepIoError", mode::packing, "EIO", "4", "zorbek : Input/output error\n"},
    {"UnpackingDiskFull", mode::unpacking, "ENOSPC", "1", "zorbek : No space left on device\n"},
    {"UnpackingSecondStepIoError", mode::unpacking, "EIO", "2", "zorbek : Input/output error\n"},
};

INSTANTIATE_TEST_SUITE_P(Fault, SystemCopy, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<copy_case>& p) { return std::string(p.param.name); });

} // namespace
