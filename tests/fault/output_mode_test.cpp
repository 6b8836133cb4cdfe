// The file a package restores is no more open to other users while its data
// goes in than the packed file was: it is created private, gets the recorded
// read and write bits (within the umask) before the first byte of data, and
// the recorded execute bits at the end. A package without a trailer records no bits: its file
// stays private while it is written and gets what any new file gets at the end.
#include "fault_support.h"
#include "run_control.h"

#include <sys/stat.h>

namespace {

using fault::bytes;

const std::string STRACE = "/usr/bin/strace";

unsigned mode_of(const test::fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(OutputMode, TheRestoredFileIsNoMoreOpenWhileWrittenThanItsRecordedBits) {
    const bytes data = test::datagen(200000, test::data_kind::random, 71);
    const struct {
        const char* name;
        unsigned packed_mode;
        bool trailer;
        int umask_value;
        unsigned while_written, at_end;
    } cases[] = {
        {"a private file", 0600, true, 0, 0600, 0600},
        {"a file the group may read", 0640, true, 022, 0640, 0640},
        {"a program, under umask 027", 0755, true, 027, 0640, 0750},
        {"no trailer, no umask", 0644, false, 0, 0600, 0666},
        {"no trailer, umask 022", 0644, false, 022, 0600, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::scratch_dir dir;
        test::write_file(dir / "IN", data);
        ASSERT_EQ(chmod((dir / "IN").c_str(), c.packed_mode), 0);
        ASSERT_EQ(test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PKG"}).status, 0);
        if (!c.trailer) // a bare stream behind the marker, as earlier versions wrote
            test::fs::resize_file(dir / "PKG", test::fs::file_size(dir / "PKG") - package::TRAILER_SIZE);
        // Each write is held back a while, the first one to OUTFILE included.
        test::run_options options;
        options.umask_value = c.umask_value;
        options.environment = {"ASAN_OPTIONS=detect_leaks=0"}; // the leak check can't work under a tracer
        bool held = false;
        unsigned seen = 0;
        options.while_running = [&](pid_t tracer) {
            held = fault::wait_for(tracer, [&] { return fault::size_of(dir / "OUT") > 0; });
            if (held)
                seen = mode_of(dir / "OUT");
        };
        const test::run_result r = test::run_in(
            dir.path, STRACE,
            {"-qq", "-o", "/dev/null", "-e", "inject=write:delay_exit=100000", (dir / "PKG").string(), "INFILE=IN",
             "OUTFILE=OUT"},
            options);
        EXPECT_TRUE(held);
        EXPECT_EQ(seen, c.while_written) << std::oct << seen;
        EXPECT_EQ(r.out, fault::UNPACKED);
        EXPECT_EQ(r.status, 0);
        ASSERT_TRUE(test::fs::exists(dir / "OUT"));
        EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "OUT")));
        EXPECT_EQ(mode_of(dir / "OUT"), c.at_end) << std::oct << mode_of(dir / "OUT");
    }
}

} // namespace
