// Fuzz target: the marker search, against a naive search.
//
// Input: a mode byte, then what the mode needs.
//   mode 0 (byte 0 % 4 == 0): search_block on a buffer.
//     byte 1: pattern length - 1; then the pattern; the rest is the buffer.
//   modes 1, 2 (find_pattern) and 3 (locate_payload, whose pattern is the
//   marker): a file is built from a few bytes and searched through a stream.
//     byte 1: pattern length: below 0xF0 it is 1 + byte % 40; from 0xF0 up it
//             is BLOCK_SIZE - (byte - 0xF0) * 257, the longest patterns allowed
//     byte 2: n - 1 for the n pattern bytes that follow, repeated to length
//             (a zero byte becomes 1: the pattern is a C string)
//     byte:   filler: 0 zeros, 1 the pattern with its last byte changed,
//             repeated (near misses), 2 random bytes of the pattern's
//             alphabet, 3 random bytes; bits 2-7 seed the random filler
//     2 bytes: file size / 2 (big-endian; capped at 2 blocks + 4096 for the
//             longest patterns)
//     byte:   bytes read from the stream before the search (255: all of it)
//     then 3-byte placements: kind, block, delta. The piece goes to
//             block * BLOCK_SIZE + (signed) delta, or for block 255 to the
//             end of the file minus delta; kind % 4: 0 the pattern, 1 a
//             prefix of it (kind / 4 % length + 1 bytes), 2 a suffix of it,
//             3 the pattern with one byte changed.
// The stream is a memory file opened through /proc/self/fd, so the search
// reads it through the platform layer exactly as it reads the own executable.
#include "fuzz_support.h"

#include "package/copy.h"
#include "package/marker.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using package::BLOCK_SIZE;

const std::string MARKER = std::string("ZORBEK") + "ZORBEK";

// The lowest offset where the pattern starts, or -1: every start, compared whole.
FUZZ_UNTRACED long naive_search(const std::uint8_t* buffer, std::size_t length, const std::uint8_t* pattern,
                  std::size_t pattern_length) {
    for (std::size_t i = 0; i + pattern_length <= length; ++i)
        if (buffer[i] == pattern[0] && std::memcmp(buffer + i, pattern, pattern_length) == 0)
            return static_cast<long>(i);
    return -1;
}

// The file before the pieces are placed: see the top of this file.
FUZZ_UNTRACED void fill(std::vector<std::uint8_t>& content, std::uint8_t filler, const std::uint8_t* p,
                        std::size_t pattern_length) {
    test::rng random(filler >> 2);
    for (std::size_t i = 0; i < content.size(); ++i) {
        switch (filler & 3u) {
        case 0: content[i] = 0; break;
        case 1: {
            const std::size_t at = i % pattern_length;
            content[i] = at + 1 == pattern_length ? static_cast<std::uint8_t>(p[at] ^ 0x20u) : p[at];
            break;
        }
        case 2: content[i] = p[random.below(static_cast<unsigned>(pattern_length))]; break;
        default: content[i] = static_cast<std::uint8_t>(random.next()); break;
        }
    }
}

struct reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next = 0;
    std::uint8_t byte() { return next < size ? data[next++] : 0; }
    bool more() const { return next < size; }
};

void fuzz_search_block(reader in) {
    const std::size_t wanted = std::size_t{in.byte()} + 1;
    const std::size_t pattern_length = wanted < in.size - in.next ? wanted : in.size - in.next;
    if (pattern_length == 0)
        return;
    // Exact-size copies: a read past either end is a heap overflow.
    std::unique_ptr<std::uint8_t[]> pattern(new std::uint8_t[pattern_length]);
    std::memcpy(pattern.get(), in.data + in.next, pattern_length);
    in.next += pattern_length;
    const std::size_t length = in.size - in.next;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
    std::memcpy(buffer.get(), in.data + in.next, length);
    const std::int32_t got = package::search_block(buffer.get(), static_cast<std::int32_t>(length),
                                                   pattern.get(), static_cast<std::int32_t>(pattern_length));
    const long want = naive_search(buffer.get(), length, pattern.get(), pattern_length);
    FUZZ_CHECK(got == want, "search_block gave %d, naive %ld (pattern %zu, buffer %zu bytes)", got,
               want, pattern_length, length);
}

// One memory file and one stream on it, for the whole run.
struct memory_file {
    int fd = -1;
    platform::stream* stream = nullptr;
};

memory_file& the_file() {
    static memory_file file = [] {
        memory_file f;
        f.fd = ::memfd_create("zorbek-search-fuzz", MFD_CLOEXEC);
        FUZZ_CHECK(f.fd >= 0, "memfd_create failed");
        const std::string path = "/proc/self/fd/" + std::to_string(f.fd);
        f.stream = platform::open_input(path.c_str());
        FUZZ_CHECK(f.stream != nullptr, "can't open %s", path.c_str());
        return f;
    }();
    return file;
}

void set_content(const std::vector<std::uint8_t>& content) {
    memory_file& f = the_file();
    FUZZ_CHECK(::ftruncate(f.fd, 0) == 0, "ftruncate");
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(f.fd, content.data() + done, content.size() - done,
                                   static_cast<off_t>(done));
        FUZZ_CHECK(n > 0, "pwrite");
        done += static_cast<std::size_t>(n);
    }
}

void fuzz_file_search(reader in, bool marker) {
    // The pattern.
    const std::uint8_t length_code = in.byte();
    std::size_t pattern_length = length_code < 0xF0
        ? 1 + length_code % 40u
        : static_cast<std::size_t>(BLOCK_SIZE) - std::size_t{length_code - 0xF0u} * 257;
    const std::size_t seed_length = std::size_t{in.byte()} % 16 + 1;
    std::vector<std::uint8_t> seed(seed_length);
    for (std::uint8_t& b : seed) {
        const std::uint8_t v = in.byte();
        b = v == 0 ? 1 : v;
    }
    std::string pattern;
    if (marker) {
        pattern = MARKER;
        pattern_length = MARKER.size();
    } else {
        for (std::size_t i = 0; i < pattern_length; ++i)
            pattern.push_back(static_cast<char>(seed[i % seed_length]));
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(pattern.data());

    // The file: filler, then the placed pieces.
    const std::uint8_t filler = in.byte();
    std::size_t size = (std::size_t{in.byte()} << 9) | (std::size_t{in.byte()} << 1);
    if (pattern_length > 64 && size > 2 * static_cast<std::size_t>(BLOCK_SIZE) + 4096)
        size = 2 * static_cast<std::size_t>(BLOCK_SIZE) + 4096; // the naive search is quadratic
    const std::uint8_t skip = in.byte();
    std::vector<std::uint8_t> content(size);
    fill(content, filler, p, pattern_length);
    while (in.more() && size > 0) {
        const std::uint8_t kind = in.byte();
        const std::uint8_t block = in.byte();
        const auto delta = static_cast<std::int8_t>(in.byte());
        std::string piece = pattern;
        switch (kind & 3u) {
        case 0: break;
        case 1: piece.resize(std::size_t{kind} / 4 % pattern_length + 1); break;
        case 2: piece.erase(0, std::size_t{kind} / 4 % pattern_length); break;
        default: piece[std::size_t{kind} / 4 % pattern_length] ^= 0x01; break;
        }
        if (piece.size() > size)
            piece.resize(size);
        long at = block == 255 ? static_cast<long>(size - piece.size()) - (delta & 0x7F)
                               : long{block} * BLOCK_SIZE + delta;
        if (at < 0)
            at = 0;
        if (static_cast<std::size_t>(at) + piece.size() > size)
            at = static_cast<long>(size - piece.size());
        std::memcpy(content.data() + at, piece.data(), piece.size());
    }
    set_content(content);

    // Start anywhere, even at the end: the search must not depend on it.
    platform::stream* s = the_file().stream;
    platform::seek(s, 0);
    std::vector<std::uint8_t> scratch(size + 1);
    platform::read(s, scratch.data(), skip == 255 ? size + 1 : skip);

    const package::search_result got =
        marker ? package::locate_payload(s) : package::find_pattern(s, pattern.c_str());
    const long first = naive_search(content.data(), size, p, pattern_length);
    const long want = first < 0 ? 0 : first + (marker ? static_cast<long>(MARKER.size()) : 0);
    FUZZ_CHECK(got.found == (first >= 0 ? 1 : 0) && got.offset == want,
               "%s gave found %d offset %d, naive: first at %ld (pattern %zu, file %zu bytes)",
               marker ? "locate_payload" : "find_pattern", got.found, got.offset, first,
               pattern_length, size);

    // Left at offset 0, end-of-file indicator clear.
    FUZZ_CHECK(!platform::at_eof(s), "end-of-file indicator left set");
    const std::size_t head = size < 64 ? size : 64;
    FUZZ_CHECK(platform::read(s, scratch.data(), head) == head &&
                   (head == 0 || std::memcmp(scratch.data(), content.data(), head) == 0),
               "stream not left at offset 0");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const reader in{data, size, 1};
    switch (data[0] & 3u) {
    case 0: fuzz_search_block(in); break;
    case 3: fuzz_file_search(in, true); break;
    default: fuzz_file_search(in, false); break;
    }
    return 0;
}
