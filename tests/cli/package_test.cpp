// Both modes end to end: a plain copy packs, the package it writes unpacks,
// and damaged packages and hostile TEMPFILEs fail the way they should.
#include "cli_harness.h"
#include "datagen.h"
#include "lines.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

using bytes = std::vector<std::uint8_t>;
using test::fs::path;

using namespace test::lines;

// The file is read on the first call and the same copy is handed out after that, so a caller that
// wants to append to it, as write_crafted does, must copy it first.
const bytes& own_image() {
    static const bytes image = test::read_file(ZORBEK_EXE);
    return image;
}

// Gives the offset of the first match. With no match std::search returns the end, so the result is
// haystack.size(), which the marker test below relies on.
std::size_t find(const bytes& haystack, const std::string& needle) {
    const auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return static_cast<std::size_t>(at - haystack.begin());
}

// The mask drops the file type bits and keeps the set-id and sticky bits, so an unexpected one of
// those fails the comparison too.
unsigned mode_of(const path& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Packs data into dir/PKG and checks everything the packing run shows.
bytes pack(const test::scratch_dir& dir, const bytes& data) {
    test::write_file(dir / "DATA.BIN", data);
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"INFILE=DATA.BIN", "OUTFILE=PKG"});
    EXPECT_EQ(r.out, PACKED);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
    const bytes package = test::read_file(dir / "PKG");
    const bytes& own = own_image();
    // 12 bytes of marker and 4 of payload are the least a package can add; the empty INFILE test
    // shows where the 4 comes from.
    EXPECT_GE(package.size(), own.size() + 12 + 4);
    EXPECT_TRUE(test::starts_with(package, own));
    EXPECT_EQ(find(package, MARKER), own.size()); // the first marker is the real one
    EXPECT_EQ(package[own.size() + 12], 0x00);     // binary literals
    EXPECT_EQ(package[own.size() + 13], 0x06);     // 4 KiB dictionary
    return package;
}

// Runs dir/PKG with an unrelated INFILE and returns what it unpacked.
bytes unpack(const test::scratch_dir& dir) {
    // Unpacking must neither take its data from this file nor change it. Its content is compared
    // again after the run.
    const std::string other = "not the packed data";
    test::write_file(dir / "OTHER", other);
    const test::run_result r =
        test::run_in(dir.path, (dir / "PKG").string(), {"INFILE=OTHER", "OUTFILE=NEW.BIN"});
    EXPECT_EQ(r.out, UNPACKED);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
    EXPECT_EQ(test::read_file(dir / "OTHER"), bytes(other.begin(), other.end()));
    return test::read_file(dir / "NEW.BIN");
}

// Data that holds the marker itself must survive the round trip. A copy is written at 0, 5000,
// 10000 and so on while 12 whole bytes still fit: size 1 gets none, 4096 gets one, 16384 gets
// four. The step is longer than the 4096-byte dictionary, so no copy can be coded as a reference
// to the one before it.
bytes with_markers(std::size_t size) {
    bytes v = test::datagen(size, test::data_kind::text, 3);
    for (std::size_t at = 0; at + 12 <= size; at += 5000)
        std::memcpy(v.data() + at, MARKER.data(), 12);
    return v;
}

TEST(Package, RoundTripsEverySizeAndKind) {
    // Sizes one below, at and one above 4096 and 16384 catch mistakes at those edges. Zero must
    // stay out of this list because the trace below reads data[0]; empty input has its own test.
    const std::size_t sizes[] = {1, 4095, 4096, 4097, 16383, 16384, 16385, 65536};
    for (const std::size_t size : sizes) {
        const bytes inputs[] = {
            test::datagen(size, test::data_kind::random, size),
            test::datagen(size, test::data_kind::runs, size),
            test::datagen(size, test::data_kind::text, size),
            with_markers(size),
        };
        for (const bytes& data : inputs) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", first byte " << int(data[0]));
            test::scratch_dir dir;
            pack(dir, data);
            EXPECT_EQ(unpack(dir), data);
        }
    }
}

TEST(Package, RoundTripsSeveralMegabytes) {
    bytes data = test::datagen(3 << 20, test::data_kind::mixed, 11);
    const bytes noise = test::datagen(1 << 20, test::data_kind::random, 12);
    data.insert(data.end(), noise.begin(), noise.end());
    test::scratch_dir dir;
    const bytes package = pack(dir, data);
    // A quarter of the 4 MiB is random and may not shrink, so the mixed part has to save more than
    // the marker, the trailer and any growth of the noise.
    EXPECT_LT(package.size(), own_image().size() + data.size());
    EXPECT_EQ(unpack(dir), data);
}

TEST(Package, EmptyInfilePacksToFourBytesAndATrailerAndUnpacksToAnEmptyFile) {
    test::scratch_dir dir;
    const bytes package = pack(dir, {});
    const bytes payload(package.begin() + static_cast<long>(own_image().size() + 12), package.end());
    // ASSERT rather than EXPECT: the next line forms begin() + 4, which needs at least four bytes.
    ASSERT_EQ(payload.size(), 4u + 32u);
    EXPECT_EQ(bytes(payload.begin(), payload.begin() + 4), bytes({0x00, 0x06, 0x01, 0xFF}));
    EXPECT_EQ(unpack(dir), bytes{});
    // The output must be created even though there is nothing to write into it.
    EXPECT_TRUE(test::fs::exists(dir / "NEW.BIN"));
}

TEST(Package, LowerCaseNamesFindExistingFilesAndCreateUpperCaseOnes) {
    test::scratch_dir dir;
    const bytes data = test::datagen(5000, test::data_kind::text);
    test::write_file(dir / "data.bin", data);
    test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"outfile=pkg", "infile=data.bin"});
    EXPECT_EQ(r.out, PACKED);
    EXPECT_EQ(r.status, 0);
    // The package is started as PKG although the run before was told pkg. The file on disk is
    // data.bin, so Data.Bin matches it in neither the given spelling nor upper case.
    r = test::run_in(dir.path, (dir / "PKG").string(), {"infile=Data.Bin", "outfile=new.bin"});
    EXPECT_EQ(r.out, UNPACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::read_file(dir / "NEW.BIN"), data);
    // This needs a file system that tells case apart; elsewhere new.bin would find NEW.BIN.
    EXPECT_FALSE(test::fs::exists(dir / "new.bin"));
}

TEST(Package, SameNewFileAsOutfileAndInfilePacksNothing) {
    // B is created empty, then opened as INFILE: the payload is that of no data.
    test::scratch_dir dir;
    const test::run_result r = test::run_in(dir.path, ZORBEK_EXE, {"OUTFILE=B", "INFILE=B"});
    EXPECT_EQ(r.out, PACKED);
    EXPECT_EQ(r.status, 0);
    // The sum is the executable, the 12-byte marker, the 4-byte payload of empty input and the
    // 32-byte trailer.
    EXPECT_EQ(test::fs::file_size(dir / "B"), own_image().size() + 12 + 4 + 32);
}

// A package holds INFILE's data: it may be read by no one who may not read
// INFILE, and it is executable wherever it is readable, within the umask.
TEST(Package, PermissionsFollowInfileAndTheUmask) {
    // The expected mode is the input mode, plus an execute bit for each read bit, less the umask.
    // 0640 has read for owner and group, which adds 0110 and gives 0750; umask 022 takes nothing
    // from that. 0644 becomes 0755, and umask 027 cuts it to 0750. 0200 has no read bit, so it
    // gains no execute bit.
    struct {
        unsigned input;
        int umask_value;
        unsigned package;
    } const cases[] = {
        {0644, 022, 0755}, {0644, 027, 0750}, {0644, 077, 0700}, {0600, 022, 0700},
        {0640, 022, 0750}, {0444, 022, 0555}, {0664, 002, 0775}, {0200, 022, 0200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.input << " " << c.umask_value);
        test::scratch_dir dir;
        test::write_file(dir / "A", "abc");
        // Set explicitly, since the mode of a newly written file would depend on the umask of the
        // test process.
        ASSERT_EQ(chmod((dir / "A").c_str(), c.input), 0);
        test::run_options options;
        options.umask_value = c.umask_value;
        EXPECT_EQ(test::run_in(dir.path, ZORBEK_EXE, {"INFILE=A", "OUTFILE=P"}, options).status, 0);
        EXPECT_EQ(mode_of(dir / "P"), c.package);
    }
}

TEST(Package, StaleTempfileIsReplacedAndRemoved) {
    test::scratch_dir dir;
    // Far longer than what 3000 bytes pack to, so a run that wrote over the old file without
    // cutting it would leave a tail of 's' in the package.
    test::write_file(dir / "TEMPFILE", std::string(100000, 's'));
    const bytes data = test::datagen(3000, test::data_kind::text);
    pack(dir, data);
    // The packing run removed the first one, so unpacking needs a stale file of its own.
    test::write_file(dir / "TEMPFILE", std::string(100000, 's'));
    EXPECT_EQ(unpack(dir), data);
}

TEST(Package, BuiltExecutableHoldsNoMarker) {
    // A size equal to the image means no match. A marker inside the executable would come before
    // the appended one, and pack() requires the first match to be at the end of the image.
    EXPECT_EQ(find(own_image(), MARKER), own_image().size());
}

// A package made by hand: the plain executable, the marker, then a payload.
void write_crafted(const test::scratch_dir& dir, const bytes& payload) {
    bytes package = own_image();
    package.insert(package.end(), MARKER.begin(), MARKER.end());
    package.insert(package.end(), payload.begin(), payload.end());
    test::write_file(dir / "PKG", package);
    // The tests start PKG directly, so its owner needs the execute bit.
    test::fs::permissions(dir / "PKG", test::fs::perms::owner_all);
}

struct damaged_case {
    const char* name;
    bytes payload;
    int code;
};

// With both header bytes bad the code is 1, so the dictionary fault wins over the literal mode.
// Three bytes with a good header still give 3, one short of the 4-byte payload of empty input.
// Code 4 is for a good header whose data stops before the end code is complete.
const damaged_case damaged_cases[] = {
    {"bad dictionary code", {0x00, 0x07, 0x00, 0x00, 0x00}, 1},
    {"both header bytes bad", {0x02, 0x07, 0x00, 0x00, 0x00}, 1},
    {"bad literal mode", {0x02, 0x06, 0x00, 0x00, 0x00}, 2},
    {"empty payload", {}, 3},
    {"three bytes", {0x00, 0x06, 0x01}, 3},
    {"cut inside the end code", {0x00, 0x06, 0x82, 0x02, 0xFE}, 4},
    {"literals without an end code", {0x00, 0x06, 0x82, 0x08, 0x19, 0x02}, 4},
};

TEST(Package, DamagedPayloadsFailWithTheLibraryCode) {
    for (const damaged_case& c : damaged_cases) {
        SCOPED_TRACE(c.name);
        test::scratch_dir dir;
        write_crafted(dir, c.payload);
        test::write_file(dir / "X", "x");
        const test::run_result r =
            test::run_in(dir.path, (dir / "PKG").string(), {"INFILE=X", "OUTFILE=Y"});
        // The error lines go to standard output, after the same lines a good run prints; standard
        // error stays empty.
        EXPECT_EQ(r.out, UNPACKED + "orbek: error code " + std::to_string(c.code) +
                             "\nError: From Pkware libary\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(test::fs::exists(dir / "Y"));
        EXPECT_EQ(test::read_file(dir / "TEMPFILE"), c.payload); // left behind for inspection
        // The leftover holds package data, so nobody but its owner may read it.
        EXPECT_EQ(mode_of(dir / "TEMPFILE"), 0600u);
    }
}

// TEMPFILE names something the run must not write through or into.
struct hostile_tempfile {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything and get the
    // directory as their argument.
    void (*make)(const test::scratch_dir&);
    std::string err;
};

// The link cases expect the error that open gives for a link it is told not to follow, whether or
// not the target exists. Following the link would overwrite TARGET in one case and create it in
// the other.
const hostile_tempfile hostile_tempfiles[] = {
    {"a directory", [](const test::scratch_dir& d) { test::fs::create_directory(d / "TEMPFILE"); },
     "zorbek: Is a directory\n"},
    {"a link to a file",
     [](const test::scratch_dir& d) {
         test::write_file(d / "TARGET", "precious");
         test::fs::create_symlink("TARGET", d / "TEMPFILE");
     },
     "zorbek: Too many levels of symbolic links\n"},
    {"a dangling link",
     [](const test::scratch_dir& d) { test::fs::create_symlink("TARGET", d / "TEMPFILE"); },
     "zorbek: Too many levels of symbolic links\n"},
    {"a read-only file",
     [](const test::scratch_dir& d) {
         test::write_file(d / "TEMPFILE", "precious");
         test::fs::permissions(d / "TEMPFILE", test::fs::perms::owner_read);
     },
     "zorbek: Permission denied\n"},
};

TEST(Package, HostileTempfileFailsBothModesAndIsLeftAlone) {
    for (const hostile_tempfile& h : hostile_tempfiles) {
        for (const bool packing : {true, false}) {
            SCOPED_TRACE(testing::Message() << h.name << (packing ? ", packing" : ", unpacking"));
            test::scratch_dir dir;
            test::write_file(dir / "DATA.BIN", "data");
            if (!packing)
                write_crafted(dir, {0x00, 0x06, 0x82, 0x02, 0xFE, 0x01});
            h.make(dir);
            // Taken after the whole setup, so the comparison at the end catches a new OUT, a
            // created TARGET or a changed TEMPFILE.
            const auto before = test::listing(dir.path);
            const std::string program = packing ? ZORBEK_EXE : (dir / "PKG").string();
            const test::run_result r =
                test::run_in(dir.path, program, {"INFILE=DATA.BIN", "OUTFILE=OUT"});
            // The banner is followed directly by the error, with the same wording in both modes.
            EXPECT_EQ(r.out, BANNER + "Error: Can't open tempfile for compression\n");
            EXPECT_EQ(r.err, h.err);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(test::listing(dir.path), before);
        }
    }
}

} // namespace
