// Two runs in one directory share TEMPFILE. A run locks it from its creation
// to its deletion; a second run that finds it locked fails with the TEMPFILE
// lines of its mode, leaves the file alone and deletes only its own OUTFILE,
// and the first run completes as if alone.
#include "fault_support.h"
#include "run_control.h"

#include <fcntl.h>
#include <sys/file.h>

namespace {

using fault::bytes;

const std::string LOCKED = "zorbek: Resource temporarily unavailable\n";

const fault::built_package& small_package() {
    return fault::package_of("small", test::datagen(20000, test::data_kind::text, 51));
}

// A second run, packing or unpacking, in dir while TEMPFILE is locked by
// someone else: it must fail and leave every file as it was.
void expect_refused(const test::fs::path& dir, bool unpacking, const std::string& outfile) {
    SCOPED_TRACE(unpacking ? "second run unpacks" : "second run packs");
    test::write_file(dir / "IN2", "second input");
    const auto before = test::listing(dir);
    const test::run_result r = test::run_in(dir, unpacking ? small_package().path : ZORBEK_EXE,
                                            {"INFILE=IN2", "OUTFILE=" + outfile});
    EXPECT_EQ(r.out, fault::BANNER + fault::TEMPFILE_LINE);
    EXPECT_EQ(r.err, LOCKED);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(test::same_entries(before, test::listing(dir))); // its OUTFILE deleted, TEMPFILE untouched
}

TEST(TempfileLock, ARunFailsWhileAnotherHoldsTempfile) {
    test::scratch_dir dir;
    test::write_file(dir / "TEMPFILE", "belongs to another run");
    const int fd = open((dir / "TEMPFILE").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    expect_refused(dir.path, false, "OUT");
    expect_refused(dir.path, true, "OUT");
    close(fd);
    // Released, a stale TEMPFILE is simply replaced.
    const test::run_result r = test::run_in(dir.path, small_package().path, {"INFILE=IN2", "OUTFILE=OUT"});
    EXPECT_EQ(r.out, fault::UNPACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::same_bytes(small_package().data, test::read_file(dir / "OUT")));
    EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
}

// Real overlaps: the first run is held still while it owns TEMPFILE, both
// kinds of second run are tried, and then the first is let go.
TEST(TempfileLock, OverlappingRunsLeaveTheFirstIntact) {
    const bytes random = test::datagen(4 << 20, test::data_kind::random, 52);
    const bytes zeros(24 << 20, 0);
    for (const bool first_unpacks : {false, true}) {
        SCOPED_TRACE(first_unpacks ? "first run unpacks" : "first run packs");
        const fault::built_package& first = fault::package_of("zeros24", zeros);
        test::scratch_dir dir;
        test::write_file(dir / "IN", first_unpacks ? bytes{'x'} : random);
        bool overlapped = false;
        test::run_options options;
        options.while_running = [&](pid_t pid) {
            // Held while its TEMPFILE is in use: compressing, or expanding.
            overlapped = fault::stop_within(
                pid,
                [&] {
                    return first_unpacks ? fault::size_of(dir / "FIRST") > 0
                                         : fault::size_of(dir / "TEMPFILE") > 0;
                },
                [&] {
                    return first_unpacks ? fault::size_of(dir / "FIRST") < static_cast<std::int64_t>(zeros.size())
                                         : fault::size_of(dir / "FIRST") == 0;
                });
            if (!overlapped)
                return;
            expect_refused(dir.path, false, "SECOND");
            expect_refused(dir.path, true, "SECOND");
            EXPECT_TRUE(test::fs::exists(dir / "FIRST"));
            kill(pid, SIGCONT);
        };
        const test::run_result r = test::run_in(
            dir.path, first_unpacks ? first.path : ZORBEK_EXE, {"INFILE=IN", "OUTFILE=FIRST"}, options);
        EXPECT_TRUE(overlapped);
        EXPECT_EQ(r.out, first_unpacks ? fault::UNPACKED : fault::PACKED);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
        EXPECT_FALSE(test::fs::exists(dir / "SECOND"));
        if (first_unpacks) {
            EXPECT_TRUE(test::same_bytes(zeros, test::read_file(dir / "FIRST")));
            continue;
        }
        // The package the first run wrote unpacks byte for byte.
        const test::run_result u = test::run_in(dir.path, (dir / "FIRST").string(), {"INFILE=IN", "OUTFILE=BACK"});
        EXPECT_EQ(u.out, fault::UNPACKED);
        EXPECT_TRUE(test::same_bytes(random, test::read_file(dir / "BACK")));
    }
}

} // namespace
