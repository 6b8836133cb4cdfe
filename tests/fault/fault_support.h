// Shared pieces of the fault tests: the console lines of the program, the
// packages they work on, and the check that a failed run left nothing behind
// but its input (and TEMPFILE, which a failure keeps).
#ifndef ZORBEK_TEST_FAULT_SUPPORT_H
#define ZORBEK_TEST_FAULT_SUPPORT_H

#include "package/trailer.h"
#include "cli_harness.h"
#include "datagen.h"
#include "lines.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fault {

using bytes = std::vector<std::uint8_t>;

using namespace test::lines;

inline const std::string INTERNAL = "Error: Internal error\n";
inline const std::string NO_MEMORY = "Error: Can't allocate any more memory\n";
inline const std::string MAGIC = "Error: Can't Append Magic string\n";
inline const std::string TEMPFILE_LINE = "Error: Can't open tempfile for compression\n";
inline const std::string INTERRUPTED = "Error: Interrupted\n";

inline std::uint64_t own_size() {
    static const std::uint64_t size = test::fs::file_size(ZORBEK_EXE);
    return size;
}

inline std::string text(const bytes& b) { return std::string(b.begin(), b.end()); }

// A package of some data, built once by a plain run and kept for the whole
// test program: the runs that unpack it read it from where it lies.
struct built_package {
    bytes data;
    bytes package;
    bytes payload; // what follows the marker: what TEMPFILE holds while unpacking
    bytes stream;  // the payload without its trailer: TEMPFILE after compressing
    std::string path;
};

inline const built_package& package_of(const std::string& key, const bytes& data) {
    static std::map<std::string, std::unique_ptr<built_package>> cache;
    static test::scratch_dir store;
    std::unique_ptr<built_package>& slot = cache[key];
    if (!slot) {
        slot = std::make_unique<built_package>();
        slot->data = data;
        const test::fs::path dir = store.path / key;
        test::fs::create_directory(dir);
        test::write_file(dir / "IN", data);
        const test::run_result r = test::run_in(dir, ZORBEK_EXE, {"INFILE=IN", "OUTFILE=PKG"});
        EXPECT_EQ(r.out, PACKED);
        EXPECT_EQ(r.status, 0);
        slot->path = (dir / "PKG").string();
        slot->package = test::read_file(slot->path);
        slot->payload.assign(slot->package.begin() + static_cast<long>(own_size() + 12),
                             slot->package.end());
        slot->stream.assign(slot->payload.begin(),
                            slot->payload.end() - static_cast<long>(package::TRAILER_SIZE));
    }
    return *slot;
}

// After a failed run: OUTFILE is gone, INFILE is as it was, and the only other
// file is TEMPFILE, whose content the caller checks (it is returned; empty
// when there is none).
inline bytes expect_only_input_left(const test::fs::path& dir, const std::string& infile,
                                    const bytes& input, bool* has_tempfile = nullptr) {
    const auto files = test::listing(dir);
    bytes temp;
    bool temp_seen = false;
    for (const auto& [name, content] : files) {
        if (name == infile) {
            EXPECT_TRUE(test::same_bytes(text(input), content)) << "INFILE changed";
        } else if (name == "TEMPFILE") {
            temp_seen = true;
            temp.assign(content.begin(), content.end());
        } else {
            ADD_FAILURE() << "left behind: " << name;
        }
    }
    EXPECT_EQ(files.count(infile), 1u) << "INFILE gone";
    if (has_tempfile != nullptr)
        *has_tempfile = temp_seen;
    return temp;
}

} // namespace fault

#endif
