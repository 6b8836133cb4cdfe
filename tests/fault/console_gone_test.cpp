// A console that has gone away (standard output or error a pipe nobody reads
// any more) must not kill a run halfway: a package cut short would be left
// behind, or a finished run would end with a status other than 0 or 1.
#include "fault_support.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using fault::bytes;

// Runs the program with one of its console streams on a pipe whose reading
// end is closed.
test::run_result run_with_broken(int stream, const test::scratch_dir& dir, std::uint64_t limit) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    close(ends[0]);
    const int broken = 9; // inherited by the child, which points the stream at it
    EXPECT_EQ(dup2(ends[1], broken), broken);
    close(ends[1]);
    test::run_options options;
    options.file_size_limit = limit;
    const std::string redirect = std::to_string(stream) + ">&" + std::to_string(broken);
    const test::run_result r = test::run_in(
        dir.path, "/bin/sh", {"-c", "exec \"$0\" \"$@\" " + redirect, ZORBEK_EXE, "INFILE=IN", "OUTFILE=OUT"},
        options);
    close(broken);
    return r;
}

TEST(ConsoleGone, AFailingRunStillDeletesOutfile) {
    test::scratch_dir dir;
    const bytes data = test::datagen(3000, test::data_kind::random, 61);
    test::write_file(dir / "IN", data);
    // A full disk in the payload copy: its system error line meets the closed pipe.
    const test::run_result r = run_with_broken(2, dir, fault::own_size() + 100);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, fault::PACKED + fault::INTERNAL);
    EXPECT_EQ(r.status, 1);
    fault::expect_only_input_left(dir.path, "IN", data);
}

TEST(ConsoleGone, AFinishedRunStillEndsWithStatusZero) {
    test::scratch_dir dir;
    const bytes data = test::datagen(3000, test::data_kind::random, 61);
    test::write_file(dir / "IN", data);
    const test::run_result r = run_with_broken(1, dir, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test::same_bytes(fault::package_of("gone", data).package, test::read_file(dir / "OUT")));
}

} // namespace
