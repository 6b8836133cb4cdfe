// ZORBEK.EXE's packages in DOSBox: made and restored byte for byte, their
// streams the compact coder's streams as the host's library writes them, a
// full floppy at each copy, and payloads that cross between DOS, Linux and
// Windows.
#include "zorbek_dos.h"

#include "implode/implode.h"

#include <future>

namespace {

using namespace zorbek_dos;

#ifdef ZORBEK_WINDOWS_EXE
// A Windows program under Wine, in dir.
test::run_result run_windows(const test::fs::path& dir, const std::string& program,
                             const std::vector<std::string>& args) {
    return test::run_in(test::wine(ZORBEK_WINE, ZORBEK_WINE_PREFIX, ZORBEK_WINDOWS_EXE), dir, args, {}, program);
}
#endif

// The compact coder's stream of `data`, by the host's library.
std::string compact_stream(const std::string& data) {
    std::vector<std::uint8_t> work(implode::IMPLODE_COMPACT_WORK_SIZE);
    std::string out(implode::implode_bound(data.size(), implode::LITERALS_BINARY), '\0');
    std::size_t size = 0;
    EXPECT_EQ(implode::implode_compact_buffer(data.data(), data.size(), out.data(), out.size(), &size, work.data(),
                                              implode::LITERALS_BINARY, 4096),
              implode::result::ok);
    out.resize(size);
    return out;
}

// ---- Packages ---------------------------------------------------------------

// Text-mode hazards: LF, CR LF, Ctrl-Z, and every byte value.
std::string hazards() {
    std::string text = "line one\nline two\r\n\x1a after Ctrl-Z\n\n\r\r\n";
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v)
            text += static_cast<char>(v);
    return text;
}

struct package_case {
    const char* name;
    std::string data;
    files also; // besides INFILE, before packing
};

const std::vector<package_case>& package_cases() {
    static const std::vector<package_case> cases = {
        {"empty", "", {}},
        {"notes", text_of(test::datagen(20000, test::data_kind::text, 3)), {}},
        {"text-mode hazards", hazards(), {}},
        {"a megabyte of text", text_of(test::datagen(1 << 20, test::data_kind::text, 24)), {}},
        {"random, over a stale TEMPFILE", text_of(test::datagen(70000, test::data_kind::random, 24)),
         {{"TEMPFILE", "stale"}}},
    };
    return cases;
}

// Packs each case's data in DOS, then unpacks each package in DOS: two
// sessions, as the packages come out of the first.
class DosPackage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<test::run_case> runs;
        for (const package_case& c : package_cases()) {
            files before = c.also;
            before["NOTES.TXT"] = c.data;
            runs.push_back(zorbek("infile=notes.txt outfile=notes.exe", before));
        }
        packing = test::run_batch(dos(), runs);
        if (!packing.finished)
            return;
        runs.clear();
        for (std::size_t i = 0; i < package_cases().size(); ++i) {
            const auto made = packing.runs[i].files.find("NOTES.EXE");
            if (made == packing.runs[i].files.end())
                return;
            const test::fs::path program = packages.path / ("PKG" + std::to_string(i) + ".EXE");
            test::write_file(program, made->second);
            runs.push_back(run_of(program, "INFILE=ANY OUTFILE=COPY.TXT", {{"ANY", "any"}}));
        }
        unpacking = test::run_batch(dos(), runs);
    }
    static test::scratch_dir packages;
    static test::batch_result packing;
    static test::batch_result unpacking;
};
test::scratch_dir DosPackage::packages;
test::batch_result DosPackage::packing;
test::batch_result DosPackage::unpacking;

// NOTES.TXT becomes NOTES.EXE (ZORBEK.EXE, the marker, the payload), which
// restores it byte for byte. TEMPFILE is gone after both runs.
TEST_F(DosPackage, PacksAndRestoresEveryByte) {
    for (std::size_t i = 0; i < package_cases().size(); ++i) {
        const package_case& c = package_cases()[i];
        SCOPED_TRACE(c.name);
        expect_ran(packing, i);
        const test::run_result& p = packing.runs[i];
        EXPECT_EQ(p.out, crlf(PACKED));
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.status, 0);
        ASSERT_EQ(p.files.count("NOTES.EXE"), 1u);
        EXPECT_EQ(p.files.size(), 2u) << "only NOTES.TXT and NOTES.EXE are left";
        const std::string payload = payload_of(p.files.at("NOTES.EXE"), dos_image());
        ASSERT_GE(payload.size(), 2u);
        EXPECT_EQ(payload.substr(0, 2), std::string("\x00\x06", 2));

        expect_ran(unpacking, i);
        const test::run_result& u = unpacking.runs[i];
        EXPECT_EQ(u.out, crlf(UNPACKED));
        EXPECT_EQ(u.err, "");
        EXPECT_EQ(u.status, 0);
        EXPECT_TRUE(test::same_entries(files{{"ANY", "any"}, {"COPY.TXT", c.data}}, u.files));
    }
}

// One coder, one stream: the payload's stream is the host library's compact
// stream of the same data, byte for byte.
TEST_F(DosPackage, StreamIsTheHostsCompactStream) {
    for (std::size_t i = 0; i < package_cases().size(); ++i) {
        const package_case& c = package_cases()[i];
        SCOPED_TRACE(c.name);
        expect_ran(packing, i);
        const auto made = packing.runs[i].files.find("NOTES.EXE");
        ASSERT_NE(made, packing.runs[i].files.end());
        const std::string payload = payload_of(made->second, dos_image());
        ASSERT_GT(payload.size(), TRAILER_SIZE);
        EXPECT_TRUE(test::same_bytes(compact_stream(c.data), payload.substr(0, payload.size() - TRAILER_SIZE)));
    }
}

// ---- A full floppy ------------------------------------------------------------

// mkfs.fat -C IMG 160: 71 clusters of 2 KiB.
constexpr unsigned FLOPPY_KIB = 160;
constexpr std::size_t CLUSTER = 2048;
constexpr std::size_t FLOPPY_CLUSTERS = 71;

std::size_t clusters(std::size_t size) { return (size + CLUSTER - 1) / CLUSTER; }

// Random data whose stream has about `stream_size` bytes (nine bits a byte).
std::string random_for_stream(std::size_t stream_size, std::uint64_t seed) {
    return text_of(test::datagen(stream_size * 8 / 9, test::data_kind::random, seed));
}

const std::string& linux_image() {
    static const std::string image = text_of(test::read_file(ZORBEK_EXE));
    return image;
}

// The payload that the Linux build packs `data` into (its stream may differ
// from the compact coder's; either unpacks anywhere).
std::string linux_payload(const std::string& data) {
    test::scratch_dir dir;
    test::write_file(dir / "IN", data);
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PKG"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return payload_of(text_of(test::read_file(dir / "PKG")), linux_image());
}

// The disk fills where each case wants it: INFILE, TEMPFILE and OUTFILE all
// lie on the floppy, the program on C:. Each failure is reported where the
// bytes were refused, OUTFILE is deleted, INFILE stays as it was, and
// TEMPFILE is left as far as it got.
TEST(DosFullDisk, EachCopyReportsTheFullDisk) {
    const std::size_t own = dos_image().size();
    const std::size_t room = FLOPPY_CLUSTERS * CLUSTER;
    struct full_case {
        const char* name;
        std::string data;
        bool unpacking;
        std::string out;
        std::string temp; // TEMPFILE when complete: the stream, or the payload
    };
    std::vector<full_case> cases = {
        // INFILE and TEMPFILE leave room for half the own file.
        {"packing, at the own file's copy", random_for_stream((room - own / 2) / 2, 41), false,
         COMPRESSING + COMPRESSED + "Error: Internal error\n", ""},
        // INFILE, TEMPFILE and the own file fit; a second copy of the stream doesn't.
        {"packing, at the stream's copy", random_for_stream((room - own) * 2 / 5, 42), false,
         COMPRESSING + COMPRESSED + "Error: Internal error\n", ""},
        // The package lies on C:; TEMPFILE can't hold its payload.
        {"unpacking, at the payload's copy", random_for_stream(room + 8192, 43), true, "Error: Internal error\n", ""},
        // TEMPFILE holds the payload; OUTFILE can't hold the data.
        {"unpacking, at the expansion", text_of(test::datagen(room * 3, test::data_kind::zeros, 44)), true,
         DECOMPRESSING + "Error: Internal error\n", ""},
    };
    for (full_case& c : cases)
        c.temp = c.unpacking ? linux_payload(c.data) : compact_stream(c.data);
    // The sizes put each cut where the case wants it.
    const auto fits = [](std::size_t a, std::size_t b, std::size_t c2 = 0) {
        return clusters(a) + clusters(b) + clusters(c2) <= FLOPPY_CLUSTERS;
    };
    ASSERT_TRUE(fits(cases[0].data.size(), cases[0].temp.size()));
    ASSERT_FALSE(fits(cases[0].data.size(), cases[0].temp.size(), own));
    ASSERT_TRUE(fits(cases[1].data.size(), cases[1].temp.size(), own + 12));
    ASSERT_FALSE(fits(cases[1].data.size(), cases[1].temp.size(), own + 12 + cases[1].temp.size()));
    ASSERT_FALSE(fits(cases[2].temp.size(), 0));
    ASSERT_TRUE(fits(cases[3].temp.size(), CLUSTER));
    ASSERT_FALSE(fits(cases[3].temp.size(), cases[3].data.size()));

    test::scratch_dir dir;
    std::vector<test::run_case> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const full_case& c = cases[i];
        if (!c.unpacking) {
            runs.push_back(zorbek("INFILE=IN OUTFILE=OUT.EXE", {{"IN", c.data}}, FLOPPY_KIB));
            continue;
        }
        const test::fs::path program = dir / ("PKG" + std::to_string(i) + ".EXE");
        test::write_file(program, dos_image() + MARKER + c.temp);
        runs.push_back(run_of(program, "INFILE=IN OUTFILE=OUT", {{"IN", "other"}}, FLOPPY_KIB));
    }
    // One disk image a session (see test::run_case), the sessions at once.
    std::vector<std::future<test::batch_result>> sessions;
    for (const test::run_case& run : runs)
        sessions.push_back(std::async(std::launch::async, [run] { return test::run_batch(dos(), {run}); }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const full_case& c = cases[i];
        SCOPED_TRACE(c.name);
        const test::batch_result batch = sessions[i].get();
        expect_ran(batch, 0);
        const test::run_result& r = batch.runs[0];
        EXPECT_EQ(r.out, crlf(test::BANNER + c.out));
        EXPECT_EQ(r.err, crlf("zorbek : No space left on device\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.files.count("OUT.EXE") + r.files.count("OUT"), 0u);
        EXPECT_EQ(left(r, "IN"), c.unpacking ? "other" : c.data);
        const std::string temp = left(r, "TEMPFILE");
        if (i == 2) { // as far as it got
            EXPECT_FALSE(temp.empty());
            EXPECT_LT(temp.size(), c.temp.size());
            EXPECT_TRUE(test::starts_with(c.temp, temp));
        } else { // complete, kept for inspection
            EXPECT_TRUE(test::same_bytes(c.temp, temp));
        }
    }
}

// ---- Payloads that cross --------------------------------------------------

// A payload made by one build behind another build's program and the
// marker unpacks there byte for byte: the payload format is one. DOS packs
// for Linux (and Windows), and unpacks Linux's (and Windows') payloads.
TEST(DosCrossing, PayloadsUnpackBehindEverySystemsProgram) {
    const std::string data = text_of(test::datagen(150000, test::data_kind::text, 77));
    test::scratch_dir dir;
    test::write_file(dir / "DATA.BIN", data);
    test::write_file(dir / "OTHER", "x");
    ASSERT_EQ(test::run_in(dir.path, ZORBEK_EXE, {"INFILE=DATA.BIN", "OUTFILE=LPKG"}).status, 0);
    const std::string linux_payload = payload_of(text_of(test::read_file(dir / "LPKG")), linux_image());
    std::vector<std::pair<std::string, std::string>> foreign = {{"Linux", linux_payload}};
#ifdef ZORBEK_WINDOWS_EXE
    const test::run_result wine = run_windows(dir.path, ZORBEK_WINDOWS_EXE, {"INFILE=DATA.BIN", "OUTFILE=WPKG.EXE"});
    ASSERT_EQ(wine.status, 0) << wine.out << wine.err;
    const std::string windows_image = text_of(test::read_file(ZORBEK_WINDOWS_EXE));
    foreign.push_back({"Windows", payload_of(text_of(test::read_file(dir / "WPKG.EXE")), windows_image)});
#endif
    // DOS packs, and unpacks the others' payloads behind ZORBEK.EXE.
    std::vector<test::run_case> runs = {zorbek("INFILE=DATA.BIN OUTFILE=DPKG.EXE", {{"DATA.BIN", data}})};
    for (const auto& [system, payload] : foreign) {
        const test::fs::path program = dir / ("FROM" + std::to_string(runs.size()) + ".EXE");
        test::write_file(program, dos_image() + MARKER + payload);
        runs.push_back(run_of(program, "INFILE=OTHER OUTFILE=NEW.BIN", {{"OTHER", "x"}}));
    }
    const test::batch_result batch = test::run_batch(dos(), runs);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(foreign[i - 1].first + " to DOS");
        expect_ran(batch, i);
        EXPECT_EQ(batch.runs[i].out, crlf(UNPACKED));
        EXPECT_EQ(batch.runs[i].status, 0);
        EXPECT_TRUE(test::same_bytes(data, left(batch.runs[i], "NEW.BIN")));
    }
    expect_ran(batch, 0);
    ASSERT_EQ(batch.runs[0].status, 0);
    const std::string dos_payload = payload_of(left(batch.runs[0], "DPKG.EXE"), dos_image());

    // DOS's payload behind the Linux program.
    {
        SCOPED_TRACE("DOS to Linux");
        test::write_file(dir / "L", linux_image() + MARKER + dos_payload);
        test::fs::permissions(dir / "L", test::fs::perms::owner_all);
        const test::run_result r = test::run_in(dir.path, (dir / "L").string(), {"INFILE=OTHER", "OUTFILE=FROMDOS"});
        EXPECT_EQ(r.out, UNPACKED);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "FROMDOS")));
    }
#ifdef ZORBEK_WINDOWS_EXE
    {
        SCOPED_TRACE("DOS to Windows");
        test::write_file(dir / "W.EXE", windows_image + MARKER + dos_payload);
        const test::run_result r = run_windows(dir.path, (dir / "W.EXE").string(), {"INFILE=OTHER", "OUTFILE=FROMDOS.W"});
        EXPECT_EQ(r.out, crlf(UNPACKED));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "FROMDOS.W")));
    }
#endif
}

} // namespace
