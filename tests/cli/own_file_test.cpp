// The program's own file: found when the program is started through the
// dynamic loader, and refused for packing when it is cut short.
#include "cli_harness.h"
#include "datagen.h"
#include "lines.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

#include <elf.h>
#include <sys/stat.h>

namespace {

using bytes = std::vector<std::uint8_t>;

using namespace test::lines;
const std::string INTERNAL = test::BANNER + "Error: Internal error\n";

const bytes& own_image() {
    static const bytes image = test::read_file(ZORBEK_EXE);
    return image;
}

// The program interpreter the executable names, as the system would start it.
std::string interpreter() {
    const bytes& image = own_image();
    Elf64_Ehdr h;
    std::memcpy(&h, image.data(), sizeof h);
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr p;
        std::memcpy(&p, image.data() + h.e_phoff + i * h.e_phentsize, sizeof p);
        if (p.p_type == PT_INTERP)
            return std::string(reinterpret_cast<const char*>(image.data() + p.p_offset));
    }
    return "";
}

std::uint64_t section_headers_at() {
    Elf64_Ehdr h;
    std::memcpy(&h, own_image().data(), sizeof h);
    return h.e_shoff;
}

void write_program(const test::fs::path& p, const bytes& content) {
    test::write_file(p, content);
    chmod(p.c_str(), 0755);
}

// Started as "loader ./program ...", the system reports the loader as the
// running executable; the program must still find itself, pack a package of
// itself, and a package must still unpack.
TEST(OwnFile, FoundWhenStartedThroughTheDynamicLoader) {
    const std::string loader = interpreter();
    ASSERT_FALSE(loader.empty()) << "the executable names no interpreter";
    test::scratch_dir dir;
    const bytes data = test::datagen(40000, test::data_kind::text, 71);
    test::write_file(dir / "IN", data);
    write_program(dir / "ZORBEK", own_image());
    test::run_result r = test::run_in(dir.path, loader, {"./ZORBEK", "INFILE=IN", "OUTFILE=PKG"});
    EXPECT_EQ(r.out, PACKED);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const bytes package = test::read_file(dir / "PKG");
    ASSERT_GT(package.size(), own_image().size() + 12);
    EXPECT_TRUE(test::starts_with(package, own_image()));
    r = test::run_in(dir.path, loader, {"./PKG", "INFILE=IN", "OUTFILE=BACK"});
    EXPECT_EQ(r.out, UNPACKED);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(test::read_file(dir / "BACK"), data);
    EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
}

// A package cut before its marker is complete would pack as if it were a
// plain copy: a package without a working program, or one whose cut marker
// ends up in front of the real one. Packing refuses it.
TEST(OwnFile, ACutOwnFileIsRefusedForPacking) {
    bytes package = own_image();
    package.insert(package.end(), MARKER.begin(), MARKER.end());
    const bytes payload = {0x00, 0x06, 0x82, 0x02, 0xFE, 0x01};
    package.insert(package.end(), payload.begin(), payload.end());
    const std::size_t own = own_image().size();
    struct {
        const char* name;
        std::size_t length; // of the package kept
    } const cuts[] = {
        {"inside the section header table", static_cast<std::size_t>(section_headers_at()) + 10},
        {"one byte short of the program", own - 1},
        {"one byte of the marker", own + 1},
        {"half the marker", own + 6},
        {"all but the marker's last byte", own + 11},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.name);
        test::scratch_dir dir;
        test::write_file(dir / "IN", "data");
        write_program(dir / "CUT", bytes(package.begin(), package.begin() + static_cast<long>(c.length)));
        const test::run_result r = test::run_in(dir.path, (dir / "CUT").string(), {"INFILE=IN", "OUTFILE=OUT"});
        EXPECT_EQ(r.out, INTERNAL);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(test::fs::exists(dir / "OUT"));
        EXPECT_FALSE(test::fs::exists(dir / "TEMPFILE"));
    }
}

// Other bytes behind the program are the own file's like any other: they
// are packed into the front of the package with it, and the package
// unpacks. (Among them the padding of a transfer in 128-byte blocks, and
// what is left of a marker with more than 2 of its bytes changed.)
TEST(OwnFile, BytesAppendedToTheProgramArePacked) {
    const std::string tails[] = {"XYZ", "ZORBEKX", std::string(128, '\x1A'), "ZORBEKzorbek",
                                 "notes about this copy of the program"};
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        test::scratch_dir dir;
        bytes program = own_image();
        program.insert(program.end(), tail.begin(), tail.end());
        write_program(dir / "PROG", program);
        test::write_file(dir / "IN", "data");
        const test::run_result r = test::run_in(dir.path, (dir / "PROG").string(), {"INFILE=IN", "OUTFILE=PKG"});
        EXPECT_EQ(r.out, PACKED);
        EXPECT_EQ(r.status, 0);
        const bytes pkg = test::read_file(dir / "PKG");
        ASSERT_GT(pkg.size(), program.size() + 12);
        EXPECT_TRUE(test::starts_with(pkg, program));
        EXPECT_EQ(std::string(pkg.begin() + static_cast<long>(program.size()),
                              pkg.begin() + static_cast<long>(program.size()) + 12),
                  MARKER);
        const test::run_result back = test::run_in(dir.path, (dir / "PKG").string(), {"INFILE=IN", "OUTFILE=BACK"});
        EXPECT_EQ(back.out, UNPACKED);
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(test::read_file(dir / "BACK"), bytes({'d', 'a', 't', 'a'}));
    }
}

} // namespace
