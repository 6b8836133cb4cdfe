// Damage to a package's ends, judged in process over packages in memory, so
// that every case can be tried: every cut of the payload, every value of
// every byte of the trailer and of the marker, every bit of the stream,
// padding behind the trailer and behind a bare stream. Each case states its
// expected result by what was done to the package; the result comes from
// the decisions that packing and unpacking make (the marker search, the
// marker rule, the payload's end and the check after the expansion) around
// the library's explode, with the lines a run would print. The black-box
// runs of tests/cli check the same rules through the program itself.
#include "package/marker.h"
#include "package/own_file.h"
#include "package/trailer.h"

#include "checksum/crc32.h"
#include "datagen.h"
#include "library_calls.h"
#include "reference_explode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

const std::string MARKER = std::string("ZORBEK") + "ZORBEK";
const std::string EXPANDED = "Decompressing file ...\nDone Decompressing.\n";
const std::string DAMAGED = "Error: Package is damaged: its data does not match its check\n";
const std::string PACKED = "Compressing file ...\nDone compressing.\n";
const std::string CUT_PROGRAM = "Error: Internal error\n";

std::string library_failure(int code) {
    return EXPANDED + "orbek: error code " + std::to_string(code) + "\nError: From Pkware libary\n";
}

// What a run of a package does: its status, the lines after the banner, the
// file it restores, and whether that was checked against a trailer (and so
// gets the recorded mode).
struct result {
    int status = 0;
    std::string lines;
    bytes out;
    bool checked = false;
    bool operator==(const result&) const = default;
};
void PrintTo(const result& r, std::ostream* os) {
    *os << "status " << r.status << (r.checked ? ", checked" : "") << ", " << r.out.size() << " bytes out:\n"
        << r.lines;
}

result restored(const bytes& data, bool checked) { return {0, EXPANDED, data, checked}; }
result failed(const std::string& lines) { return {1, lines, {}, false}; }

// The last min(size, END_BYTES) bytes of v[0, size).
const std::uint8_t* tail_of(const bytes& v, std::size_t size) {
    return v.data() + size - std::min(size, package::END_BYTES);
}

// The run of an own file whose program part is its first program_end bytes.
result run(const bytes& own, std::size_t program_end) {
    const package::marker m = package::make_marker();
    const std::int32_t at =
        package::search_block(own.data(), static_cast<std::int32_t>(own.size()),
                              reinterpret_cast<const std::uint8_t*>(m.text), m.length);
    if (at < 0) {
        // A plain copy packs, unless it is cut or a package with its marker damaged.
        const std::size_t behind = own.size() > program_end ? own.size() - program_end : 0;
        const std::uint8_t* first = own.data() + std::min(program_end, own.size());
        const std::size_t first_length = std::min<std::size_t>(behind, 12);
        const bool cut = package::own_file_is_cut(program_end, own.size(), first, first_length, m);
        const bytes appended(first, own.data() + own.size());
        const package::trailer_state state = package::examine_payload_end(tail_of(appended, behind), behind).state;
        const bool trailer = state == package::trailer_state::valid || state == package::trailer_state::unknown;
        const bool damaged = package::damaged_marker(first, first_length, m, trailer);
        std::free(m.text);
        return cut ? failed(CUT_PROGRAM) : damaged ? failed(DAMAGED) : result{0, PACKED, {}, false};
    }
    std::free(m.text);
    const bytes payload(own.begin() + at + 12, own.end());
    const package::payload_end end = package::examine_payload_end(tail_of(payload, payload.size()), payload.size());
    if (end.state == package::trailer_state::damaged || end.state == package::trailer_state::unknown)
        return failed(DAMAGED);
    // One work area for every run: explode must not depend on its old bytes.
    static test::work_area work(implode::EXPLODE_WORK_SIZE, 1, 7);
    test::source in;
    in.data = payload.data();
    in.size = payload.size();
    test::sink out;
    test::endpoints ends{&in, &out};
    implode::explode_totals totals;
    const implode::result r =
        implode::explode_with_context(test::context_read, test::context_write, &ends, work.start, &totals);
    if (r != implode::result::ok)
        return failed(library_failure(static_cast<int>(r)));
    const std::uint32_t crc = checksum::crc32(0, out.kept.data(), out.kept.size());
    if (!package::expansion_agrees(end, tail_of(payload, payload.size()), payload.size(), totals.input_used,
                                   out.kept.size(), crc))
        return failed(EXPANDED + DAMAGED);
    return restored(out.kept, end.state == package::trailer_state::valid);
}

// A package in memory: a stand-in program (the rules look at its end only),
// the marker, the implode stream of `data` and its trailer.
constexpr std::size_t PROGRAM = 300;
struct sample {
    bytes data;
    bytes program;
    bytes stream;
    bytes trailer;
    bytes own(const bytes& payload) const {
        bytes p = program;
        p.insert(p.end(), MARKER.begin(), MARKER.end());
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    }
    bytes payload() const {
        bytes p = stream;
        p.insert(p.end(), trailer.begin(), trailer.end());
        return p;
    }
    result run(const bytes& payload) const { return ::run(own(payload), PROGRAM); }
};

sample make_sample(const bytes& data) {
    sample s;
    s.data = data;
    for (std::size_t i = 0; i < PROGRAM; ++i)
        s.program.push_back(static_cast<std::uint8_t>('a' + i % 23)); // never 'Z'
    const test::coded c = test::implode_bytes(data, implode::LITERALS_BINARY, 4096);
    EXPECT_EQ(c.status, implode::result::ok);
    s.stream = c.bytes;
    s.trailer.resize(package::TRAILER_SIZE);
    package::encode_trailer({checksum::crc32(0, data.data(), data.size()), data.size(), 0640}, s.trailer.data());
    return s;
}

// The files packed: empty (a 4-byte stream, a trailer of mostly zeros), one
// byte, text, and incompressible data.
const std::vector<sample>& samples() {
    static const std::vector<sample> all = {
        make_sample({}),
        make_sample({0x5A}),
        make_sample(test::datagen(3000, test::data_kind::text, 31)),
        make_sample(test::datagen(2000, test::data_kind::random, 33)),
    };
    return all;
}

std::string describe(const sample& s) { return std::to_string(s.data.size()) + "-byte file"; }

TEST(PackageEnds, IntactPackageIsCheckedAndRestored) {
    for (const sample& s : samples()) {
        SCOPED_TRACE(describe(s));
        // The fixtures hold no second marker, or a damaged one could be found.
        const bytes payload = s.payload();
        ASSERT_EQ(std::search(payload.begin(), payload.end(), MARKER.begin(), MARKER.end()), payload.end());
        EXPECT_EQ(s.run(payload), restored(s.data, true));
        EXPECT_EQ(run(s.program, PROGRAM), (result{0, PACKED, {}, false})) << "the plain program";
    }
}

// Cut at every length: a cut inside the trailer leaves bytes behind the end
// code that are not padding, unless all that is left of the trailer happens
// to be padding (the zeros of an empty file's trailer); a cut of the whole
// trailer leaves a bare stream; a cut into the stream leaves it without its
// end code.
TEST(PackageEnds, EveryCut) {
    for (const sample& s : samples()) {
        const bytes payload = s.payload();
        for (std::size_t cut = 1; cut <= payload.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << describe(s) << ", cut by " << cut);
            const bytes part(payload.begin(), payload.end() - static_cast<long>(cut));
            result expected;
            if (cut < package::TRAILER_SIZE) {
                const auto left = s.trailer.begin() + static_cast<long>(package::TRAILER_SIZE - cut);
                const bool padding = std::all_of(s.trailer.begin(), left, package::is_padding);
                expected = padding ? restored(s.data, false) : failed(EXPANDED + DAMAGED);
            } else if (cut == package::TRAILER_SIZE) {
                expected = restored(s.data, false);
            } else {
                expected = failed(library_failure(part.size() < 5 ? 3 : 4));
            }
            EXPECT_EQ(s.run(part), expected);
        }
    }
    // The text's trailer starts with no padding byte: there every cut of 1 to
    // 31 bytes is damage.
    EXPECT_FALSE(package::is_padding(samples()[2].trailer[0]));
}

// Every value of every trailer byte. The check value covers all but the
// identification, so a change there is refused before the expansion; a
// changed identification leaves no trailer, and its bytes behind the end
// code are damage.
TEST(PackageEnds, EveryChangedTrailerByte) {
    for (const sample& s : samples())
        for (std::size_t at = 0; at < package::TRAILER_SIZE; ++at)
            for (unsigned change = 1; change < 256; ++change) {
                SCOPED_TRACE(testing::Message() << describe(s) << ", trailer byte " << at << " ^ " << change);
                bytes payload = s.payload();
                payload[s.stream.size() + at] ^= static_cast<std::uint8_t>(change);
                EXPECT_EQ(s.run(payload), at < 24 ? failed(DAMAGED) : failed(EXPANDED + DAMAGED));
            }
}

// A trailer rewritten for another size or version, with a matching check
// value, is intact but can't be checked: refused. So is one put together
// with the wrong check value.
TEST(PackageEnds, TrailerThisVersionCannotCheck) {
    const sample& s = samples()[2];
    for (std::size_t field : {16u, 18u}) {
        bytes payload = s.payload();
        payload[s.stream.size() + field] ^= 0x01;
        const std::uint32_t check = checksum::crc32(0, payload.data() + s.stream.size(), 20);
        for (int i = 0; i < 4; ++i)
            payload[s.stream.size() + 20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(check >> (8 * i));
        EXPECT_EQ(s.run(payload), failed(DAMAGED)) << "field at " << field;
        // Behind a damaged marker, such a trailer still marks a package.
        bytes own = s.own(payload);
        own[PROGRAM + 3] ^= 0x20;
        own[PROGRAM + 7] ^= 0x20;
        own[PROGRAM + 11] ^= 0x20;
        EXPECT_EQ(run(own, PROGRAM), failed(DAMAGED)) << "field at " << field;
    }
}

// Padding of 0x00 or 0x1A, up to 127 bytes, may follow the trailer, and a
// bare stream; one byte more, or any other byte, is damage.
TEST(PackageEnds, PaddingBehindTheTrailerAndBehindABareStream) {
    for (const sample& s : samples())
        for (bool with_trailer : {true, false})
            for (std::size_t count : {1u, 2u, 7u, 100u, 127u, 128u, 300u})
                for (const std::uint8_t byte : bytes{0x1A, 0x00, 0x01, 0x20}) {
                    SCOPED_TRACE(testing::Message() << describe(s) << (with_trailer ? ", trailer" : ", bare stream")
                                                    << ", " << count << " bytes of " << unsigned{byte});
                    bytes payload = with_trailer ? s.payload() : s.stream;
                    payload.insert(payload.end(), count, byte);
                    const bool padding = package::is_padding(byte) && count <= package::MAX_PADDING;
                    EXPECT_EQ(s.run(payload), padding ? restored(s.data, with_trailer) : failed(EXPANDED + DAMAGED));
                }
    // Mixed padding, as a block-wise transfer of a padded file would leave.
    const sample& s = samples()[2];
    bytes payload = s.payload();
    for (int i = 0; i < 127; ++i)
        payload.push_back(i % 3 == 0 ? 0x00 : 0x1A);
    EXPECT_EQ(s.run(payload), restored(s.data, true));
}

// Bytes of any kind between the stream and its trailer: the stream no
// longer ends where the trailer begins.
TEST(PackageEnds, BytesBetweenStreamAndTrailer) {
    const sample& s = samples()[2];
    for (const bytes& between : {bytes{0x00}, bytes{0x1A, 0x1A}, bytes{'x'}, s.stream}) {
        bytes payload = s.stream;
        payload.insert(payload.end(), between.begin(), between.end());
        payload.insert(payload.end(), s.trailer.begin(), s.trailer.end());
        EXPECT_EQ(s.run(payload), failed(EXPANDED + DAMAGED)) << between.size() << " bytes";
    }
}

// Every value of every marker byte: the search finds no marker, and the
// file, which ends in an intact trailer, is refused as a damaged package
// instead of packing itself. A package without a trailer is refused while
// its marker differs in at most 2 places; from 3 on, the bytes are taken
// for an appended part of a plain copy, which packs.
TEST(PackageEnds, EveryChangedMarkerByte) {
    for (const sample& s : samples())
        for (std::size_t at = 0; at < MARKER.size(); ++at)
            for (unsigned change = 1; change < 256; ++change) {
                SCOPED_TRACE(testing::Message() << describe(s) << ", marker byte " << at << " ^ " << change);
                bytes own = s.own(s.payload());
                own[PROGRAM + at] ^= static_cast<std::uint8_t>(change);
                EXPECT_EQ(run(own, PROGRAM), failed(DAMAGED));
                bytes bare = s.own(s.stream);
                bare[PROGRAM + at] ^= static_cast<std::uint8_t>(change);
                EXPECT_EQ(run(bare, PROGRAM), failed(DAMAGED)) << "bare stream";
                bare[PROGRAM + (at + 5) % 12] ^= 0x40;
                EXPECT_EQ(run(bare, PROGRAM), failed(DAMAGED)) << "bare stream, two bytes changed";
                bare[PROGRAM + (at + 9) % 12] ^= 0x40;
                EXPECT_EQ(run(bare, PROGRAM), (result{0, PACKED, {}, false})) << "bare stream, three bytes changed";
            }
}

// What follows a plain copy's program and is no package: packed with it.
// A marker cut short, all but at most 2 of its bytes there, is a damaged
// package; whole but for its last bytes, it is a cut one.
TEST(PackageEnds, BytesBehindAPlainCopy) {
    const sample& s = samples()[2];
    const auto with = [&](const std::string& behind) {
        bytes own = s.program;
        own.insert(own.end(), behind.begin(), behind.end());
        return run(own, PROGRAM);
    };
    const result packs{0, PACKED, {}, false};
    EXPECT_EQ(with(std::string(128, '\x1A')), packs);
    EXPECT_EQ(with(std::string(12, '\0')), packs);
    EXPECT_EQ(with("XYZ"), packs);
    EXPECT_EQ(with("ZORBEKX"), packs);
    EXPECT_EQ(with("notes about this copy of the program"), packs);
    EXPECT_EQ(with("ZORBEKZORBE"), failed(CUT_PROGRAM));
    EXPECT_EQ(with("ZORBEKZORBX"), failed(DAMAGED));
    EXPECT_EQ(with("ZORBEKZORXEK and more"), failed(DAMAGED));
    EXPECT_EQ(with("ZOXBEKZORXEK and more"), failed(DAMAGED));
    EXPECT_EQ(with("ZOXBEKZOXXEK and more"), packs);
    // A trailer at the end, behind the program and some padding, marks a package.
    std::string trailer(s.trailer.begin(), s.trailer.end());
    EXPECT_EQ(with("any bytes" + trailer + std::string(127, '\x1A')), failed(DAMAGED));
    EXPECT_EQ(with("any bytes" + trailer + std::string(128, '\x1A')), packs);
    EXPECT_EQ(with("any bytes" + trailer + "x"), packs);
    EXPECT_EQ(run(s.program, PROGRAM - 1), packs) << "the last program byte is no appended byte";
}

// Every bit of the stream, with the trailer intact: the expected result is what
// the reference decoder makes of the changed stream, held against the
// trailer by the test itself. Status 0 comes only with the exact data (a
// flip that changes nothing is rare: a zero bit behind the end code, a
// distance to bytes that happen to be the same).
TEST(PackageEnds, EveryFlippedStreamBit) {
    for (const sample& s : samples()) {
        for (std::size_t at = 0; at < s.stream.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE(testing::Message() << describe(s) << ", stream byte " << at << " bit " << bit);
                bytes payload = s.payload();
                payload[at] ^= static_cast<std::uint8_t>(1u << bit);
                const test::reference_output ref = test::reference_explode(payload.data(), payload.size());
                result expected;
                if (ref.status != implode::result::ok)
                    expected = failed(library_failure(static_cast<int>(ref.status)));
                else if (ref.stream_length == s.stream.size() && ref.out.kept == s.data)
                    expected = restored(s.data, true);
                else
                    expected = failed(EXPANDED + DAMAGED);
                EXPECT_EQ(s.run(payload), expected);
            }
    }
}

// Whether an own file is cut, from the program's end, the file's size and
// the bytes behind the program.
TEST(OwnFileCut, ShorterThanTheProgramOrEndingInPartOfTheMarker) {
    const package::marker m = package::make_marker();
    struct {
        const char* name;
        std::uint64_t end;
        std::uint64_t size;
        std::string tail;
        bool cut;
    } const cases[] = {
        {"exactly the program", 1000, 1000, "", false},
        {"one byte short", 1000, 999, "", true},
        {"far short", 1000, 10, "", true},
        {"one byte of the marker", 1000, 1001, "Z", true},
        {"eleven bytes of the marker", 1000, 1011, MARKER.substr(0, 11), true},
        {"the whole marker", 1000, 1012, MARKER, false}, // a package: found by the search first
        {"other bytes appended", 1000, 1003, "XYZ", false},
        {"a marker prefix gone wrong", 1000, 1007, "ZORBEKX", false},
        {"more than a marker's length", 1000, 5000, "ZORBEKZORBE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(package::own_file_is_cut(c.end, c.size, reinterpret_cast<const unsigned char*>(c.tail.data()),
                                           c.tail.size(), m),
                  c.cut);
    }
    std::free(m.text);
}

} // namespace
