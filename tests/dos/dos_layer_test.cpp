// The DOS platform layer's own rules, on the host: its sources built against
// a stand-in for the int 21h services (platform/dos/services.h) that keeps a
// small disk in memory and logs every call. DOSBox takes the read-only
// attribute and forgets it, so only here does the order of the calls show:
// the attribute is set once a file is closed and taken away before it is
// deleted. Also the stale TEMPFILE's rules, a full disk, and Ctrl-C.
#include "platform/dos/runtime.h"
#include "platform/dos/services.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dos = platform::dos;

namespace {

// ---- The stand-in for DOS ------------------------------------------------

struct fake_file {
    std::string bytes;
    std::uint16_t attributes = dos::ATTRIBUTE_ARCHIVE;
};

struct open_entry {
    std::string name;
    std::shared_ptr<std::uint32_t> position; // shared by duplicates
};

struct fake_dos {
    std::map<std::string, fake_file> files; // by full name
    std::map<std::uint16_t, open_entry> handles;
    std::uint16_t next_handle = 5;
    std::size_t capacity = 1u << 20; // bytes the disk holds in all
    std::vector<std::string> log;    // the calls that change something, in order
    std::uint16_t error = 0;
    dos::break_hook on_break = nullptr;
};
fake_dos disk;

// Names in the current directory C:\T, as DOS resolves them.
std::string full(const char* name) {
    std::string n = name;
    if (n.rfind(".\\", 0) == 0)
        n = n.substr(2);
    for (char& c : n)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return n.rfind("C:\\", 0) == 0 ? n : "C:\\T\\" + n;
}

bool fails(std::uint16_t code, int number) {
    disk.error = code;
    errno = number;
    return false;
}

std::size_t used() {
    std::size_t n = 0;
    for (const auto& [name, file] : disk.files)
        n += file.bytes.size();
    return n;
}

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

std::uint16_t open_handle(const std::string& name) {
    const std::uint16_t h = disk.next_handle++;
    disk.handles[h] = {name, std::make_shared<std::uint32_t>(0)};
    return h;
}

} // namespace

namespace platform::dos {

bool call_fails(registers&) { return true; }
std::uint16_t last_error() { return disk.error; }
std::uint8_t far_byte(std::uint16_t, std::uint16_t) { return 0; }

bool open_file(const char* name, std::uint8_t, std::uint16_t* handle) {
    const std::string n = full(name);
    if (disk.files.count(n) == 0)
        return fails(2, ENOENT);
    if ((disk.files[n].attributes & ATTRIBUTE_DIRECTORY) != 0)
        return fails(5, EACCES);
    *handle = open_handle(n);
    return true;
}

bool create_new_file(const char* name, std::uint16_t attributes, std::uint16_t* handle) {
    const std::string n = full(name);
    if (disk.files.count(n) != 0)
        return fails(80, EEXIST);
    disk.files[n].attributes = static_cast<std::uint16_t>(attributes | ATTRIBUTE_ARCHIVE);
    *handle = open_handle(n);
    disk.log.push_back("create " + n.substr(5));
    return true;
}

bool read_file(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    open_entry& f = disk.handles.at(handle);
    const std::string& bytes = disk.files[f.name].bytes;
    const std::size_t at = std::min<std::size_t>(*f.position, bytes.size());
    *got = static_cast<std::uint16_t>(std::min<std::size_t>(count, bytes.size() - at));
    std::memcpy(buffer, bytes.data() + at, *got);
    *f.position += *got;
    return true;
}

bool write_file(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t* written) {
    open_entry& f = disk.handles.at(handle);
    std::string& bytes = disk.files[f.name].bytes;
    // DOS stores what fits, says how much, and reports no error.
    *written = static_cast<std::uint16_t>(std::min<std::size_t>(count, disk.capacity - used()));
    if (bytes.size() < *f.position + *written)
        bytes.resize(*f.position + *written);
    std::memcpy(bytes.data() + *f.position, buffer, *written);
    *f.position += *written;
    disk.log.push_back("write " + f.name.substr(5) + " " + std::to_string(count));
    return true;
}

bool close_file(std::uint16_t handle) {
    if (disk.handles.count(handle) == 0)
        return fails(6, EBADF);
    disk.log.push_back("close " + disk.handles[handle].name.substr(5));
    disk.handles.erase(handle);
    return true;
}

bool delete_file(const char* name) {
    const std::string n = full(name);
    if (disk.files.count(n) == 0)
        return fails(2, ENOENT);
    disk.log.push_back("delete " + n.substr(5));
    // As DOS does: a read-only file (or a directory) stays.
    if ((disk.files[n].attributes & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY)) != 0)
        return fails(5, EACCES);
    disk.files.erase(n);
    return true;
}

bool seek_file(std::uint16_t handle, std::int32_t offset, seek_from from, std::uint32_t* position) {
    open_entry& f = disk.handles.at(handle);
    const auto size = static_cast<std::int64_t>(disk.files[f.name].bytes.size());
    const std::int64_t base = from == seek_from::start ? 0 : from == seek_from::current ? *f.position : size;
    *f.position = static_cast<std::uint32_t>(base + offset);
    *position = *f.position;
    return true;
}

bool get_attributes(const char* name, std::uint16_t* attributes) {
    const std::string n = full(name);
    if (disk.files.count(n) == 0)
        return fails(2, ENOENT);
    *attributes = disk.files[n].attributes;
    return true;
}

bool set_attributes(const char* name, std::uint16_t attributes) {
    const std::string n = full(name);
    if (disk.files.count(n) == 0)
        return fails(2, ENOENT);
    disk.files[n].attributes = attributes;
    disk.log.push_back("attributes " + n.substr(5) + " " + hex(attributes));
    return true;
}

bool is_device(std::uint16_t handle, bool* device) {
    *device = disk.handles.at(handle).name == "C:\\T\\NUL";
    return true;
}

bool duplicate_handle(std::uint16_t handle, std::uint16_t* copy) {
    const open_entry f = disk.handles.at(handle);
    *copy = disk.next_handle++;
    disk.handles[*copy] = f;
    return true;
}

bool file_time(std::uint16_t, std::uint16_t* date, std::uint16_t* time) {
    *date = 0x5A21;
    *time = 0x6000;
    return true;
}

bool full_name(const char* name, char* out) {
    std::strcpy(out, full(name).c_str());
    return true;
}

bool own_path(char* buffer, std::size_t) {
    std::strcpy(buffer, "C:\\T\\ZORBEK.EXE");
    return true;
}

void install_handlers(break_hook hook) { disk.on_break = hook; }
void set_fault_hook(fault_hook) {}

} // namespace platform::dos

namespace {

using call_log = std::vector<std::string>;

class DosLayer : public testing::Test {
protected:
    void SetUp() override {
        platform::close_all_streams();
        disk = fake_dos{};
        disk.files["C:\\T\\NUL"] = {};
    }
    void TearDown() override { platform::close_all_streams(); }

    static platform::stream* create(const char* name, platform::created_file* created) {
        platform::stream* s = platform::create_output(name, nullptr, created);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
    static void write(platform::stream* s, const std::string& bytes) {
        EXPECT_EQ(platform::write(s, bytes.data(), bytes.size()), bytes.size());
    }
    // The log from the first call that names `from`.
    static call_log since(const std::string& from) {
        for (std::size_t i = 0; i < disk.log.size(); ++i)
            if (disk.log[i].find(from) != std::string::npos)
                return call_log(disk.log.begin() + static_cast<std::ptrdiff_t>(i), disk.log.end());
        return {};
    }
};

// ---- The read-only attribute ---------------------------------------------

// A package of a read-only INFILE: its mode is given before any data and
// again at the end (as packing does), and the attribute comes only after the
// close, never while a handle could still write.
TEST_F(DosLayer, ReadOnlyIsSetOnlyAfterTheLastWrite) {
    platform::created_file created;
    platform::stream* out = create("OUT.PKG", &created);
    ASSERT_TRUE(platform::set_permissions(out, 0444));
    write(out, std::string(3000, 'p'));
    write(out, "trailer");
    ASSERT_TRUE(platform::set_permissions(out, 0555));
    ASSERT_TRUE(platform::close(out));
    EXPECT_EQ(since("OUT.PKG"), (call_log{"create OUT.PKG", "write OUT.PKG 3000", "write OUT.PKG 7",
                                     "close OUT.PKG", "attributes OUT.PKG 21"}));
}

TEST_F(DosLayer, AWritableModeSetsNoAttribute) {
    platform::created_file created;
    platform::stream* out = create("OUT.PKG", &created);
    ASSERT_TRUE(platform::set_permissions(out, 0444));
    write(out, "data");
    ASSERT_TRUE(platform::set_permissions(out, 0644)); // unpacking: the trailer's bits
    ASSERT_TRUE(platform::close(out));
    EXPECT_EQ(since("OUT.PKG"), (call_log{"create OUT.PKG", "write OUT.PKG 4", "close OUT.PKG"}));
    EXPECT_EQ(disk.files["C:\\T\\OUT.PKG"].attributes, dos::ATTRIBUTE_ARCHIVE);
}

// A failure after the mode was recorded: the clean-up closes the streams
// (which sets the attribute) and then deletes OUTFILE, which DOS refuses
// while the file is read-only, so the attribute goes first.
TEST_F(DosLayer, ReadOnlyIsTakenAwayBeforeTheDeletion) {
    platform::created_file created;
    platform::stream* out = create("OUT.PKG", &created);
    ASSERT_TRUE(platform::set_permissions(out, 0444));
    write(out, "partial");
    platform::close_all_streams();
    platform::remove_created(created);
    EXPECT_EQ(since("close OUT.PKG"), (call_log{"close OUT.PKG", "attributes OUT.PKG 21", "attributes OUT.PKG 20",
                                           "delete OUT.PKG"}));
    EXPECT_EQ(disk.files.count("C:\\T\\OUT.PKG"), 0u);
}

TEST_F(DosLayer, PermissionsAreTheReadOnlyAttribute) {
    disk.files["C:\\T\\RO.TXT"] = {"r", dos::ATTRIBUTE_READ_ONLY | dos::ATTRIBUTE_ARCHIVE};
    disk.files["C:\\T\\RW.TXT"] = {"w", dos::ATTRIBUTE_ARCHIVE};
    for (const auto& [name, mode] : {std::pair{"RO.TXT", 0444u}, {"rw.txt", 0666u}, {"NUL", 0666u}}) {
        platform::stream* in = platform::open_input(name);
        ASSERT_NE(in, nullptr) << name;
        unsigned seen = 0;
        EXPECT_TRUE(platform::permissions(in, &seen));
        EXPECT_EQ(seen, mode) << name;
        platform::close(in);
    }
}

// ---- TEMPFILE ------------------------------------------------------------

struct stale_case {
    const char* name;
    std::uint16_t attributes;
    int refusal; // 0: replaced
};

// What DOS can tell of a stale TEMPFILE: a directory and a read-only file
// stay untouched, anything else is deleted and made anew.
TEST_F(DosLayer, AStaleTempfileIsReplacedUnlessItMustStay) {
    const stale_case cases[] = {
        {"a file", dos::ATTRIBUTE_ARCHIVE, 0},
        {"a hidden file", dos::ATTRIBUTE_HIDDEN, 0},
        {"a read-only file", dos::ATTRIBUTE_READ_ONLY | dos::ATTRIBUTE_ARCHIVE, EACCES},
        {"a directory", dos::ATTRIBUTE_DIRECTORY, EISDIR},
        {"a read-only directory", dos::ATTRIBUTE_DIRECTORY | dos::ATTRIBUTE_READ_ONLY, EISDIR},
    };
    for (const stale_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        disk.files["C:\\T\\TEMPFILE"] = {"stale", c.attributes};
        errno = 0;
        platform::stream* temp = platform::create_tempfile();
        if (c.refusal != 0) {
            EXPECT_EQ(temp, nullptr);
            EXPECT_EQ(errno, c.refusal);
            EXPECT_EQ(disk.files["C:\\T\\TEMPFILE"].bytes, "stale");
            EXPECT_EQ(disk.files["C:\\T\\TEMPFILE"].attributes, c.attributes);
            EXPECT_TRUE(disk.log.empty());
            continue;
        }
        ASSERT_NE(temp, nullptr);
        EXPECT_EQ(disk.log, (call_log{"delete TEMPFILE", "create TEMPFILE"}));
        EXPECT_EQ(disk.files["C:\\T\\TEMPFILE"].bytes, "");
        platform::close(temp);
        platform::remove_tempfile();
    }
}

// TEMPFILE is written, closed, read again from its start and deleted, each
// stage through its own duplicate of the handle kept since its creation.
TEST_F(DosLayer, TempfileIsReopenedThroughItsOwnHandle) {
    platform::stream* temp = platform::create_tempfile();
    ASSERT_NE(temp, nullptr);
    write(temp, "payload");
    ASSERT_TRUE(platform::close(temp));
    disk.files["C:\\T\\TEMPFILE"].attributes |= dos::ATTRIBUTE_READ_ONLY; // as someone might
    temp = platform::reopen_tempfile(false);
    ASSERT_NE(temp, nullptr);
    char back[16] = {};
    EXPECT_EQ(platform::read(temp, back, sizeof back), 7u);
    EXPECT_STREQ(back, "payload");
    platform::close(temp);
    platform::remove_tempfile();
    EXPECT_EQ(disk.files.count("C:\\T\\TEMPFILE"), 0u);
    EXPECT_EQ(disk.handles.size(), 0u);
}

// ---- A full disk -----------------------------------------------------------

// DOS says a disk is full only by storing less than it was given. A write
// that meets that fails there, and no further write is tried: DOSBox would
// count one byte more in the file than it holds.
TEST_F(DosLayer, AShortWriteIsTheLastWrite) {
    disk.capacity = 1000;
    platform::created_file created;
    platform::stream* out = create("OUT.PKG", &created);
    const std::string block(1200, 'x');
    EXPECT_EQ(platform::write(out, block.data(), block.size()), 0u);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(platform::has_error(out));
    EXPECT_EQ(platform::write(out, "more", 4), 0u);
    EXPECT_FALSE(platform::close(out));
    EXPECT_EQ(since("OUT.PKG"), (call_log{"create OUT.PKG", "write OUT.PKG 1200", "close OUT.PKG"}));
}

// ---- Ctrl-C ----------------------------------------------------------------

// The first Ctrl-C is noted and the run goes on to fail at its next step,
// as a signal makes it elsewhere; a second ends it at once: the handles are
// closed without writing what their buffers hold, and OUTFILE is deleted,
// read-only or not. TEMPFILE stays, as after any failure.
TEST_F(DosLayer, CtrlCFirstAsksThenEndsTheRun) {
    ASSERT_TRUE(platform::init_process());
    ASSERT_NE(disk.on_break, nullptr);
    platform::created_file created;
    platform::stream* out = create("OUT.PKG", &created);
    platform::stream* temp = platform::create_tempfile();
    ASSERT_NE(temp, nullptr);
    write(out, "buffered");
    write(temp, "buffered");
    platform::set_permissions(out, 0444);
    EXPECT_FALSE(platform::interrupted());
    EXPECT_TRUE(disk.on_break());
    EXPECT_TRUE(platform::interrupted());
    EXPECT_EQ(disk.files.count("C:\\T\\OUT.PKG"), 1u);
    disk.files["C:\\T\\OUT.PKG"].attributes |= dos::ATTRIBUTE_READ_ONLY;
    disk.log.clear();
    EXPECT_FALSE(disk.on_break());
    EXPECT_EQ(disk.log, (call_log{"close OUT.PKG", "close TEMPFILE", "attributes OUT.PKG 20", "delete OUT.PKG"}));
    EXPECT_EQ(disk.files.count("C:\\T\\OUT.PKG"), 0u);
    EXPECT_EQ(disk.files.count("C:\\T\\TEMPFILE"), 1u);
}

} // namespace
