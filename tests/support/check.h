// A check that aborts with a message, for the test-side code that has no
// test framework around it (fuzz targets, the replay program, the callback
// adapter): libFuzzer, the replay program and ctest all report an abort.
#ifndef ZORBEK_TEST_CHECK_H
#define ZORBEK_TEST_CHECK_H

#include <cstdio>
#include <cstdlib>

#define TEST_CHECK(condition, ...)                                                    \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__,     \
                         #condition);                                                 \
            std::fprintf(stderr, __VA_ARGS__);                                        \
            std::fputc('\n', stderr);                                                 \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

// For the test side's own byte loops: under the fuzzers, coverage of them
// says nothing about the code under test and would only slow each run.
#if defined(__clang__)
#define TEST_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define TEST_UNTRACED
#endif

#endif
