// zorbek.exe as a user meets it, run under Wine in scratch directories: its
// exact console lines (CR LF), status and files for the command line, the
// TEMPFILE rules and interrupts, packages it makes and unpacks, and payloads
// that cross between the Windows and the Linux build.
#include "cli_cases.h"
#include "cli_harness.h"
#include "datagen.h"
#include "lines.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using bytes = std::vector<std::uint8_t>;
using test::fs::path;

using namespace test::lines;

// zorbek.exe, and the other Windows programs, under Wine.
const test::backend& windows() {
    static const test::backend backend = test::wine(ZORBEK_WINE, ZORBEK_WINE_PREFIX, ZORBEK_WINDOWS_EXE);
    return backend;
}

test::run_result run_windows(const path& dir, const std::string& program, const std::vector<std::string>& args,
                             const test::run_options& options = {}) {
    return test::run_in(windows(), dir, args, options, program);
}

test::run_result run_zorbek_exe(const path& dir, const std::vector<std::string>& args) {
    return test::run_in(windows(), dir, args);
}

// Returns the offset of the first match. Without a match std::search gives the end, so the result
// is haystack.size() and not an npos value; comparing it with the program's size tells the two
// apart only if the package is longer than the program.
std::size_t find(const bytes& haystack, const std::string& needle) {
    return static_cast<std::size_t>(
        std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) - haystack.begin());
}

// ---- The command line -----------------------------------------------------

// The table every build's suite reads (cli_cases.h), here for Windows.
class WindowsArguments : public testing::TestWithParam<test::cli_case> {};

TEST_P(WindowsArguments, PrintsAndLeaves) {
    const test::cli_case& c = GetParam();
    const test::batch_result batch = test::run_batch(windows(), {test::to_run(c)});
    test::expect_case(c, batch.runs.at(0), test::WINDOWS);
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsArguments, testing::ValuesIn(test::cases_for(test::WINDOWS)), test::by_name{});

// A name Windows keeps for a device, in any directory, with any extension
// and in either case, is a file that always exists: OUTFILE is refused so,
// and nothing is created or opened. Names that merely look alike are files.
struct device_name_case {
    const char* name;
    bool device;
};

const device_name_case device_name_cases[] = {
    {"CON", true},      {"con", true},       {"PRN", true},      {"AUX", true},
    {"Nul.txt", true},  {"LPT1", true},      {"LPT9", true},     {"lpt5.log", true},
    {"COM1", true},     {"COM9", true},      {"com3.bin", true}, {"CONIN$", true},
    {"conout$", true},  {"CON.EXE", true},   {"AUX.TAR.GZ", true}, {"CON .TXT", true},
    {"D/PRN", true},    {"COM10", false},    {"CONSOLE", false}, {"NULL.BIN", false},
    {"CON2", false},    {"D/XAUX", false},
};

void PrintTo(const device_name_case& c, std::ostream* os) { *os << c.name; }

class WindowsDeviceName : public testing::TestWithParam<device_name_case> {};

TEST_P(WindowsDeviceName, AsOutfileExists) {
    const device_name_case& c = GetParam();
    test::scratch_dir dir;
    test::write_file(dir / "A", "A");
    test::fs::create_directory(dir / "D");
    const test::run_result r = run_zorbek_exe(dir.path, {"INFILE=A", std::string("OUTFILE=") + c.name});
    std::map<std::string, std::string> expected{{"A", "A"}, {"D", "<dir>"}};
    if (c.device) {
        EXPECT_EQ(r.out, crlf(BANNER + "Error: Specified OUTFILE already exists\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(test::listing(dir.path), expected);
        EXPECT_EQ(test::listing(dir / "D"), (std::map<std::string, std::string>{}));
    } else {
        EXPECT_EQ(r.out, crlf(PACKED));
        EXPECT_EQ(r.status, 0);
        std::string created = c.name;
        for (char& ch : created)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(test::fs::is_regular_file(dir / created));
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsDeviceName, testing::ValuesIn(device_name_cases), test::by_name{});

// ---- Packages -------------------------------------------------------------

const bytes& windows_image() {
    // Read on the first call and kept for the rest of the process; callers get a reference to the
    // same bytes and copy them before appending anything.
    static const bytes image = test::read_file(ZORBEK_WINDOWS_EXE);
    return image;
}
const bytes& linux_image() {
    // The Linux counterpart of windows_image(), loaded once in the same way.
    static const bytes image = test::read_file(ZORBEK_EXE);
    return image;
}

// Text-mode hazards: LF, CR LF, Ctrl-Z, and every byte value.
bytes hazards() {
    // The space after \x1a ends the escape; a hex digit in its place would be taken as part of it.
    // The closing bytes put LF after LF, CR after CR and CR before LF.
    std::string text = "line one\nline two\r\n\x1a after Ctrl-Z\n\n\r\r\n";
    bytes b(text.begin(), text.end());
    // Three rounds of 0 to 255 add 768 bytes and also put 255 directly before 0 twice.
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v)
            b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

struct package_case {
    const char* name;
    // The complete content of INFILE, and what the package has to give back.
    bytes data;
};

// The single byte is an LF, which a text-mode write on Windows would turn into two bytes.
// hazards() runs at start-up and needs no other object of this file.
const package_case package_cases[] = {
    {"empty", {}},
    {"one byte", {0x0a}},
    {"text-mode hazards", hazards()},
    {"text of 300 KB", test::datagen(300000, test::data_kind::text, 14)},
    {"random of 70000", test::datagen(70000, test::data_kind::random, 14)},
};

// Prints the name alone, which also keeps hundreds of kilobytes of data out of the test's
// messages.
void PrintTo(const package_case& c, std::ostream* os) { *os << c.name; }

// Gives the package tests their own suite and parameter type.
class WindowsPackage : public testing::TestWithParam<package_case> {};

// Packs with lower-case names that match files of any case, and the package
// gets the upper-case name; the package then restores the data exactly.
TEST_P(WindowsPackage, PacksAndUnpacksExactly) {
    const package_case& c = GetParam();
    test::scratch_dir dir;
    test::write_file(dir / "data.bin", c.data);
    test::run_result r = run_zorbek_exe(dir.path, {"infile=data.bin", "outfile=pkg.exe"});
    EXPECT_EQ(r.out, crlf(PACKED));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const bytes package = test::read_file(dir / "PKG.EXE");
    const bytes& own = windows_image();
    ASSERT_GE(package.size(), own.size() + 12 + 4);
    EXPECT_TRUE(test::starts_with(package, own));
    EXPECT_EQ(find(package, MARKER), own.size());
    EXPECT_EQ(package[own.size() + 12], 0x00);
    EXPECT_EQ(package[own.size() + 13], 0x06);

    test::write_file(dir / "OTHER", "not the packed data");
    r = run_windows(dir.path, (dir / "PKG.EXE").string(), {"INFILE=OTHER", "OUTFILE=NEW.BIN"});
    EXPECT_EQ(r.out, crlf(UNPACKED));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::same_bytes(c.data, test::read_file(dir / "NEW.BIN")));
    std::vector<std::string> names;
    for (const auto& [name, content] : test::listing(dir.path))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"NEW.BIN", "OTHER", "PKG.EXE", "data.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsPackage, testing::ValuesIn(package_cases), test::by_name{});

// A payload made by one build, put behind the other build's program and the
// marker, unpacks byte-exact there: the payload format is the same.
TEST(WineCrossPayload, LinuxPayloadUnpacksOnWindowsAndBack) {
    const bytes data = test::datagen(200000, test::data_kind::text, 7);
    const bytes& linux_own = linux_image();
    const bytes& windows_own = windows_image();
    test::scratch_dir dir;
    test::write_file(dir / "DATA.BIN", data);
    test::write_file(dir / "OTHER", "x");

    // Linux packs; zorbek.exe carries its payload.
    test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=DATA.BIN", "OUTFILE=LPKG"});
    ASSERT_EQ(r.status, 0) << r.out;
    const bytes linux_package = test::read_file(dir / "LPKG");
    ASSERT_EQ(find(linux_package, MARKER), linux_own.size());
    const bytes linux_payload(linux_package.begin() + static_cast<std::ptrdiff_t>(linux_own.size() + 12),
                              linux_package.end());
    bytes windows_package = windows_own;
    windows_package.insert(windows_package.end(), MARKER.begin(), MARKER.end());
    windows_package.insert(windows_package.end(), linux_payload.begin(), linux_payload.end());
    test::write_file(dir / "W.EXE", windows_package);
    r = run_windows(dir.path, (dir / "W.EXE").string(), {"INFILE=OTHER", "OUTFILE=FROMLIN"});
    EXPECT_EQ(r.out, crlf(UNPACKED));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "FROMLIN")));

    // zorbek.exe packs; the Linux program carries its payload.
    r = run_zorbek_exe(dir.path, {"INFILE=DATA.BIN", "OUTFILE=WPKG.EXE"});
    ASSERT_EQ(r.status, 0) << r.out;
    const bytes windows_made = test::read_file(dir / "WPKG.EXE");
    ASSERT_EQ(find(windows_made, MARKER), windows_own.size());
    const bytes windows_payload(windows_made.begin() + static_cast<std::ptrdiff_t>(windows_own.size() + 12),
                                windows_made.end());
    // One coder, one stream. (A trailer that follows it may record each
    // system's own idea of INFILE's permissions, so the last bytes may differ.)
    constexpr std::size_t TRAILER_ROOM = 64;
    ASSERT_EQ(windows_payload.size(), linux_payload.size());
    ASSERT_GT(windows_payload.size(), TRAILER_ROOM);
    const test::byte_view before_trailer = test::view_of(windows_payload).first(windows_payload.size() - TRAILER_ROOM);
    EXPECT_TRUE(test::starts_with(linux_payload, before_trailer));
    bytes linux_carrier = linux_own;
    linux_carrier.insert(linux_carrier.end(), MARKER.begin(), MARKER.end());
    linux_carrier.insert(linux_carrier.end(), windows_payload.begin(), windows_payload.end());
    test::write_file(dir / "L", linux_carrier);
    test::fs::permissions(dir / "L", test::fs::perms::owner_all);
    r = test::run_in(dir.path, (dir / "L").string(), {"INFILE=OTHER", "OUTFILE=FROMWIN"});
    EXPECT_EQ(r.out, UNPACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::same_bytes(data, test::read_file(dir / "FROMWIN")));
}

// The spelling as typed reaches the native lookup: where a case variant
// stands beside it (as Wine allows), the file typed is the one packed.
TEST(WinePackage, TypedSpellingWinsOverACaseVariant) {
    test::scratch_dir dir;
    test::write_file(dir / "notes.txt", "typed");
    test::write_file(dir / "NOTES.TXT", "upper");
    test::write_file(dir / "OTHER", "x");
    for (const auto& [argument, expected] :
         {std::pair<std::string, std::string>{"infile=notes.txt", "typed"}, {"INFILE=NOTES.TXT", "upper"}}) {
        SCOPED_TRACE(argument);
        test::fs::remove(dir / "PKG.EXE");
        test::fs::remove(dir / "NEW");
        ASSERT_EQ(run_zorbek_exe(dir.path, {argument, "OUTFILE=PKG.EXE"}).status, 0);
        ASSERT_EQ(run_windows(dir.path, (dir / "PKG.EXE").string(), {"INFILE=OTHER", "OUTFILE=NEW"}).status, 0);
        EXPECT_TRUE(test::same_bytes(expected, test::read_file(dir / "NEW")));
    }
}

// A package is read-only when INFILE is, and writable otherwise: the only
// permission Windows has for a file's owner.
TEST(WinePackage, ReadOnlyInfileGivesReadOnlyPackage) {
    test::scratch_dir dir;
    test::write_file(dir / "RO", "read only");
    test::fs::permissions(dir / "RO", test::fs::perms::owner_read | test::fs::perms::group_read);
    test::write_file(dir / "RW", "read write");
    ASSERT_EQ(run_zorbek_exe(dir.path, {"INFILE=RO", "OUTFILE=RO.EXE"}).status, 0);
    ASSERT_EQ(run_zorbek_exe(dir.path, {"INFILE=RW", "OUTFILE=RW.EXE"}).status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "RO.EXE").c_str(), &st), 0);
    // No one may write the read-only package, so owner, group and others are all checked. For the
    // writable one below only the owner's bit is required.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((dir / "RW.EXE").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

// zorbek.exe with bytes behind its program part: a cut marker is refused,
// since the package would take its remains for program; anything else is
// packed along with the program.
TEST(WineOwnFile, CutMarkerIsRefusedOtherBytesArePacked) {
    struct {
        std::string appended;
        int status;
    } const cases[] = {{MARKER.substr(0, 9), 1}, {MARKER.substr(0, 1), 1}, {"appended", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appended);
        test::scratch_dir dir;
        bytes own = windows_image();
        own.insert(own.end(), c.appended.begin(), c.appended.end());
        test::write_file(dir / "OWN.EXE", own);
        test::write_file(dir / "A", "data");
        const test::run_result r = run_windows(dir.path, (dir / "OWN.EXE").string(), {"INFILE=A", "OUTFILE=B"});
        EXPECT_EQ(r.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(r.out, crlf(BANNER + "Error: Internal error\n"));
            EXPECT_FALSE(test::fs::exists(dir / "B"));
        } else {
            EXPECT_EQ(r.out, crlf(PACKED));
            const bytes package = test::read_file(dir / "B");
            ASSERT_GE(package.size(), own.size() + 12);
            EXPECT_TRUE(test::starts_with(package, own));
        }
    }
}

// The trailer's permission field: Windows records and restores read-only
// alone, and each build restores what the other recorded.
TEST(WineCrossPayload, ReadOnlyCrossesBothWays) {
    const bytes& linux_own = linux_image();
    const bytes& windows_own = windows_image();
    // A package of the other build's payload behind this program.
    const auto carried = [](const bytes& package, std::size_t maker_size, const bytes& carrier) {
        bytes out = carrier;
        out.insert(out.end(), MARKER.begin(), MARKER.end());
        out.insert(out.end(), package.begin() + static_cast<std::ptrdiff_t>(maker_size + 12), package.end());
        return out;
    };
    const auto mode_of = [](const path& p) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0);
        return static_cast<unsigned>(st.st_mode & 0777);
    };
    for (const bool read_only : {true, false}) {
        SCOPED_TRACE(read_only ? "read-only" : "writable");
        test::scratch_dir dir;
        test::write_file(dir / "IN", "data");
        // Mode 0440 or 0600. Both are set explicitly, so the result does not depend on how
        // write_file creates a file.
        test::fs::permissions(dir / "IN", read_only ? test::fs::perms::owner_read | test::fs::perms::group_read
                                                    : test::fs::perms::owner_read | test::fs::perms::owner_write);
        test::write_file(dir / "O", "x");
        ASSERT_EQ(test::run_in(dir.path, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=L"}).status, 0);
        ASSERT_EQ(run_zorbek_exe(dir.path, {"INFILE=IN", "OUTFILE=W.EXE"}).status, 0);
        // The name gives the payload's maker first and the carrier second: LW is a Linux payload
        // behind the Windows program, WL the reverse.
        test::write_file(dir / "LW.EXE", carried(test::read_file(dir / "L"), linux_own.size(), windows_own));
        test::write_file(dir / "WL", carried(test::read_file(dir / "W.EXE"), windows_own.size(), linux_own));
        test::fs::permissions(dir / "WL", test::fs::perms::owner_all);
        // Covers Windows to Windows, Linux to Windows and Windows to Linux. The Linux-only pair is
        // not run here.
        ASSERT_EQ(run_windows(dir.path, (dir / "W.EXE").string(), {"INFILE=O", "OUTFILE=FROM_W"}).status, 0);
        ASSERT_EQ(run_windows(dir.path, (dir / "LW.EXE").string(), {"INFILE=O", "OUTFILE=FROM_LW"}).status, 0);
        ASSERT_EQ(test::run_in(dir.path, (dir / "WL").string(), {"INFILE=O", "OUTFILE=FROM_WL"}).status, 0);
        for (const char* name : {"FROM_W", "FROM_LW", "FROM_WL"}) {
            SCOPED_TRACE(name);
            // The whole write mask is compared: a read-only file has no write bit at all, and a
            // writable one has exactly the owner's, so a write bit for group or others fails as
            // well.
            EXPECT_EQ(mode_of(dir / name) & 0222, read_only ? 0u : 0200u);
        }
    }
}

// ---- Damaged and signed packages ------------------------------------------

std::string library_failure(int code) {
    return UNPACKED + "orbek: error code " + std::to_string(code) + "\nError: From Pkware libary\n";
}

// A package that zorbek.exe made, in its parts.
struct windows_package {
    bytes data;
    bytes head;   // the program and the marker
    bytes stream; // the implode stream
    bytes trailer;
    bytes with(const bytes& payload) const {
        bytes p = head;
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    }
    bytes whole() const {
        bytes p = with(stream);
        p.insert(p.end(), trailer.begin(), trailer.end());
        return p;
    }
};

const windows_package& text_package() {
    static const windows_package package = [] {
        windows_package p;
        p.data = test::datagen(3000, test::data_kind::text, 31);
        test::scratch_dir dir;
        test::write_file(dir / "IN", p.data);
        const test::run_result r = run_zorbek_exe(dir.path, {"INFILE=IN", "OUTFILE=PKG.EXE"});
        EXPECT_EQ(r.status, 0) << r.out;
        const bytes whole = test::read_file(dir / "PKG.EXE");
        const std::size_t payload_at = windows_image().size() + MARKER.size();
        p.head.assign(whole.begin(), whole.begin() + static_cast<long>(payload_at));
        p.stream.assign(whole.begin() + static_cast<long>(payload_at), whole.end() - 32);
        p.trailer.assign(whole.end() - 32, whole.end());
        return p;
    }();
    return package;
}

// The same package signed as a publisher would sign it, with a certificate
// of the test's own: its header names a certificate table, which signing
// puts at the end of the file, behind the trailer and some padding.
bytes signed_file(const bytes& unsigned_file) {
    test::scratch_dir dir;
    test::write_file(dir / "IN.EXE", unsigned_file);
    const test::run_result key =
        test::run_in(dir.path, ZORBEK_OPENSSL, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                                                "-out", "cert.pem", "-subj", "/CN=zorbek test", "-days", "2"});
    EXPECT_EQ(key.status, 0) << key.err;
    const test::run_result sign = test::run_in(
        dir.path, ZORBEK_OSSLSIGNCODE,
        {"sign", "-certs", "cert.pem", "-key", "key.pem", "-in", "IN.EXE", "-out", "OUT.EXE"});
    EXPECT_EQ(sign.status, 0) << sign.out << sign.err;
    return test::read_file(dir / "OUT.EXE");
}

// Where the certificate table of a signed file begins, as its header says.
std::size_t certificates_at(const bytes& file) {
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
               std::uint32_t{file[at + 3]} << 24;
    };
    const std::size_t pe = le32(0x3c);
    const bool pe32_plus = file[pe + 24] == 0x0b && file[pe + 25] == 0x02;
    return le32(pe + 24 + (pe32_plus ? 112 : 96) + 4 * 8);
}

struct damage_case {
    std::string name;
    bytes package;
    std::string out; // after the banner for damage found before the expansion
    bool restores;   // status 0, and OUTFILE holds the data
};

// Damage to either end of a package, in one batch of runs: one change per
// trailer field and per marker byte, each kind of stream damage, the cuts
// of 1, 31, 32 and 33 bytes, padding; and packages signed after they were
// made, which unpack with their trailer checked.
TEST(WineDamage, EndsOfPackagesInOneBatch) {
    const windows_package& p = text_package();
    std::vector<damage_case> cases;
    const auto add = [&](std::string name, bytes package, std::string out, bool restores = false) {
        cases.push_back({std::move(name), std::move(package), std::move(out), restores});
    };
    const auto changed = [&](std::size_t at, std::uint8_t bits) {
        bytes b = p.whole();
        b[at] ^= bits;
        return b;
    };
    const std::size_t payload_at = p.head.size();
    const std::size_t trailer_at = payload_at + p.stream.size();
    add("intact", p.whole(), UNPACKED, true);
    const struct {
        const char* field;
        std::size_t at;
    } fields[] = {{"CRC", 0}, {"length", 5}, {"mode", 12}, {"size", 16}, {"version", 18}, {"check value", 22}};
    for (const auto& f : fields)
        add(std::string("trailer's ") + f.field, changed(trailer_at + f.at, 0x01), BANNER + DAMAGED);
    add("trailer's identification", changed(trailer_at + 27, 0x01), UNPACKED + DAMAGED);
    for (std::size_t i = 0; i < MARKER.size(); ++i)
        add("marker byte " + std::to_string(i), changed(payload_at - MARKER.size() + i, 0x20), BANNER + DAMAGED);
    add("a bit in the stream", changed(payload_at + p.stream.size() / 2, 0x10), UNPACKED + DAMAGED);
    add("dictionary size", changed(payload_at + 1, 0x01), library_failure(1));
    add("literal coding", changed(payload_at, 0x02), library_failure(2));
    bytes between = p.stream;
    between.push_back(0x00);
    between.insert(between.end(), p.trailer.begin(), p.trailer.end());
    add("a byte between stream and trailer", p.with(between), UNPACKED + DAMAGED);
    for (const std::size_t cut : {1u, 31u, 32u, 33u}) {
        const bytes whole = p.whole();
        add("cut by " + std::to_string(cut), bytes(whole.begin(), whole.end() - static_cast<long>(cut)),
            cut == 32 ? UNPACKED : cut == 33 ? library_failure(4) : UNPACKED + DAMAGED, cut == 32);
    }
    bytes padded = p.whole();
    padded.insert(padded.end(), 127, 0x1A);
    add("127 bytes of padding", padded, UNPACKED, true);
    padded.push_back(0x1A);
    add("128 bytes of padding", padded, UNPACKED + DAMAGED);

    // Signed: the certificate table and the alignment before it are no part
    // of the payload, and the trailer in front of them is checked.
    const bytes signed_package = signed_file(p.whole());
    ASSERT_GT(signed_package.size(), p.whole().size());
    ASSERT_EQ(certificates_at(signed_package) % 8, 0u);
    ASSERT_GE(certificates_at(signed_package), p.whole().size());
    add("signed", signed_package, UNPACKED, true);
    bytes signed_damaged = signed_package;
    signed_damaged[trailer_at + 2] ^= 0x01;
    add("signed, trailer damaged", signed_damaged, BANNER + DAMAGED);
    signed_damaged = signed_package;
    signed_damaged[payload_at - 5] ^= 0x01;
    add("signed, marker damaged", signed_damaged, BANNER + DAMAGED);
    signed_damaged = signed_package;
    signed_damaged.push_back('x');
    add("signed, a byte behind the certificates", signed_damaged, UNPACKED + DAMAGED);
    // A plain copy signed by its publisher packs, and its package unpacks.
    const bytes signed_program = signed_file(windows_image());
    {
        test::scratch_dir dir;
        test::write_file(dir / "Z.EXE", signed_program);
        test::write_file(dir / "IN", p.data);
        const test::run_result r = run_windows(dir.path, (dir / "Z.EXE").string(), {"INFILE=IN", "OUTFILE=P.EXE"});
        EXPECT_EQ(r.out, crlf(PACKED));
        EXPECT_EQ(r.status, 0);
        const bytes made = test::read_file(dir / "P.EXE");
        ASSERT_GT(made.size(), signed_program.size());
        EXPECT_TRUE(test::starts_with(made, signed_program));
        add("package of a signed plain copy", made, UNPACKED, true);
    }

    // Each case in a directory of its own, a few at a time.
    std::vector<test::run_case> runs;
    for (const damage_case& c : cases)
        runs.push_back(
            {{"INFILE=PKG.EXE", "OUTFILE=OUT"}, {{"PKG.EXE", {c.package.begin(), c.package.end()}}}, "PKG.EXE", 0});
    test::batch_options options;
    options.at_once = 4;
    const test::batch_result results = test::run_batch(windows(), runs, options);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const damage_case& c = cases[i];
        const test::run_result& r = results.runs[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.out, crlf(c.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.restores ? 0 : 1);
        EXPECT_EQ(r.files.count("OUT"), c.restores ? 1u : 0u);
        if (c.restores) {
            EXPECT_TRUE(test::same_bytes(p.data, r.files.at("OUT")));
        }
    }
}

// ---- TEMPFILE ---------------------------------------------------------------

struct tempfile_case {
    const char* name;
    std::function<void(const test::scratch_dir&)> setup;
    std::string err; // empty: the stale file is replaced and the run succeeds
    std::function<void(const test::scratch_dir&)> check;
    std::vector<std::string> args = {"INFILE=A", "OUTFILE=B"};
};


const tempfile_case tempfile_cases[] = {
    {"stale file of the user's is replaced",
     [](const test::scratch_dir& d) { test::write_file(d / "TEMPFILE", "stale"); }, "",
     [](const test::scratch_dir& d) { EXPECT_FALSE(test::fs::exists(d / "TEMPFILE")); }},
    {"directory",
     [](const test::scratch_dir& d) { test::fs::create_directory(d / "TEMPFILE"); },
     "zorbek: Is a directory\n",
     [](const test::scratch_dir& d) { EXPECT_TRUE(test::fs::is_directory(d / "TEMPFILE")); }},
    {"user's file named tempfile",
     [](const test::scratch_dir& d) { test::write_file(d / "tempfile", "mine"); },
     "zorbek: File exists\n",
     [](const test::scratch_dir& d) { EXPECT_EQ(test::read_file(d / "tempfile"), bytes({'m', 'i', 'n', 'e'})); }},
    {"link to a TEMPFILE elsewhere",
     [](const test::scratch_dir& d) {
         test::fs::create_directory(d / "ELSE");
         test::write_file(d / "ELSE" / "TEMPFILE", "kept");
         // A relative link target is resolved from the link's own directory, so this points to the
         // file created just above.
         test::fs::create_symlink("ELSE/TEMPFILE", d / "TEMPFILE");
     },
     "zorbek: File exists\n",
     [](const test::scratch_dir& d) {
         EXPECT_EQ(test::read_file(d / "ELSE" / "TEMPFILE"), bytes({'k', 'e', 'p', 't'}));
     }},
    {"second link",
     [](const test::scratch_dir& d) {
         test::write_file(d / "KEEP", "kept");
         // Both names now refer to one file. Writing through TEMPFILE would destroy KEEP's
         // content, which is why the row checks KEEP afterwards.
         test::fs::create_hard_link(d / "KEEP", d / "TEMPFILE");
     },
     "zorbek: Too many links\n",
     [](const test::scratch_dir& d) { EXPECT_EQ(test::read_file(d / "KEEP"), bytes({'k', 'e', 'p', 't'})); }},
    {"another user's file",
     [](const test::scratch_dir& d) {
         test::write_file(d / "TEMPFILE", "theirs");
         // Giving a file to another user normally takes root's rights, so the row fails here
         // without them. ASSERT leaves only this lambda: the test is marked as failed but still
         // goes on to run the program.
         ASSERT_EQ(chown((d / "TEMPFILE").c_str(), 4242, 4242), 0);
     },
     "zorbek: Operation not permitted\n",
     [](const test::scratch_dir& d) { EXPECT_EQ(test::read_file(d / "TEMPFILE").size(), 6u); }},
    {"read-only file",
     [](const test::scratch_dir& d) {
         test::write_file(d / "TEMPFILE", "old");
         test::fs::permissions(d / "TEMPFILE", test::fs::perms::owner_read);
     },
     "zorbek: Permission denied\n",
     [](const test::scratch_dir& d) { EXPECT_EQ(test::read_file(d / "TEMPFILE").size(), 3u); }},
    // Nothing this run could take for INFILE or OUTFILE, whichever comes
    // first: the fault is TEMPFILE's. A socket can't even be opened to be
    // looked at, as another user's private file can't when Wine runs as a
    // user; a FIFO opens but has no file identity.
    {"socket",
     [](const test::scratch_dir& d) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string name = (d / "TEMPFILE").string();
         ASSERT_LT(name.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(fd);
     },
     "zorbek: Invalid argument\n",
     [](const test::scratch_dir& d) { EXPECT_TRUE(test::fs::is_socket(test::fs::symlink_status(d / "TEMPFILE"))); }},
    {"FIFO after INFILE",
     [](const test::scratch_dir& d) { ASSERT_EQ(mkfifo((d / "TEMPFILE").c_str(), 0600), 0); },
     "zorbek: Invalid argument\n", [](const test::scratch_dir& d) { EXPECT_TRUE(test::fs::is_fifo(test::fs::symlink_status(d / "TEMPFILE"))); }},
    {"FIFO after OUTFILE",
     [](const test::scratch_dir& d) { ASSERT_EQ(mkfifo((d / "TEMPFILE").c_str(), 0600), 0); },
     "zorbek: Invalid argument\n", [](const test::scratch_dir& d) { EXPECT_TRUE(test::fs::is_fifo(test::fs::symlink_status(d / "TEMPFILE"))); },
     {"OUTFILE=B", "INFILE=A"}},
};

// Names the row in messages; the two std::function members have no useful printed form.
void PrintTo(const tempfile_case& c, std::ostream* os) { *os << c.name; }

// Gives the TEMPFILE cases their own suite and parameter type.
class WindowsTempfile : public testing::TestWithParam<tempfile_case> {};

TEST_P(WindowsTempfile, IsReplacedOrRefused) {
    const tempfile_case& c = GetParam();
    test::scratch_dir dir;
    test::write_file(dir / "A", "some data");
    c.setup(dir);
    const test::run_result r = run_zorbek_exe(dir.path, c.args);
    if (c.err.empty()) {
        EXPECT_EQ(r.out, crlf(PACKED));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(test::fs::exists(dir / "B"));
    } else {
        EXPECT_EQ(r.out, crlf(BANNER + "Error: Can't open tempfile for compression\n"));
        EXPECT_EQ(r.err, crlf(c.err));
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(test::fs::exists(dir / "B"));
    }
    c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsTempfile, testing::ValuesIn(tempfile_cases), test::by_name{});

// ---- Runs that overlap, and interrupts ----------------------------------

const bytes& large_random() {
    // 24 << 20 is 25165824 bytes. Random data hardly shrinks, so the run lasts long enough to be
    // caught midway and TEMPFILE's size is a usable measure of its progress. Generated once and
    // shared by the tests below.
    static const bytes data = test::datagen(24 << 20, test::data_kind::random, 3);
    return data;
}

// Returns -1 for a path that stat cannot read, which keeps a missing file apart from an empty one:
// "> 0" is false for both, while "== 0" is true only for a file that exists and is empty.
std::int64_t size_of(const path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Waits (at most ten seconds) until the run in dir has begun to compress:
// TEMPFILE has data and OUTFILE, which is written only afterwards, has none.
bool wait_until_compressing(const test::scratch_dir& dir) {
    for (int i = 0; i < 5000; ++i) {
        // OUTFILE already has data, so compression is over and this attempt came too late.
        if (size_of(dir / "OUT") > 0)
            return false;
        const std::int64_t temp = size_of(dir / "TEMPFILE");
        // Decides at the first sight of data. Below half of the input, 12582912 bytes, enough work
        // remains for the caller to act in time; beyond that the attempt is given up, though the
        // run is still going.
        if (temp > 0)
            return temp < static_cast<std::int64_t>(large_random().size() / 2);
        usleep(2000);
    }
    return false;
}

// Packs a large IN into OUT with zorbek.exe and, once the run has begun to
// compress, calls act(pid, dir) while it goes on; act says whether it did
// its part while the run compressed. A run that ended too soon is packed
// again, three times at most, after which the test fails with `never`.
// check(run, dir, acted) sees every attempt's run.
void pack_and_act(const char* never, const std::function<bool(pid_t, const test::scratch_dir&)>& act,
                  const std::function<void(const test::run_result&, const test::scratch_dir&, bool)>& check) {
    for (int attempt = 1;; ++attempt) {
        ASSERT_LE(attempt, 3) << never;
        test::scratch_dir dir;
        test::write_file(dir / "IN", large_random());
        bool acted = false;
        test::run_options options;
        options.while_running = [&](pid_t pid) { acted = wait_until_compressing(dir) && act(pid, dir); };
        const test::run_result r = run_windows(dir.path, ZORBEK_WINDOWS_EXE, {"INFILE=IN", "OUTFILE=OUT"}, options);
        check(r, dir, acted);
        if (acted)
            return;
    }
}

// A second run in the same directory while the first compresses: TEMPFILE
// is in use, so the second refuses it and the first is undisturbed.
TEST(WineTempfile, SecondRunRefusesTheTempfileInUse) {
    test::run_result second;
    pack_and_act(
        "the first run always ended before the second started",
        [&](pid_t, const test::scratch_dir& dir) {
            test::write_file(dir / "A", "small");
            second = run_zorbek_exe(dir.path, {"INFILE=A", "OUTFILE=B"});
            return size_of(dir / "OUT") == 0;
        },
        [&](const test::run_result& first, const test::scratch_dir& dir, bool overlapped) {
            EXPECT_EQ(first.out, crlf(PACKED));
            EXPECT_EQ(first.status, 0);
            EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
            if (!overlapped)
                return;
            EXPECT_EQ(second.out, crlf(BANNER + "Error: Can't open tempfile for compression\n"));
            EXPECT_EQ(second.err, crlf("zorbek: Resource temporarily unavailable\n"));
            EXPECT_EQ(second.status, 1);
            EXPECT_FALSE(test::fs::exists(dir / "B"));
        });
}

// Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event) ends the run
// through the console control handler: status 1, OUTFILE deleted.
TEST(WineInterrupt, CtrlCWhilePackingDeletesOutfile) {
    pack_and_act(
        "never caught the run while it compressed",
        [](pid_t pid, const test::scratch_dir&) { return kill(pid, SIGINT) == 0; },
        [](const test::run_result& r, const test::scratch_dir& dir, bool sent) {
            if (!sent) {
                EXPECT_EQ(r.status, 0);
                return;
            }
            EXPECT_EQ(r.out, crlf(BANNER + "Compressing file ...\nError: Interrupted\n"));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(test::fs::exists(dir / "OUT"));
            EXPECT_TRUE(test::fs::exists(dir / "TEMPFILE")); // left, as after any failure
        });
}

// INFILE grown by another program while it is packed (a POSIX process under
// Wine; on Windows the run's handle lets no one write it): the package would
// hold neither version, so the run fails and leaves no OUTFILE.
TEST(WineChangingInput, GrownWhilePackedEndsTheRun) {
    pack_and_act(
        "never caught the run while it compressed",
        [](pid_t, const test::scratch_dir& dir) {
            std::ofstream(dir / "IN", std::ios::binary | std::ios::app) << "more";
            return true;
        },
        [](const test::run_result& r, const test::scratch_dir& dir, bool changed) {
            if (!changed) {
                EXPECT_EQ(r.status, 0);
                return;
            }
            EXPECT_EQ(r.out, crlf(PACKED + "Error: INFILE changed while it was packed\n"));
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(test::fs::exists(dir / "OUT"));
        });
}

// OUTFILE renamed away and another file put in its place while the run
// compresses (only a POSIX process can do that under Wine; on Windows the
// run's handle shares no delete access). The interrupted run's clean-up goes
// through its own handle and leaves the other file alone.
TEST(WineInterrupt, CleanupSparesAFilePutInOutfilesPlace) {
    pack_and_act(
        "never caught the run while it compressed",
        [](pid_t pid, const test::scratch_dir& dir) {
            test::fs::rename(dir / "OUT", dir / "MOVED");
            test::write_file(dir / "OUT", "someone else's");
            return kill(pid, SIGINT) == 0;
        },
        [](const test::run_result& r, const test::scratch_dir& dir, bool sent) {
            if (!sent) {
                EXPECT_EQ(r.status, 0);
                return;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(test::same_bytes(std::string("someone else's"), test::read_file(dir / "OUT")));
        });
}

// ---- What the run's handles let other programs do ---------------------------

// A second Windows program (a POSIX process under Wine is not bound by a
// handle's sharing): `write NAME` waits for NAME, tries once to open it for
// writing and prints the outcome; `hold NAME` keeps NAME open for writing
// while the file HOLDING exists.
test::run_result run_share_probe(const path& dir, const std::vector<std::string>& args,
                                 const test::run_options& options = {}) {
    return run_windows(dir, ZORBEK_SHARE_PROBE, args, options);
}

bool wait_for(const path& p) {
    for (int i = 0; i < 10000 && !test::fs::exists(p); ++i)
        usleep(2000);
    return test::fs::exists(p);
}

// OUTFILE named again as INFILE: the file this run has just created, opened
// beside OUTFILE's own handle, so the input is empty, in both modes.
TEST(WineSharing, InfileNamingTheNewOutfileIsEmpty) {
    test::scratch_dir dir;
    test::run_result r = run_zorbek_exe(dir.path, {"OUTFILE=n.pkg", "INFILE=N.PKG"});
    EXPECT_EQ(r.out, crlf(PACKED));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const bytes package = test::read_file(dir / "N.PKG");
    const bytes& own = windows_image();
    ASSERT_GE(package.size(), own.size() + 16);
    EXPECT_TRUE(test::starts_with(package, own));
    EXPECT_EQ(find(package, MARKER), own.size());
    EXPECT_EQ(bytes(package.begin() + static_cast<std::ptrdiff_t>(own.size() + 12),
                    package.begin() + static_cast<std::ptrdiff_t>(own.size() + 16)),
              (bytes{0x00, 0x06, 0x01, 0xFF}));

    test::fs::rename(dir / "N.PKG", dir / "N.EXE");
    r = run_windows(dir.path, (dir / "N.EXE").string(), {"OUTFILE=E", "INFILE=E"});
    EXPECT_EQ(r.out, crlf(UNPACKED));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::read_file(dir / "E").size(), 0u);
    EXPECT_EQ(test::listing(dir.path).size(), 2u); // N.EXE and E, no TEMPFILE
}

// While a run holds INFILE, another program can't open it for writing: an
// INFILE of its own, and an INFILE that is the OUTFILE the run created
// (watched for from before the run, so the attempt comes while it runs).
TEST(WineSharing, NoOtherProgramWritesInfileDuringARun) {
    test::run_result in_probe;
    pack_and_act(
        "the probe never tried while the run compressed",
        [&](pid_t, const test::scratch_dir& dir) {
            in_probe = run_share_probe(dir.path, {"write", "IN"});
            return size_of(dir / "OUT") == 0;
        },
        [&](const test::run_result& r, const test::scratch_dir&, bool overlapped) {
            EXPECT_EQ(r.out, crlf(PACKED));
            EXPECT_EQ(r.status, 0);
            if (!overlapped)
                return;
            EXPECT_EQ(in_probe.out, crlf("sharing violation\n"));
            EXPECT_EQ(in_probe.status, 0);
        });
    for (int attempt = 1;; ++attempt) {
        // "opened" on every attempt: N.PKG could be written during the run
        // (or the probe only looked once the run had ended, three times).
        ASSERT_LE(attempt, 3) << "the probe opened N.PKG for writing every time";
        test::scratch_dir dir;
        test::run_result run;
        test::run_options options;
        options.while_running = [&](pid_t) {
            ASSERT_TRUE(wait_for(dir / "WATCHING"));
            run = run_zorbek_exe(dir.path, {"OUTFILE=N.PKG", "INFILE=N.PKG"});
        };
        const test::run_result probe = run_share_probe(dir.path, {"write", "N.PKG"}, options);
        EXPECT_EQ(run.out, crlf(PACKED));
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(probe.status, 0);
        if (probe.out == crlf("opened\n"))
            continue;
        EXPECT_EQ(probe.out, crlf("sharing violation\n"));
        break;
    }
}

// An INFILE that another program has open for writing is refused as before,
// whether or not OUTFILE has been created: only the run's own OUTFILE may be
// shared with.
TEST(WineSharing, InfileAnotherProgramWritesIsRefused) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"OUTFILE=B", "INFILE=IN"}, std::vector<std::string>{"INFILE=IN", "OUTFILE=B"}}) {
        SCOPED_TRACE(args[0]);
        test::scratch_dir dir;
        test::write_file(dir / "IN", "being written");
        test::run_result run;
        test::run_options options;
        options.while_running = [&](pid_t) {
            ASSERT_TRUE(wait_for(dir / "HOLDING"));
            run = run_zorbek_exe(dir.path, args);
            test::fs::remove(dir / "HOLDING");
        };
        const test::run_result holder = run_share_probe(dir.path, {"hold", "IN"}, options);
        EXPECT_EQ(holder.out, crlf("released\n"));
        EXPECT_EQ(run.out, crlf(BANNER + "Error: Specified INFILE does not exist\n"));
        EXPECT_EQ(run.err, crlf("IN: Permission denied\n"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(test::listing(dir.path), (std::map<std::string, std::string>{{"IN", "being written"}}));
    }
}

} // namespace
