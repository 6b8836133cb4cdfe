// An INFILE whose reads fail: the run must end with the system's reason and
// "Error: Internal error", never pack what it read so far as if it were all.
// (An INFILE that is a directory is refused when it is opened; the command-line
// tests show that.)
#include "fault_support.h"

namespace {

TEST(BadInput, UnreadableInfileEndsTheRunInsteadOfPackingNothing) {
    test::scratch_dir dir;
    // The run's own memory at address 0: it opens, and every read fails (EIO).
    test::fs::create_symlink("/proc/self/mem", dir / "MEM");
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=MEM", "OUTFILE=OUT"});
    EXPECT_EQ(r.out, fault::BANNER + fault::COMPRESSING + fault::INTERNAL);
    EXPECT_EQ(r.err, "zorbek : Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::listing(dir.path),
              (std::map<std::string, std::string>{{"MEM", "-> /proc/self/mem"}, {"TEMPFILE", ""}}));
}

} // namespace
