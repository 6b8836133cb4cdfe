// What the reports after the main tables (the compact pair's and the
// smallest coder's) share: a measured file as they read it (views into the
// benchmark's own list of files, and what the standard coder made of each),
// and the peak RSS runs of zorbek at their level.
#ifndef ZORBEK_BENCH_REPORT_FILE_H
#define ZORBEK_BENCH_REPORT_FILE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reports {

struct file {
    const std::string* name;
    const std::string* kind;
    const std::vector<std::uint8_t>* data;
    std::uint64_t standard; // the standard coder's stream, bytes
    std::uint64_t optimum;  // the shortest stream there is, bytes
};

// One packing and unpacking run of the release zorbek at a report's level on
// one thread, with the input cycled from the corpus.
struct memory_run {
    bool measured = false;
    long pack_kib = 0, unpack_kib = 0;
    double pack_ms = 0;
    std::string problem; // why it was not measured
};
using measure_fn = std::function<memory_run(std::uint64_t input_size, const char* tag)>;

// How far a peak RSS may grow from 1 MB to the large input and still be flat.
inline constexpr long RSS_SLACK_KIB = 64;

// The peaks of packing and unpacking at one level, 1 MB against the large input.
struct level_memory {
    bool measured = false;
    long pack_growth = 0, unpack_growth = 0;
    std::string value; // for a target line: the growth, or "not available"
    bool flat() const { return measured && pack_growth <= RSS_SLACK_KIB && unpack_growth <= RSS_SLACK_KIB; }
};

// Runs zorbek at `level` on 1 MB and on the large input (its files' names
// begin with `tag`) and prints the line of their peaks.
level_memory measure_level_memory(const measure_fn& measure, std::uint64_t large_input, const char* level,
                                  const char* tag);

} // namespace reports

#endif
