// The per-kind report of the benchmark and the targets that real
// collections of files set: every kind on its own line, so that no kind can
// hide behind another in a total.
#ifndef ZORBEK_BENCH_KINDS_REPORT_H
#define ZORBEK_BENCH_KINDS_REPORT_H

#include "whole_process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kinds_report {

// One file's figures, as the benchmark measured them.
struct file_figures {
    std::string name;
    std::string kind;
    std::uint64_t input = 0;
    std::uint64_t ours = 0, pklib = 0, optimum = 0; // stream bytes
    double implode_ns_ours = 0, implode_ns_pklib = 0; // median time of one call
    double explode_ns_ours = 0, explode_ns_pklib = 0;
    bool ok = true; // our stream round-tripped
};

// Peak RSS (KiB) of packing and unpacking a small and a large input. On all
// threads also an input that keeps every thread busy (busy_input bytes), and
// the bound that the thread count sets (see print_targets).
struct rss_pair {
    bool measured = false;
    long pack_small = 0, pack_large = 0, unpack_small = 0, unpack_large = 0;
    long pack_busy = 0;
    std::uint64_t busy_input = 0;
    unsigned threads = 0;
    long bound_kib = 0;
    std::string problem;
};

struct process_figures {
    rss_pair one_thread, all_threads;
    bool all_threads_built = false;
    std::uint64_t large_input = 0;
    whole_process::threads_figures threads;
};

// The table of kinds (sizes and speeds) and the worst file of each kind.
void print_kinds(const std::vector<file_figures>& files, unsigned rounds);
// The targets on real collections, each kind on its own line where the
// target is about every file.
void print_targets(const std::vector<file_figures>& files, unsigned rounds, const process_figures& process);

// The default coder beside the measured points of other coders (read from
// frontier_csv, see frontier-points.csv), per pool of kinds; one SVG plot a
// pool into plot_dir when it is not empty.
void print_frontier(const std::vector<file_figures>& files, unsigned rounds, const std::string& frontier_csv,
                    const std::string& plot_dir);
// The default coder's targets. A target met on a corpus other than the
// frozen one prints CORPUS CHANGED instead of PASS. zorbek_size: bytes of
// the release zorbek, negative when not measured.
void print_default_targets(const std::vector<file_figures>& files, unsigned rounds, bool frozen_corpus,
                           const std::string& frontier_csv, long long zorbek_size);

} // namespace kinds_report

#endif
