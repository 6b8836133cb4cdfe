// A full disk at every step: RLIMIT_FSIZE stops the writes of a run at a chosen
// byte of whichever file reaches it first. The limit applies to every file the
// run writes, TEMPFILE and OUTFILE alike, so each sweep picks its data to put
// the cut where it wants it: a small payload lets a limit fall in OUTFILE's
// own-file copy or marker, a large one cuts TEMPFILE first.
//
// Every cut must end with status 1, the short-write line and the message of the
// step that lost bytes, no OUTFILE, INFILE unchanged and TEMPFILE as far as it
// got; a limit at or above the total must give the exact result.
#include "fault_support.h"

#include "implode/implode.h"
#include "platform/platform.h"

#include <set>

namespace {

using fault::bytes;

const std::string FILE_TOO_LARGE = "zorbek : File too large\n";
constexpr std::uint64_t BUFFER = platform::STREAM_BUFFER_SIZE;

// Whether the library call is still running when the write of byte `limit`
// of a file of `size` bytes fails: the stream sends its buffer out each time it
// fills, and the last part only when the stream is closed after the call.
bool refused_during_call(std::uint64_t limit, std::uint64_t size) {
    return (limit / BUFFER + 1) * BUFFER <= size;
}

// Limits around each point of interest, and a coarse sweep over the whole run.
std::set<std::uint64_t> limits_around(const std::vector<std::uint64_t>& points, std::uint64_t total) {
    std::set<std::uint64_t> limits;
    for (const std::uint64_t p : points)
        for (std::uint64_t l = p < 3 ? 1 : p - 3; l <= p + 3; ++l)
            limits.insert(l);
    for (std::uint64_t i = 1; i <= 32; ++i)
        limits.insert(total * i / 32);
    limits.erase(0); // 0 means no limit to the harness
    return limits;
}

std::vector<std::uint64_t> buffer_edges(std::uint64_t size) {
    std::vector<std::uint64_t> edges;
    for (std::uint64_t at = BUFFER; at < size; at += BUFFER)
        edges.push_back(at);
    return edges;
}

// TEMPFILE after a run that the limit stopped: what fitted of `whole` when
// the limit lay within it, else all of it, kept for inspection.
void expect_tempfile(const bytes& temp, const bytes& whole, std::uint64_t limit) {
    if (limit < whole.size()) {
        EXPECT_TRUE(test::starts_with(whole, temp));
        EXPECT_LE(temp.size(), limit);
    } else {
        EXPECT_TRUE(test::same_bytes(whole, temp));
    }
}

// A plain copy packs `data` with every limit, on `threads` threads (ZORBEK_THREADS;
// nullptr for unset): whatever the count, the same lines and the same files.
void sweep_packing(const std::string& key, const bytes& data,
                   const std::vector<std::uint64_t>& extra_points, const char* threads = nullptr) {
    const fault::built_package& reference = fault::package_of(key, data);
    const std::uint64_t n = fault::own_size();
    const std::uint64_t k = reference.stream.size();
    const std::uint64_t total = n + 12 + reference.payload.size();
    std::vector<std::uint64_t> points = {1, k, n, n + 12, n + 12 + k, total};
    for (const std::uint64_t edge : buffer_edges(k))
        points.push_back(edge);
    points.insert(points.end(), extra_points.begin(), extra_points.end());
    for (const std::uint64_t limit : limits_around(points, total + 64)) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " (own file " << n << ", payload "
                                        << k << ")");
        test::scratch_dir dir;
        test::write_file(dir / "IN", data);
        test::run_options options;
        options.file_size_limit = limit;
        if (threads != nullptr)
            options.environment.push_back(std::string("ZORBEK_THREADS=") + threads);
        const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
        if (limit >= total) {
            EXPECT_EQ(r.out, fault::PACKED);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(test::same_bytes(reference.package, test::read_file(dir / "OUT")));
            EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
            continue;
        }
        std::string expected;
        if (limit < k) // TEMPFILE during compression
            expected = refused_during_call(limit, k) ? fault::COMPRESSING + fault::INTERNAL
                                                     : fault::COMPRESSING + fault::COMPRESSED + fault::INTERNAL;
        else if (limit < n) // the own-file copy
            expected = fault::COMPRESSING + fault::COMPRESSED + fault::INTERNAL;
        else if (limit < n + 12) // the marker
            expected = fault::COMPRESSING + fault::COMPRESSED + fault::MAGIC;
        else // the stream's copy, the trailer and the final close
            expected = fault::COMPRESSING + fault::COMPRESSED + fault::INTERNAL;
        EXPECT_EQ(r.out, fault::BANNER + expected);
        EXPECT_EQ(r.err, FILE_TOO_LARGE);
        EXPECT_EQ(r.status, 1);
        expect_tempfile(fault::expect_only_input_left(dir.path, "IN", data), reference.stream, limit);
    }
}

TEST(FullDisk, PackingWithASmallPayloadCutsEveryStepOfOutfile) {
    const bytes data = test::datagen(60000, test::data_kind::text, 5);
    const fault::built_package& reference = fault::package_of("small", data);
    // The cuts of the own-file copy need a payload well below the own size.
    ASSERT_LT(reference.payload.size() + 100, fault::own_size());
    std::vector<std::uint64_t> points;
    for (std::uint64_t at = BUFFER; at < fault::own_size(); at += BUFFER)
        points.push_back(at); // OUTFILE's buffer edges inside the own-file copy
    sweep_packing("small", data, points);
}

TEST(FullDisk, PackingWithALargePayloadCutsTempfileThenTheCopy) {
    const bytes data = test::datagen(200000, test::data_kind::random, 6);
    sweep_packing("large", data, {});
}

// Several segments, so that the batches of the threads fill TEMPFILE's buffer
// edges at different points of the stream.
TEST(FullDisk, PackingOnThreeThreadsCutsTempfileThenTheCopy) {
    const bytes data = test::datagen(3 * implode::IMPLODE_SEGMENT_SIZE + 1000, test::data_kind::mixed, 8);
    sweep_packing("threads", data, {}, "3");
}

TEST(FullDisk, PackingOnEveryProcessorCutsTempfileThenTheCopy) {
    const bytes data = test::datagen(3 * implode::IMPLODE_SEGMENT_SIZE + 1000, test::data_kind::mixed, 8);
    sweep_packing("threads", data, {}, "0");
}

TEST(FullDisk, UnpackingCutsThePayloadCopyThenTheExpansion) {
    const bytes data = test::datagen(400000, test::data_kind::mixed, 7);
    const fault::built_package& package = fault::package_of("unpack", data);
    const std::uint64_t k = package.payload.size();
    const std::uint64_t m = data.size();
    ASSERT_LT(k + 2 * BUFFER, m); // room to cut the expansion
    std::vector<std::uint64_t> points = {1, k, m};
    for (const std::uint64_t edge : buffer_edges(k))
        points.push_back(edge);
    for (const std::uint64_t edge : buffer_edges(m))
        if (edge > k)
            points.push_back(edge);
    const bytes other = {'o', 't', 'h', 'e', 'r'};
    for (const std::uint64_t limit : limits_around(points, m + 64)) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " (payload " << k << ", output " << m << ")");
        test::scratch_dir dir;
        test::write_file(dir / "IN", other);
        test::run_options options;
        options.file_size_limit = limit;
        const test::run_result r = test::run_in(dir.path, package.path, {"INFILE=IN", "OUTFILE=OUT"}, options);
        if (limit >= m) {
            EXPECT_EQ(r.out, fault::UNPACKED);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "OUT")));
            EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
            continue;
        }
        std::string expected;
        if (limit < k) // the payload copy into TEMPFILE, or its close
            expected = fault::INTERNAL;
        else if (refused_during_call(limit, m)) // the expansion into OUTFILE
            expected = fault::DECOMPRESSING + fault::INTERNAL;
        else // OUTFILE's last bytes, written when it is closed
            expected = fault::DECOMPRESSING + fault::DECOMPRESSED + fault::INTERNAL;
        EXPECT_EQ(r.out, fault::BANNER + expected);
        EXPECT_EQ(r.err, FILE_TOO_LARGE);
        EXPECT_EQ(r.status, 1);
        expect_tempfile(fault::expect_only_input_left(dir.path, "IN", other), package.payload, limit);
    }
}

} // namespace

namespace {

// A file-size limit set by the user's shell comes with SIGXFSZ at its default,
// which would kill the run halfway and leave a partial package. The run must
// meet it as a full disk instead.
TEST(FullDisk, AShellFileSizeLimitFailsLikeAFullDisk) {
    const bytes data = test::datagen(60000, test::data_kind::text, 5);
    const std::string done = fault::COMPRESSING + fault::COMPRESSED;
    const struct {
        std::uint64_t limit;
        std::string lines;
    } cuts[] = {
        {1000, done + fault::INTERNAL},                  // TEMPFILE, at its close
        {fault::own_size() - 5, done + fault::INTERNAL}, // the own-file copy
        {fault::own_size() + 5, done + fault::MAGIC},    // the marker
        {fault::own_size() + 100, done + fault::INTERNAL}, // the payload
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(testing::Message() << "limit " << cut.limit);
        test::scratch_dir dir;
        test::write_file(dir / "IN", data);
        test::run_options options;
        options.file_size_limit = cut.limit;
        // The harness ignores SIGXFSZ; env puts it back as a shell leaves it.
        const test::run_result r = test::run_in(
            dir.path, "/usr/bin/env", {"--default-signal=XFSZ", ZORBEK_EXE, "INFILE=IN", "OUTFILE=OUT"}, options);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out, fault::BANNER + cut.lines);
        EXPECT_EQ(r.err, FILE_TOO_LARGE);
        EXPECT_EQ(r.status, 1);
        fault::expect_only_input_left(dir.path, "IN", data);
    }
}

} // namespace
