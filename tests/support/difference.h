// Where two byte buffers part, told so that a failing check says more than
// "false": both lengths, the first offset that differs and the bytes around
// it on either side. For every test side, with or without a test framework
// (the gtest form is same_bytes.h).
#ifndef ZORBEK_TEST_DIFFERENCE_H
#define ZORBEK_TEST_DIFFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

namespace test {

using byte_view = std::span<const std::uint8_t>;

// Any contiguous buffer of bytes or chars (a vector, a string, an array) as
// bytes.
template <typename Buffer>
byte_view view_of(const Buffer& buffer) {
    static_assert(sizeof(*std::data(buffer)) == 1, "a buffer of bytes");
    return {reinterpret_cast<const std::uint8_t*>(std::data(buffer)), std::size(buffer)};
}

// The first offset at which a and b differ, or the shorter length where one
// is the other's start (the common length when they are equal).
inline std::size_t mismatch_at(byte_view a, byte_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t at = 0;
    while (at < n && a[at] == b[at])
        ++at;
    return at;
}

namespace detail {

inline void put_hex(std::string& text, std::uint8_t byte) {
    static const char digits[] = "0123456789abcdef";
    text += digits[byte >> 4];
    text += digits[byte & 15];
}

} // namespace detail

// Up to `count` bytes from `at` in hex, "41 42 0a", with " ..." when more follow.
inline std::string hex(byte_view data, std::size_t at = 0, std::size_t count = 16) {
    std::string text;
    for (std::size_t i = at; i < data.size() && i < at + count; ++i) {
        if (i != at)
            text += ' ';
        detail::put_hex(text, data[i]);
    }
    if (data.size() > at + count)
        text += " ...";
    return text;
}

namespace detail {

// The bytes of one side from a little before `at`, the byte at `at` in
// brackets, or "(ends)" where this side has none there.
inline std::string around(byte_view data, std::size_t at) {
    constexpr std::size_t BEFORE = 8, AFTER = 8;
    const std::size_t from = at > BEFORE ? at - BEFORE : 0;
    std::string text = "@";
    text += std::to_string(from);
    text += ':';
    for (std::size_t i = from; i < data.size() && i <= at + AFTER; ++i) {
        text += i == at ? " [" : " ";
        put_hex(text, data[i]);
        if (i == at)
            text += ']';
    }
    if (at >= data.size())
        text += " (ends)";
    return text;
}

// Both sides around `at`, one line each.
inline std::string both_around(byte_view expected, byte_view actual, std::size_t at) {
    return "\n  expected " + around(expected, at) + "\n  actual   " + around(actual, at);
}

} // namespace detail

// "" when the buffers hold the same bytes; otherwise, e.g.
//   expected 3000 bytes, got 3000; the first difference is at offset 1234
//     expected @1226: 61 62 63 64 65 66 67 68 [69] 6a 6b 6c 6d 6e 6f 70 71
//     actual   @1226: 61 62 63 64 65 66 67 68 [00] 6a 6b 6c 6d 6e 6f 70 71
inline std::string first_difference(byte_view expected, byte_view actual) {
    const std::size_t at = mismatch_at(expected, actual);
    if (at == expected.size() && at == actual.size())
        return "";
    std::string text = "expected " + std::to_string(expected.size()) + " bytes, got " +
                       std::to_string(actual.size()) + "; ";
    if (at < expected.size() && at < actual.size())
        text += "the first difference is at offset " + std::to_string(at);
    else
        text += "the same for the first " + std::to_string(at) + " bytes";
    return text + detail::both_around(expected, actual, at);
}

// The same for a buffer that must begin with `start`: "" when it does.
inline std::string start_difference(byte_view whole, byte_view start) {
    const std::size_t at = mismatch_at(start, whole);
    if (at == start.size())
        return "";
    std::string text = "expected a start of " + std::to_string(start.size()) + " bytes, in " +
                       std::to_string(whole.size()) + " bytes; ";
    if (at < whole.size())
        text += "the first difference is at offset " + std::to_string(at);
    else
        text += "they end after the first " + std::to_string(at);
    return text + detail::both_around(start, whole, at);
}

} // namespace test

#endif
