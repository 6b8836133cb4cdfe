// Whole-process figures: what a user waits for when packing and unpacking a
// large file with zorbek, next to cp, gzip -1 and zstd -T0 on the same file,
// and packing with all threads against one.
#ifndef ZORBEK_BENCH_WHOLE_PROCESS_H
#define ZORBEK_BENCH_WHOLE_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

namespace whole_process {

struct timed {
    bool ran = false;        // the tool exists and the run could start
    bool ok = false;         // status 0 (and, for a restoring run, the same bytes)
    double seconds = 0;      // wall time
    double cpu_seconds = 0;  // user and system time of the process and its children
    std::uint64_t output_bytes = 0;
    std::string problem;
};

struct tool_row {
    std::string name;      // e.g. "zorbek", "gzip -1 / gunzip"
    timed pack, unpack;    // unpack.ran is false for a tool that only copies
    bool installed = true;
};

// Packing with ZORBEK_THREADS=0 against ZORBEK_THREADS=1.
struct threads_figures {
    bool built = false; // the zorbek binary reads ZORBEK_THREADS at all
    timed one, all;
    unsigned cores = 0;
};

struct setup {
    std::string zorbek;        // the release zorbek
    std::string zorbek_before; // optional: another build, for a before/after
    std::string scratch;       // where the input lies and the runs happen
    std::string input;         // file name inside scratch (at most 12 characters)
    std::uint64_t input_bytes = 0;
    unsigned cores = 1;
};

// True when the program file names the ZORBEK_THREADS variable, the sign that
// it reads it.
bool honours_threads(const std::string& zorbek);

// Runs every tool on the input, one after the other; leaves only the input.
std::vector<tool_row> measure_tools(const setup& s);
// Packs the input with ZORBEK_THREADS=1 and =0 (when built).
threads_figures measure_threads(const setup& s);

void print(const setup& s, const std::vector<tool_row>& rows, const threads_figures& threads);

} // namespace whole_process

#endif
