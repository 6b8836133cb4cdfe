// A measured file as the reports after the main tables read it (the compact
// pair's and the smallest coder's): views into the benchmark's own list of
// files, and what the standard coder made of each.
#ifndef ZORBEK_BENCH_REPORT_FILE_H
#define ZORBEK_BENCH_REPORT_FILE_H

#include <cstdint>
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

} // namespace reports

#endif
