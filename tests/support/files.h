// Whole files in and out, for tests and the benchmark.
#ifndef ZORBEK_TEST_FILES_H
#define ZORBEK_TEST_FILES_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

// The file's bytes; throws if it can't be opened (a test that reads a file
// it expects to be there should fail loudly, not compare an empty one).
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot open " + path.string());
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Replaces the file's content; throws if it can't be written.
inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Whether two files hold the same bytes; false when either can't be read.
// Compared a piece at a time, so it serves for files of any size.
inline bool same_files(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::vector<char> pa(1 << 20), pb(1 << 20);
    for (;;) {
        fa.read(pa.data(), static_cast<std::streamsize>(pa.size()));
        fb.read(pb.data(), static_cast<std::streamsize>(pb.size()));
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::memcmp(pa.data(), pb.data(), static_cast<std::size_t>(na)) != 0)
            return false;
        if (na == 0 || fa.eof() || fb.eof())
            return fa.eof() == fb.eof() && !fa.bad() && !fb.bad();
    }
}

// The same for programs that go on past a file they can't use (the
// benchmark's corpus tools): false instead of a throw. The bytes read are
// appended to data.
inline bool append_file(const std::filesystem::path& path, std::vector<std::uint8_t>& data) {
    try {
        const std::vector<std::uint8_t> more = read_file(path);
        data.insert(data.end(), more.begin(), more.end());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
inline bool try_write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    try {
        write_file(path, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace test

#endif
