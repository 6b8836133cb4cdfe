// The inputs and coder settings that the interop tests go over, with the
// gtest parameter names built from them.
#ifndef ZORBEK_INTEROP_CASES_H
#define ZORBEK_INTEROP_CASES_H

#include "interop.h"

#include <datagen.h>
#include <same_bytes.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace interop {

struct input_case {
    const char* name;
    std::size_t size;
    test::data_kind kind;
    std::uint64_t seed;
};

// The full table: every in-process peer and dynamite go over all of it.
inline const std::vector<input_case>& all_inputs() {
    using k = test::data_kind;
    static const std::vector<input_case> table = {
        {"empty", 0, k::text, 1},
        {"one_byte", 1, k::text, 2},
        {"two_bytes", 2, k::random, 3},
        {"three_bytes", 3, k::text, 4},
        {"text", 30000, k::text, 5},
        {"zeros", 20000, k::zeros, 6},
        {"runs", 60000, k::runs, 7},
        {"random", 20000, k::random, 8},
        {"mixed", 100000, k::mixed, 9},
        {"mixed_1025", 1025, k::mixed, 10},
        {"mixed_2049", 2049, k::mixed, 11},
        {"mixed_4095", 4095, k::mixed, 12},
        {"mixed_4096", 4096, k::mixed, 13},
        {"mixed_4097", 4097, k::mixed, 14},
        {"random_4096", 4096, k::random, 15},
        {"text_8193", 8193, k::text, 16},
        {"mixed_3mb", 3u << 20, k::mixed, 17},
    };
    return table;
}

// node-pkware costs a Node.js start per run, so it goes over a shorter table
// that still has each kind and the sizes around 4096. Its explode gets the
// few-MB input too; its implode, slow on that one, gets a 100 KB one instead.
// min_size leaves out the inputs its implode can't handle (0 to 2 bytes).
inline std::vector<input_case> node_inputs(std::size_t min_size, bool with_few_mb) {
    std::vector<input_case> chosen;
    for (const input_case& c : all_inputs()) {
        const std::string name = c.name;
        if (c.size < min_size)
            continue;
        if (name == "empty" || name == "three_bytes" || name == "text" || name == "runs" ||
            name == "random" || name == "mixed_4095" || name == "mixed_4097" ||
            (with_few_mb ? name == "mixed_3mb" : name == "mixed"))
            chosen.push_back(c);
    }
    return chosen;
}

inline bytes make_input(const input_case& c) {
    return test::datagen(c.size, c.kind, c.seed);
}

struct codec_params {
    unsigned literal_mode;    // 0 binary, 1 ASCII
    unsigned dictionary_size; // 1024, 2048, 4096
};

inline std::uint8_t dictionary_code(unsigned dictionary_size) {
    return dictionary_size == 1024 ? 4 : dictionary_size == 2048 ? 5 : 6;
}

inline std::vector<codec_params> all_params(bool binary_only = false) {
    std::vector<codec_params> params;
    for (unsigned mode : {0u, 1u}) {
        if (binary_only && mode != 0)
            continue;
        for (unsigned size : {1024u, 2048u, 4096u})
            params.push_back({mode, size});
    }
    return params;
}

struct stream_case {
    input_case input;
    codec_params codec;
};

inline std::vector<stream_case> combine(const std::vector<input_case>& inputs,
                                        const std::vector<codec_params>& params) {
    std::vector<stream_case> cases;
    for (const input_case& input : inputs)
        for (const codec_params& p : params)
            cases.push_back({input, p});
    return cases;
}

inline std::string params_name(const codec_params& p) {
    return std::string(p.literal_mode == 0 ? "binary" : "ascii") + "_" +
           std::to_string(p.dictionary_size);
}

inline std::string case_name(const testing::TestParamInfo<stream_case>& info) {
    return std::string(info.param.input.name) + "_" + params_name(info.param.codec);
}

inline std::string params_case_name(const testing::TestParamInfo<codec_params>& info) {
    return params_name(info.param);
}

// gtest prints parameters with this when a test fails.
inline void PrintTo(const stream_case& c, std::ostream* out) {
    *out << c.input.name << " (" << c.input.size << " bytes), " << params_name(c.codec);
}
inline void PrintTo(const codec_params& p, std::ostream* out) {
    *out << params_name(p);
}

// The header a stream of these settings must start with.
inline testing::AssertionResult has_header(const bytes& stream, const codec_params& p) {
    if (stream.size() < 4)
        return testing::AssertionFailure()
               << "a stream of " << stream.size() << " bytes is too short: " << test::hex(stream);
    if (stream[0] != p.literal_mode || stream[1] != dictionary_code(p.dictionary_size))
        return testing::AssertionFailure() << "header " << test::hex(stream, 0, 2) << " does not match "
                                           << params_name(p);
    return testing::AssertionSuccess();
}

using test::same_bytes;

} // namespace interop

#endif
