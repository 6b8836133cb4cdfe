// The byte comparisons of the gtest suites: EXPECT_TRUE(test::same_bytes(a,
// b)) fails with both lengths, the first offset that differs and the bytes
// around it (difference.h), where EXPECT_TRUE(a == b) says only "false" and
// EXPECT_EQ would print every byte of two large buffers.
#ifndef ZORBEK_TEST_SAME_BYTES_H
#define ZORBEK_TEST_SAME_BYTES_H

#include "difference.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace test {

// Success for no difference, else a failure that tells it.
inline testing::AssertionResult verdict(const std::string& difference) {
    if (difference.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

template <typename Expected, typename Actual>
testing::AssertionResult same_bytes(const Expected& expected, const Actual& actual) {
    return verdict(first_difference(view_of(expected), view_of(actual)));
}

// Whether `whole` begins with the bytes of `start` (a package with the
// program that made it, a stream with the one it must extend).
template <typename Whole, typename Start>
testing::AssertionResult starts_with(const Whole& whole, const Start& start) {
    return verdict(start_difference(view_of(whole), view_of(start)));
}

// Two directory listings (cli_harness.h's listing()): the same names, each
// the same kind with the same bytes. A failure names what is missing, what
// is extra and, for a file that differs, where.
inline testing::AssertionResult same_entries(const std::map<std::string, std::string>& expected,
                                             const std::map<std::string, std::string>& actual) {
    std::string problems;
    for (const auto& [name, content] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end())
            problems += "\n" + name + ": missing";
        else if (found->second != content)
            problems += "\n" + name + ": " + first_difference(view_of(content), view_of(found->second));
    }
    for (const auto& [name, content] : actual)
        if (expected.count(name) == 0)
            problems += "\n" + name + ": not expected (" + std::to_string(content.size()) + " bytes: " +
                        hex(view_of(content), 0, 8) + ")";
    return verdict(problems.empty() ? "" : "the entries differ:" + problems);
}

} // namespace test

#endif
