// Packing on threads (ZORBEK_THREADS) changes nothing a user can see: the
// same package byte for byte, the same lines, and the same ends of a failed
// run, whatever the thread count, on inputs around the segment size.
#include "cli_harness.h"
#include "datagen.h"
#include "library_calls.h"
#include "lines.h"
#include "same_bytes.h"

#include "implode/implode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t SEGMENT = implode::IMPLODE_SEGMENT_SIZE;
constexpr std::size_t TRAILER = 32; // the package's integrity trailer, after the stream

using namespace test::lines;

// The settings: unset (the serial coder), counts, every processor, and values
// that are no number (as if unset).
const std::vector<std::vector<std::string>> SETTINGS = {
    {},
    {"ZORBEK_THREADS=1"},
    {"ZORBEK_THREADS=2"},
    {"ZORBEK_THREADS=3"},
    {"ZORBEK_THREADS=8"},
    {"ZORBEK_THREADS=0"},
    {"ZORBEK_THREADS=three"},
};

std::string label(const std::vector<std::string>& env) { return env.empty() ? "unset" : env[0]; }

test::run_result pack(const test::scratch_dir& dir, const std::vector<std::string>& env,
                      std::uint64_t file_size_limit = 0) {
    test::run_options options;
    options.environment = env;
    options.file_size_limit = file_size_limit;
    options.time_limit = std::chrono::seconds(60);
    return test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
}

struct memory_io {
    const bytes* in;
    std::size_t at = 0;
    bytes out;
};

// The serial coder with a context, over a whole buffer.
bytes implode_with_context(const bytes& data) {
    memory_io io{&data, 0, {}};
    std::vector<std::uint8_t> work(implode::IMPLODE_WORK_SIZE);
    const implode::result r = implode::implode_with_context(
        [](void* c, void* buffer, std::size_t count) -> std::size_t {
            auto& m = *static_cast<memory_io*>(c);
            const std::size_t n = std::min(count, m.in->size() - m.at);
            std::copy_n(m.in->begin() + static_cast<std::ptrdiff_t>(m.at), n, static_cast<std::uint8_t*>(buffer));
            m.at += n;
            return n;
        },
        [](void* c, const void* buffer, std::size_t count) {
            const auto* b = static_cast<const std::uint8_t*>(buffer);
            static_cast<memory_io*>(c)->out.insert(static_cast<memory_io*>(c)->out.end(), b, b + count);
        },
        &io, work.data(), implode::LITERALS_BINARY, 4096);
    EXPECT_EQ(r, implode::result::ok);
    return io.out;
}

// implode-raw, the whole-process filter on the classic entry point.
bytes implode_raw(const bytes& data) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", data);
    const test::run_result r = test::run_in(dir.path, "/bin/sh", {"-c", std::string(IMPLODE_RAW_EXE) + " < IN > RAW"});
    EXPECT_EQ(r.status, 0) << r.err;
    return test::read_file(dir / "RAW");
}

TEST(Threads, EveryCountWritesTheSamePackage) {
    const bytes own = test::read_file(ZORBEK_EXE);
    const struct {
        const char* name;
        bytes data;
    } inputs[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"a segment less one", test::datagen(SEGMENT - 1, test::data_kind::mixed, 31)},
        {"a segment", test::datagen(SEGMENT, test::data_kind::text, 32)},
        {"a segment and one", test::datagen(SEGMENT + 1, test::data_kind::mixed, 33)},
        {"two segments", test::datagen(2 * SEGMENT, test::data_kind::mixed, 36)},
        {"two segments and one", test::datagen(2 * SEGMENT + 1, test::data_kind::text, 37)},
        {"several segments", test::datagen(5 * SEGMENT + 999, test::data_kind::mixed, 34)},
        // Past a batch of eight: the second batch holds a segment of a few bytes.
        {"eight segments and a little", test::datagen(8 * SEGMENT + 300, test::data_kind::mixed, 38)},
    };
    for (const auto& in : inputs) {
        // The payload is the library's serial stream, from the classic entry
        // point, the serial coder with a context and implode-raw alike (the
        // trailer depends on the file alone, so it is the same for every
        // count too).
        const test::coded stream = test::implode_bytes(in.data, implode::LITERALS_BINARY, 4096);
        ASSERT_EQ(stream.status, implode::result::ok);
        EXPECT_TRUE(test::same_bytes(stream.bytes, implode_with_context(in.data))) << in.name;
        EXPECT_TRUE(test::same_bytes(stream.bytes, implode_raw(in.data))) << in.name;
        bytes serial; // the package with ZORBEK_THREADS unset
        for (const auto& env : SETTINGS) {
            SCOPED_TRACE(testing::Message() << in.name << ", " << label(env));
            test::scratch_dir dir;
            test::write_file(dir / "IN", in.data);
            const test::run_result r = pack(dir, env);
            EXPECT_EQ(r.out, PACKED);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            const auto files = test::listing(dir.path);
            EXPECT_EQ(files.size(), 2u) << "IN and OUT only";
            const bytes package = test::read_file(dir / "OUT");
            ASSERT_EQ(package.size(), own.size() + 12 + stream.bytes.size() + TRAILER);
            EXPECT_TRUE(test::starts_with(test::view_of(package).subspan(own.size() + 12), stream.bytes));
            if (env.empty())
                serial = package;
            EXPECT_TRUE(test::same_bytes(serial, package));
        }
    }
}

// A full disk while TEMPFILE is written, and later while OUTFILE is: a run on
// threads ends exactly as the serial run does, and leaves the same files.
TEST(Threads, AFullDiskEndsTheRunAsWithOneThread) {
    const bytes data = test::datagen(6 * SEGMENT, test::data_kind::mixed, 35);
    const std::uint64_t payload = test::implode_bytes(data, implode::LITERALS_BINARY, 4096).bytes.size();
    const std::uint64_t own = test::read_file(ZORBEK_EXE).size();
    for (const std::uint64_t limit : {std::uint64_t{1}, payload / 3, payload - 1, own + 5, own + 12 + payload / 2, own + 12 + payload + 20}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        test::scratch_dir serial_dir;
        test::write_file(serial_dir / "IN", data);
        const test::run_result serial = pack(serial_dir, {}, limit);
        EXPECT_EQ(serial.status, 1);
        for (const char* threads : {"ZORBEK_THREADS=3", "ZORBEK_THREADS=8"}) {
            test::scratch_dir dir;
            test::write_file(dir / "IN", data);
            const test::run_result r = pack(dir, {threads}, limit);
            EXPECT_EQ(r.out, serial.out) << threads;
            EXPECT_EQ(r.err, serial.err) << threads;
            EXPECT_EQ(r.status, serial.status) << threads;
            EXPECT_TRUE(test::same_entries(test::listing(serial_dir.path), test::listing(dir.path))) << threads;
        }
    }
}

// A user at the limit of their processes gets no thread, or only some: the
// run packs the same package on the threads it gets, down to none besides its
// own. The limit binds root only as another user, any unused uid.
TEST(Threads, ThreadsRefusedByTheProcessLimitCostSpeedOnly) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const bytes data = test::datagen(4 * SEGMENT + 777, test::data_kind::mixed, 39);
    const auto pack_as_other_user = [&](const char* limit, const char* threads) {
        test::scratch_dir dir;
        chmod(dir.path.c_str(), 0777);
        test::write_file(dir / "IN", data);
        // The build tree need not be open to that user: a copy of the program.
        test::fs::copy_file(ZORBEK_EXE, dir / "zorbek");
        chmod((dir / "zorbek").c_str(), 0755);
        test::run_options options;
        // The leak check at exit needs a thread of its own in a sanitizer build.
        options.environment = {std::string("ZORBEK_THREADS=") + threads, "ASAN_OPTIONS=detect_leaks=0"};
        std::vector<std::string> args;
        if (limit != nullptr)
            args = {std::string("--nproc=") + limit, "/usr/bin/setpriv"};
        for (const char* a : {"--reuid=4243", "--regid=4243", "--clear-groups", "./zorbek", "INFILE=IN",
                              "OUTFILE=OUT"})
            args.push_back(a);
        const test::run_result r =
            test::run_in(dir.path, limit != nullptr ? "/usr/bin/prlimit" : "/usr/bin/setpriv", args, options);
        return std::pair{r, test::listing(dir.path)};
    };
    const auto [serial, serial_files] = pack_as_other_user(nullptr, "1");
    EXPECT_EQ(serial.out, PACKED);
    EXPECT_EQ(serial.status, 0);
    // One process allowed: no thread at all; two: one thread besides the run's own.
    for (const char* limit : {"1", "2"}) {
        SCOPED_TRACE(testing::Message() << "at most " << limit << " processes");
        const auto [r, files] = pack_as_other_user(limit, "8");
        EXPECT_EQ(r.out, serial.out);
        EXPECT_EQ(r.err, serial.err);
        EXPECT_EQ(r.status, serial.status);
        EXPECT_TRUE(test::same_entries(serial_files, files));
    }
}

} // namespace
