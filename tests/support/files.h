// Whole files in and out, for tests and the benchmark.
#ifndef ZORBEK_TEST_FILES_H
#define ZORBEK_TEST_FILES_H

#include <cstdint>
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
