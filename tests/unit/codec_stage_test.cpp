// The compression stage between two streams: both are rewound first, and a
// direction it does not know ends the run.
#include "codec/codec_stage.h"
#include "platform/platform.h"

#include "cli_harness.h"
#include "datagen.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The callbacks capture nothing and get only a buffer and a count, so their state sits in static
// locals, reset on each call. Calls must therefore not overlap.
std::vector<std::uint8_t> expand(const std::vector<std::uint8_t>& stream) {
    static const std::vector<std::uint8_t>* source;
    static std::size_t at;
    static std::vector<std::uint8_t> out;
    source = &stream;
    at = 0;
    out.clear();
    std::vector<std::uint8_t> work(implode::EXPLODE_WORK_SIZE);
    const auto r = implode::explode(
        [](char* b, unsigned* n) {
            // Near the end this gives less than asked, then 0 once the stream is used up.
            const std::size_t k = std::min<std::size_t>(*n, source->size() - at);
            std::copy_n(source->data() + at, k, reinterpret_cast<std::uint8_t*>(b));
            at += k;
            return static_cast<unsigned>(k);
        },
        [](char* b, unsigned* n) {
            out.insert(out.end(), b, b + *n);
            return *n;
        },
        work.data());
    // A fatal ASSERT would need a function returning void.
    EXPECT_EQ(r, implode::result::ok);
    return out;
}

TEST(CodecStage, RewindsBothStreamsWhereverTheyStand) {
    test::scratch_dir dir;
    const auto data = test::datagen(10000, test::data_kind::text);
    test::write_file(dir / "IN", data);
    test::write_file(dir / "T", std::string(50000, 'x')); // stale bytes beyond the new stream
    platform::stream* in = platform::open_input((dir / "IN").c_str());
    platform::created_file id;
    test::fs::remove(dir / "T");
    platform::stream* temp = platform::create_output((dir / "T").c_str(), nullptr, &id);
    ASSERT_TRUE(in != nullptr && temp != nullptr);
    std::uint8_t skip[100];
    platform::read(in, skip, sizeof skip); // INFILE no longer at its start
    // Moves temp to byte 100, so without a rewind these input bytes would stay ahead of the stream
    // and fail the header checks below.
    platform::write(temp, skip, sizeof skip);
    codec::run_codec(temp, in, codec::CODEC_COMPRESS); // closes temp
    platform::close(in);
    const auto stream = test::read_file(dir / "T");
    ASSERT_GE(stream.size(), 2u);
    // Header of a binary-mode stream with the 4096-byte dictionary.
    EXPECT_EQ(stream[0], 0x00);
    EXPECT_EQ(stream[1], 0x06);
    // Shows that the input was rewound too: compressing from byte 100 would restore only 9900 of
    // the 10000 bytes.
    EXPECT_EQ(expand(stream), data);
}

TEST(CodecStageDeathTest, UnknownDirectionIsAnInternalError) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", "abc");
    // The block runs in a child process, so neither the redirected descriptor nor the exit touches
    // the other tests. Returning normally from it fails the test.
    EXPECT_EXIT(
        {
            dup2(2, 1); // the message goes to standard output: show it to the matcher
            platform::stream* in = platform::open_input((dir / "IN").c_str());
            platform::created_file id;
            platform::stream* temp = platform::create_output((dir / "T").c_str(), nullptr, &id);
            codec::run_codec(temp, in, 2);
        },
        testing::ExitedWithCode(1), "^Error: Internal error\n$");
}

} // namespace
