// A FIFO as INFILE: unpacking never reads INFILE, so it must not wait for a
// writer; packing reads it, so it must wait for one, or it would pack nothing.
#include "fault_support.h"
#include "run_control.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fault::bytes;

const fault::built_package& small_package() {
    return fault::package_of("fifo", test::datagen(25000, test::data_kind::text, 81));
}

TEST(FifoInput, UnpackingDoesNotWaitForAWriter) {
    test::scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "IN").c_str(), 0600), 0);
    bool had_to_help = false;
    test::run_options options;
    options.while_running = [&](pid_t pid) {
        // A run that waits would never end by itself: let it through then.
        fault::wait_for(pid, [] { return false; });
        siginfo_t info{};
        had_to_help = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                      info.si_pid != pid;
        const int fd = open((dir / "IN").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    };
    const test::run_result r =
        test::run_in(dir.path, small_package().path, {"INFILE=IN", "OUTFILE=OUT"}, options);
    EXPECT_FALSE(had_to_help);
    EXPECT_EQ(r.out, fault::UNPACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::same_bytes(small_package().data, test::read_file(dir / "OUT")));
}

TEST(FifoInput, PackingWaitsForTheWriterAndReadsAllItWrites) {
    test::scratch_dir dir;
    ASSERT_EQ(mkfifo((dir / "IN").c_str(), 0600), 0);
    const bytes data = test::datagen(200000, test::data_kind::text, 82);
    test::run_options options;
    options.while_running = [&](pid_t pid) {
        // The writer comes late, after the run has set everything up, and
        // writes in pieces with pauses between them.
        fault::wait_for(pid, [&] { return test::fs::exists(dir / "OUT"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Not a blocking open: with no reader left it would never return.
        const int fd = open((dir / "IN").c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << "the run no longer reads its input";
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        for (std::size_t at = 0; at < data.size(); at += 50000) {
            const std::size_t n = std::min<std::size_t>(50000, data.size() - at);
            EXPECT_EQ(write(fd, data.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fd);
    };
    test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
    EXPECT_EQ(r.out, fault::PACKED);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    test::write_file(dir / "ANY", "x");
    r = test::run_in(dir.path, (dir / "OUT").string(), {"INFILE=ANY", "OUTFILE=BACK"});
    EXPECT_EQ(r.out, fault::UNPACKED);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "BACK")));
}

} // namespace
