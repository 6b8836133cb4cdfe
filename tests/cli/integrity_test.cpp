// The integrity trailer from outside: what packing writes behind the stream,
// and what unpacking makes of damaged, cut and trailer-less packages. The
// trailer's layout is rebuilt here from its description, with a CRC of the
// test's own, so the test checks the documented format as well.
//
// The sweeps run many packages; they run in parallel, each in a directory of
// its own.
#include "cli_harness.h"
#include "datagen.h"
#include "lines.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace {

using bytes = std::vector<std::uint8_t>;

using namespace test::lines;
constexpr std::size_t TRAILER = 32;
const bytes IDENTIFICATION = {0xA7, 0x5A, 0x54, 0x52, 0x4C, 0x00, 0x1A, 0xE4};

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_le(bytes& v, std::uint64_t value, int n) {
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bytes make_trailer(std::uint32_t crc, std::uint64_t length, std::uint32_t mode, unsigned version = 1) {
    bytes t;
    put_le(t, crc, 4);
    put_le(t, length, 8);
    put_le(t, mode, 4);
    put_le(t, TRAILER, 2);
    put_le(t, version, 2);
    put_le(t, crc32(t.data(), 20), 4);
    t.insert(t.end(), IDENTIFICATION.begin(), IDENTIFICATION.end());
    return t;
}

unsigned mode_of(const test::fs::path& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// A package as packing made it, split into its parts.
struct sample_package {
    bytes data;
    bytes head;   // own file and marker
    bytes stream; // the implode stream
    bytes trailer;
    bytes payload() const {
        bytes p = stream;
        p.insert(p.end(), trailer.begin(), trailer.end());
        return p;
    }
    bytes with_payload(const bytes& payload) const {
        bytes p = head;
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    }
};

sample_package pack(const bytes& data, unsigned mode = 0644) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", data);
    EXPECT_EQ(chmod((dir / "IN").c_str(), mode), 0);
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PKG"});
    EXPECT_EQ(r.status, 0);
    const bytes package = test::read_file(dir / "PKG");
    const auto at = std::search(package.begin(), package.end(), MARKER.begin(), MARKER.end());
    sample_package s;
    s.data = data;
    const auto payload_at = at + static_cast<long>(MARKER.size());
    s.head.assign(package.begin(), payload_at);
    s.stream.assign(payload_at, package.end() - static_cast<long>(TRAILER));
    s.trailer.assign(package.end() - static_cast<long>(TRAILER), package.end());
    return s;
}

// What one unpacking run left behind.
struct outcome {
    test::run_result run;
    bool has_out = false;
    bytes out;
    bool has_temp = false;
    bytes temp;
    unsigned out_mode = 0;
};

// Unpacks each package in a directory of its own, a few at a time. The
// packages are made and run in batches: a test process that holds them all
// would make every fork slow.
std::vector<outcome> unpack_all(std::size_t count, const std::function<bytes(std::size_t)>& make,
                                int umask_value = 022) {
    constexpr std::size_t BATCH = 64;
    std::vector<outcome> results(count);
    std::vector<unsigned> out_modes(BATCH);
    test::batch_options options;
    options.run.umask_value = umask_value;
    options.at_once = std::clamp(std::thread::hardware_concurrency(), 2u, 6u);
    options.inspect = [&](std::size_t i, const test::fs::path& dir, test::run_result&) {
        if (test::fs::exists(dir / "OUT"))
            out_modes[i] = mode_of(dir / "OUT");
    };
    for (std::size_t first = 0; first < count; first += BATCH) {
        const std::size_t n = std::min(BATCH, count - first);
        std::fill(out_modes.begin(), out_modes.end(), 0u);
        std::vector<test::run_case> runs;
        for (std::size_t i = 0; i < n; ++i) {
            const bytes package = make(first + i);
            runs.push_back({{"INFILE=PKG", "OUTFILE=OUT"}, {{"PKG", {package.begin(), package.end()}}}, "PKG", 0});
        }
        const test::batch_result batch = test::run_batch(test::direct(ZORBEK_EXE), runs, options);
        for (std::size_t i = 0; i < n; ++i) {
            outcome& o = results[first + i];
            o.run = batch.runs[i];
            const auto out = o.run.files.find("OUT");
            o.has_out = out != o.run.files.end();
            if (o.has_out) {
                o.out.assign(out->second.begin(), out->second.end());
                o.out_mode = out_modes[i];
            }
            const auto temp = o.run.files.find("TEMPFILE");
            o.has_temp = temp != o.run.files.end();
            if (o.has_temp)
                o.temp.assign(temp->second.begin(), temp->second.end());
            o.run.files.clear(); // the package too: the outcomes of a sweep would hold them all
        }
    }
    return results;
}

outcome unpack(const bytes& package, int umask_value = 022) {
    return unpack_all(1, [&](std::size_t) { return package; }, umask_value).at(0);
}

bool failed_cleanly(const outcome& o) {
    return o.run.status == 1 && !o.has_out && o.has_temp && o.run.out.rfind(BANNER, 0) == 0;
}

bool restored(const outcome& o, const bytes& data) {
    return o.run.status == 0 && o.run.out == UNPACKED && o.run.err.empty() && o.has_out && o.out == data &&
           !o.has_temp;
}

// A failed unpacking: these lines, status 1, no OUTFILE, and TEMPFILE left
// with the payload.
void expect_failed(const outcome& o, const std::string& out, const bytes& payload) {
    EXPECT_EQ(o.run.out, out);
    EXPECT_EQ(o.run.err, "");
    EXPECT_EQ(o.run.status, 1);
    EXPECT_FALSE(o.has_out);
    EXPECT_EQ(o.temp, payload);
}

const sample_package& text_sample() {
    static const sample_package s = pack(test::datagen(3000, test::data_kind::text, 31));
    return s;
}

TEST(Trailer, LayoutAsDocumented) {
    const bytes data = test::datagen(5000, test::data_kind::mixed, 32);
    const sample_package s = pack(data, 04751);
    EXPECT_EQ(s.trailer, make_trailer(crc32(data.data(), data.size()), data.size(), 04751));
    EXPECT_EQ(s.stream[0], 0x00);
    EXPECT_EQ(s.stream[1], 0x06);
}

// The recorded bits come back as rwx only, under the umask of the run, even
// when a crafted trailer asks for every bit.
TEST(Trailer, PermissionsComeBackMaskedAndUnderTheUmask) {
    const sample_package& s = text_sample();
    const std::uint32_t crc = crc32(s.data.data(), s.data.size());
    const struct {
        unsigned recorded;
        int umask_value;
        unsigned expected;
    } cases[] = {
        {0644, 022, 0644}, {0751, 022, 0751}, {04751, 022, 0751}, {07777, 022, 0755},
        {07777, 077, 0700}, {0600, 0, 0600}, {0, 022, 0}, {0xFFFFFFFFu, 027, 0750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.recorded << " umask " << c.umask_value);
        bytes payload = s.stream;
        const bytes t = make_trailer(crc, s.data.size(), c.recorded);
        payload.insert(payload.end(), t.begin(), t.end());
        const outcome o = unpack(s.with_payload(payload), c.umask_value);
        ASSERT_TRUE(restored(o, s.data)) << o.run.out;
        EXPECT_EQ(o.out_mode, c.expected);
    }
}

// Each way a package can disagree with its trailer: one line, status 1, no
// OUTFILE, TEMPFILE left with the payload. A trailer whose check value does
// not match is refused before anything is expanded; one that is intact but
// records other data, after.
TEST(Trailer, DisagreementIsADamagedPackage) {
    const sample_package& s = text_sample();
    const std::uint32_t crc = crc32(s.data.data(), s.data.size());
    const auto with = [&](const bytes& stream, const bytes& trailer) {
        bytes p = stream;
        p.insert(p.end(), trailer.begin(), trailer.end());
        return p;
    };
    const auto changed = [&](std::size_t at) {
        bytes t = s.trailer;
        t[at] ^= 0x01;
        return with(s.stream, t);
    };
    bytes junk_behind = s.stream;
    junk_behind.push_back(0x00);
    const bytes short_data(s.data.begin(), s.data.end() - 1);
    const struct {
        const char* name;
        bytes payload;
        bool expanded; // the damage shows only after the expansion
    } cases[] = {
        {"wrong CRC", with(s.stream, make_trailer(crc ^ 0x80000000u, s.data.size(), 0644)), true},
        {"wrong length", with(s.stream, make_trailer(crc, s.data.size() + 1, 0644)), true},
        {"byte between stream and trailer", with(junk_behind, s.trailer), true},
        {"trailer for a shorter stream", with(s.stream, make_trailer(crc32(short_data.data(), short_data.size()),
                                                                     short_data.size(), 0644)), true},
        {"unknown version", with(s.stream, make_trailer(crc, s.data.size(), 0644, 2)), false},
        // One changed byte in each field, the check value left as it was.
        {"CRC field", changed(2), false},
        {"length field", changed(4), false},
        {"mode field", changed(13), false},
        {"size field", changed(16), false},
        {"version field", changed(19), false},
        {"check value", changed(20), false},
        // Without its identification the trailer is mere bytes behind the stream.
        {"identification", changed(26), true},
        {"identification's last byte", changed(31), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_failed(unpack(s.with_payload(c.payload)), (c.expanded ? UNPACKED : BANNER) + DAMAGED, c.payload);
    }
}

// Padding of 0x00 or 0x1A, up to 127 bytes, as transfers in blocks leave
// it, may follow the trailer; one byte more, or any other, is damage.
TEST(Trailer, PaddingBehindItIsAllowed) {
    const sample_package& s = text_sample();
    for (const std::size_t count : {1u, 127u})
        for (const std::uint8_t byte : bytes{0x1A, 0x00}) {
            SCOPED_TRACE(testing::Message() << count << " bytes of " << unsigned{byte});
            bytes payload = s.payload();
            payload.insert(payload.end(), count, byte);
            const outcome o = unpack(s.with_payload(payload), 022);
            EXPECT_TRUE(restored(o, s.data)) << o.run.out;
            EXPECT_EQ(o.out_mode, 0644);
        }
    for (const bytes& behind : {bytes(128, 0x1A), bytes{'x'}}) {
        SCOPED_TRACE(testing::Message() << behind.size() << " bytes behind");
        bytes payload = s.payload();
        payload.insert(payload.end(), behind.begin(), behind.end());
        expect_failed(unpack(s.with_payload(payload)), UNPACKED + DAMAGED, payload);
    }
}

// Without the identification a payload is an implode stream as before, and
// OUTFILE keeps the mode that creating it gave: as long as nothing but
// padding follows its end code. Anything else there (a trailer with its
// identification damaged, bytes glued on) is damage.
TEST(Trailer, PayloadWithoutOneUnpacksUnchecked) {
    const sample_package& s = text_sample();
    const auto behind = [&](const bytes& tail) {
        bytes p = s.stream;
        p.insert(p.end(), tail.begin(), tail.end());
        return p;
    };
    bytes almost = s.trailer;
    almost.back() ^= 0x01;
    for (const bytes& payload : {s.stream, behind(bytes(127, 0x1A)), behind(bytes(5, 0x00))}) {
        const outcome o = unpack(s.with_payload(payload), 022);
        EXPECT_TRUE(restored(o, s.data)) << o.run.out;
        EXPECT_EQ(o.out_mode, 0644);
    }
    for (const bytes& payload : {behind({'j', 'u', 'n', 'k'}), behind(almost), behind(bytes(128, 0x1A))})
        expect_failed(unpack(s.with_payload(payload)), UNPACKED + DAMAGED, payload);
}

// A package cut at its end: by a few bytes of the trailer (damage), by the
// whole trailer (a bare stream, unpacked unchecked), by one byte more (a
// stream without its end code, which the library refuses).
TEST(Damage, CutsAtTheEnd) {
    const sample_package& s = text_sample();
    ASSERT_NE(s.trailer[0], 0x00);
    ASSERT_NE(s.trailer[0], 0x1A);
    const bytes payload = s.payload();
    const std::string library = UNPACKED + "orbek: error code 4\nError: From Pkware libary\n";
    const struct {
        std::size_t cut;
        std::string out;
    } cases[] = {{1, UNPACKED + DAMAGED}, {31, UNPACKED + DAMAGED}, {32, UNPACKED}, {33, library}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        const bytes part(payload.begin(), payload.end() - static_cast<long>(c.cut));
        const outcome o = unpack(s.with_payload(part), 022);
        if (c.cut == 32) {
            EXPECT_TRUE(restored(o, s.data)) << o.run.out;
            EXPECT_EQ(o.out_mode, 0644); // unchecked: no recorded mode
        } else {
            expect_failed(o, c.out, part);
        }
    }
}

// Each kind of damage to the stream itself.
TEST(Damage, KindsOfStreamDamage) {
    const sample_package& s = text_sample();
    const auto library = [](int code) {
        return UNPACKED + "orbek: error code " + std::to_string(code) + "\nError: From Pkware libary\n";
    };
    const auto flipped = [&](std::size_t at, std::uint8_t bits) {
        bytes p = s.payload();
        p[at] ^= bits;
        return p;
    };
    const sample_package other = pack(test::datagen(1000, test::data_kind::text, 35));
    bytes other_stream = other.stream;
    other_stream.insert(other_stream.end(), s.trailer.begin(), s.trailer.end());
    const struct {
        const char* name;
        bytes payload;
        std::string out;
    } cases[] = {
        {"a bit in the middle", flipped(s.stream.size() / 2, 0x10), UNPACKED + DAMAGED},
        {"the dictionary size", flipped(1, 0x01), library(1)},
        {"the literal coding", flipped(0, 0x02), library(2)},
        {"another file's stream", other_stream, UNPACKED + DAMAGED},
        {"4 bytes only", bytes(s.stream.begin(), s.stream.begin() + 4), library(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_failed(unpack(s.with_payload(c.payload)), c.out, c.payload);
    }
}

// One changed byte in the marker, at each place: the marker search finds
// none, and the package, which ends in its trailer, is refused as damaged
// instead of packing itself into OUTFILE. Nothing is created.
TEST(Damage, ChangedMarkerByte) {
    const sample_package& s = text_sample();
    const std::size_t marker_at = s.head.size() - MARKER.size();
    for (std::size_t i = 0; i < MARKER.size(); ++i) {
        SCOPED_TRACE(i);
        bytes package = s.with_payload(s.payload());
        package[marker_at + i] ^= 0x20;
        const outcome o = unpack(package);
        EXPECT_EQ(o.run.out, BANNER + DAMAGED);
        EXPECT_EQ(o.run.err, "");
        EXPECT_EQ(o.run.status, 1);
        EXPECT_FALSE(o.has_out);
        EXPECT_FALSE(o.has_temp);
    }
}

// Samples whose payloads the sweeps go over.
std::vector<sample_package> sweep_samples() {
    return {pack({}), pack({0x5A}), text_sample(), pack(test::datagen(2000, test::data_kind::random, 33))};
}

// Every bit of bytes at seeded positions of the payload (every byte of a
// short stream; the header and the last byte always): each flip either fails
// cleanly or restores the exact file. Each case is a package with a whole
// program in it, a large one in a sanitizer build, so the positions are few;
// the trailer's own bytes are all flipped in the unit tests.
TEST(Sweep, EveryBitFlipFailsOrRestoresExactly) {
    for (const sample_package& s : sweep_samples()) {
        const bytes payload = s.payload();
        std::vector<std::size_t> positions;
        test::rng pick(payload.size());
        if (s.stream.size() <= 64) {
            for (std::size_t i = 0; i < s.stream.size(); ++i)
                positions.push_back(i);
        } else {
            for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, s.stream.size() - 1})
                positions.push_back(i);
            for (int i = 0; i < 24; ++i)
                positions.push_back(pick.below(static_cast<unsigned>(s.stream.size())));
        }
        for (int i = 0; i < 6; ++i)
            positions.push_back(s.stream.size() + pick.below(TRAILER));
        const std::vector<outcome> results = unpack_all(positions.size() * 8, [&](std::size_t i) {
            bytes p = payload;
            p[positions[i / 8]] ^= static_cast<std::uint8_t>(1u << (i % 8));
            return s.with_payload(p);
        });
        std::size_t detected = 0;
        for (std::size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(testing::Message() << s.data.size() << "-byte file, payload of " << payload.size()
                                            << ", byte " << positions[i / 8] << " bit " << i % 8);
            const outcome& o = results[i];
            if (o.run.status == 0) {
                EXPECT_TRUE(restored(o, s.data));
            } else {
                EXPECT_TRUE(failed_cleanly(o)) << "status " << o.run.status << "\n" << o.run.out << o.run.err;
                ++detected;
            }
        }
        // Nearly every flip changes the data or where the stream ends; what
        // passes are flips that change neither (padding bits, the trailer's
        // identification).
        EXPECT_GT(detected, results.size() / 2) << s.data.size() << "-byte file";
    }
}

// Cut at every byte of the payload (of a long one, every 11th byte and every
// byte near the stream's end): every cut inside the stream fails, and so
// does a cut inside the trailer, which leaves bytes behind the stream that
// are not padding (unless what is left of the trailer is all zeros, as the
// start of an empty file's is); the stream alone restores the file.
TEST(Sweep, EveryCutFailsButTheWholeTrailer) {
    for (const sample_package& s : sweep_samples()) {
        const bytes payload = s.payload();
        std::vector<std::size_t> cuts;
        for (std::size_t cut = 0; cut < payload.size(); ++cut)
            if (payload.size() <= 400 || cut % 11 == 0 || cut + TRAILER + 40 >= payload.size())
                cuts.push_back(cut);
        const std::vector<outcome> results = unpack_all(cuts.size(), [&](std::size_t i) {
            return s.with_payload(bytes(payload.begin(), payload.begin() + static_cast<long>(cuts[i])));
        });
        for (std::size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(testing::Message() << s.data.size() << "-byte file, cut to " << cuts[i] << " of "
                                            << payload.size());
            const bool only_padding_left =
                cuts[i] >= s.stream.size() &&
                std::all_of(s.trailer.begin(), s.trailer.begin() + static_cast<long>(cuts[i] - s.stream.size()),
                            [](std::uint8_t b) { return b == 0x00 || b == 0x1A; });
            if (only_padding_left)
                EXPECT_TRUE(restored(results[i], s.data)) << results[i].run.out;
            else
                EXPECT_TRUE(failed_cleanly(results[i])) << results[i].run.out;
        }
    }
}

} // namespace
