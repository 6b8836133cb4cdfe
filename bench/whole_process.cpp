// Whole-process figures: see whole_process.h.
#include "whole_process.h"

#include "cli_harness.h"
#include "files.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace whole_process {
namespace {

// One program start, without a shell: argv[0] is the program and the rest are its arguments, so
// names need no quoting. A tool that writes its result to standard output needs stdout_file.
struct command {
    std::vector<std::string> argv;
    std::string stdout_file;          // empty: /dev/null
    std::vector<std::string> environment; // NAME=VALUE added
};

// A name with a slash is tested as a path; any other is looked for in each directory of PATH.
bool on_path(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin" the first part ends at the colon at 8, the second runs from 9 to 13, and
    // at then becomes 14, past the size, which ends the loop.
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Runs the command in dir through the test support's runner, with standard
// input from /dev/null; the wall time covers fork to reaping.
timed run(const std::string& dir, const command& c) {
    // Turns the runner's result into a timed; output_bytes stays 0 here, since only the caller
    // knows which file the command makes.
    test::run_options options;
    options.environment = c.environment;
    options.output_file = c.stdout_file.empty() ? "/dev/null" : c.stdout_file;
    const test::run_result r = test::run_in(dir, c.argv[0], {c.argv.begin() + 1, c.argv.end()}, options);
    timed t;
    t.seconds = r.seconds;
    t.cpu_seconds = r.cpu_seconds;
    // Status 127 is the shell's customary sign for a command that was not found, so it counts as
    // not run. A process killed by a signal did run.
    t.ran = r.started && !(r.signal == 0 && r.status == 127);
    t.ok = r.exited_ok();
    if (!r.started)
        t.problem = "fork failed";
    else if (!t.ok)
        t.problem = r.signal == 0 ? "exit status " + std::to_string(r.status) : "killed by a signal";
    return t;
}

// A file that can't be examined counts as 0 bytes, so a size of 0 doesn't tell a missing file from
// an empty one.
std::uint64_t size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The result of the removal is ignored on purpose: many of the names given here need not exist.
void remove_in(const std::string& dir, const char* name) { std::remove((dir + "/" + name).c_str()); }

double mbps(std::uint64_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0; }

} // namespace

// Searches the program's bytes for the name without running it. A file that can't be opened gives
// false, and measure_threads then leaves its runs out.
bool honours_threads(const std::string& zorbek) {
    std::FILE* f = std::fopen(zorbek.c_str(), "rb");
    if (!f)
        return false;
    static const char word[] = "ZORBEK_THREADS";
    // Leaves out the closing zero byte: 14 characters are searched for.
    const std::size_t n = sizeof word - 1;
    std::string window;
    char buffer[1 << 16];
    bool found = false;
    for (std::size_t got; !found && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        window.append(buffer, got);
        found = window.find(word) != std::string::npos;
        // The last 14 bytes are carried into the next block, so a name with 5 bytes at the end of
        // one block and 9 at the start of the next is still found, while the window never holds
        // more than a block and those 14.
        window.erase(0, window.size() > n ? window.size() - n : 0);
    }
    std::fclose(f);
    return found;
}

// Builds a plan for each tool, packs with all, unpacks with all in rounds, then removes the packed
// files. The file names are fixed, so two measurements must not share a scratch directory at the
// same time.
std::vector<tool_row> measure_tools(const setup& s) {
    const std::string& dir = s.scratch;
    const std::string in = s.input, input_path = dir + "/" + in;
    struct plan {
        tool_row row;
        command pack, unpack;
        const char* packed;   // file the pack step makes
        const char* restored; // file the unpack step makes, compared with the input
    };
    std::vector<plan> plans;
    // No restored file, which is what keeps cp out of the unpacking rounds.
    plans.push_back({{"cp", {}, {}, true}, {{"cp", in, "W.COPY"}, "", {}}, {}, "W.COPY", nullptr});
    if (!s.zorbek_before.empty())
        plans.push_back({{"zorbek (before)", {}, {}, true},
                         {{s.zorbek_before, "INFILE=" + in, "OUTFILE=WB.PKG"}, "", {}},
                         {{"./WB.PKG", "INFILE=" + in, "OUTFILE=W.OUT"}, "", {}}, "WB.PKG", "W.OUT"});
    // The packed file is itself the program that unpacks, so it is started from the scratch
    // directory with "./".
    plans.push_back({{"zorbek", {}, {}, true},
                     {{s.zorbek, "INFILE=" + in, "OUTFILE=W.PKG"}, "", {}},
                     {{"./W.PKG", "INFILE=" + in, "OUTFILE=W.OUT"}, "", {}}, "W.PKG", "W.OUT"});
    // With -c gzip writes to standard output and keeps its input, so the result is caught in W.GZ.
    // A tool that isn't installed keeps its plan and so still gets a row.
    plans.push_back({{"gzip -1 / gunzip", {}, {}, on_path("gzip")},
                     {{"gzip", "-1", "-c", in}, "W.GZ", {}},
                     {{"gzip", "-d", "-c", "W.GZ"}, "W.OUT", {}}, "W.GZ", "W.OUT"});
    plans.push_back({{"zstd -T0 / zstd -d", {}, {}, on_path("zstd")},
                     {{"zstd", "-T0", "-q", "-f", in, "-o", "W.ZST"}, "", {}},
                     {{"zstd", "-d", "-q", "-f", "W.ZST", "-o", "W.OUT"}, "", {}}, "W.ZST", "W.OUT"});
    // Leftovers of an earlier run would otherwise be measured as this run's output if a tool
    // failed to write its own.
    for (const char* name : {"W.COPY", "WB.PKG", "W.PKG", "W.GZ", "W.ZST", "W.OUT", "TEMPFILE"})
        remove_in(dir, name);
    // All packs first, then all unpacks, each tool in the same order: the
    // input stays in the page cache, and no run follows its own output.
    for (plan& p : plans) {
        if (!p.row.installed)
            continue;
        std::fprintf(stderr, "bench: whole process: %s, packing\n", p.row.name.c_str());
        p.row.pack = run(dir, p.pack);
        p.row.pack.output_bytes = size_of(dir + "/" + p.packed);
        // The copy is compared here because no unpacking step will do it, and removed at once to
        // free the space of a whole second input.
        if (p.packed == std::string("W.COPY")) {
            p.row.pack.ok = p.row.pack.ok && test::same_files(input_path, dir + "/W.COPY");
            remove_in(dir, "W.COPY");
        }
    }
    // Unpacking is short: each tool's unpack runs `UNPACK_ROUNDS` times, the
    // tools taking turns, and the median counts; every run is checked.
    constexpr unsigned UNPACK_ROUNDS = 5;
    std::vector<std::vector<double>> times(plans.size()), cpu_times(plans.size());
    for (unsigned round = 0; round < UNPACK_ROUNDS; ++round)
        for (std::size_t i = 0; i < plans.size(); ++i) {
            plan& p = plans[i];
            // A tool drops out for good after a failed pack or unpack. In round 0 unpack.ok is
            // still false by default, so it is looked at only from round 1 on.
            if (!p.row.installed || !p.restored || !p.row.pack.ok || (round > 0 && !p.row.unpack.ok))
                continue;
            std::fprintf(stderr, "bench: whole process: %s, unpacking (%u of %u)\n", p.row.name.c_str(), round + 1,
                         UNPACK_ROUNDS);
            // Each round replaces the whole result, so after a failure the failed run's status and
            // problem remain for print.
            p.row.unpack = run(dir, p.unpack);
            p.row.unpack.output_bytes = size_of(dir + "/" + p.restored);
            // An exit status of 0 is not enough: the restored file must equal the input, or the
            // run is turned into a failure.
            if (p.row.unpack.ok && !test::same_files(input_path, dir + "/" + p.restored)) {
                p.row.unpack.ok = false;
                p.row.unpack.problem = "restored other bytes";
            }
            times[i].push_back(p.row.unpack.seconds);
            cpu_times[i].push_back(p.row.unpack.cpu_seconds);
            // All these tools restore to the same W.OUT, so it must be gone before the next one
            // runs, or that one could pass on this one's output.
            remove_in(dir, p.restored);
            remove_in(dir, "TEMPFILE");
        }
    for (std::size_t i = 0; i < plans.size(); ++i)
        if (!times[i].empty()) {
            std::sort(times[i].begin(), times[i].end());
            std::sort(cpu_times[i].begin(), cpu_times[i].end());
            // Replaces the last round's time by the median: the third smallest of 5 samples. Wall
            // and CPU times are sorted apart, so the two medians may come from different rounds.
            plans[i].row.unpack.seconds = times[i][times[i].size() / 2];
            plans[i].row.unpack.cpu_seconds = cpu_times[i][cpu_times[i].size() / 2];
        }
    std::vector<tool_row> rows;
    for (plan& p : plans) {
        // Only now, since every unpacking round reads the packed file again.
        remove_in(dir, p.packed);
        rows.push_back(p.row);
    }
    return rows;
}

// Without support in the program both runs would be alike, so it returns early with built false
// and only the cores filled in.
threads_figures measure_threads(const setup& s) {
    threads_figures t;
    t.cores = s.cores;
    t.built = honours_threads(s.zorbek);
    if (!t.built)
        return t;
    for (const char* value : {"1", "0"}) {
        std::fprintf(stderr, "bench: whole process: packing with ZORBEK_THREADS=%s\n", value);
        // Removed before each run, so the size read afterwards can't be that of the previous
        // setting's package.
        remove_in(s.scratch, "WT.PKG");
        // The setting is passed through the environment of this one command. The package is not
        // unpacked here, so ok stands for the exit status alone.
        timed r = run(s.scratch, {{s.zorbek, "INFILE=" + s.input, "OUTFILE=WT.PKG"}, "",
                                  {std::string("ZORBEK_THREADS=") + value}});
        r.output_bytes = size_of(s.scratch + "/WT.PKG");
        (value[0] == '1' ? t.one : t.all) = r;
    }
    remove_in(s.scratch, "WT.PKG");
    remove_in(s.scratch, "TEMPFILE");
    return t;
}

void print(const setup& s, const std::vector<tool_row>& rows, const threads_figures& threads) {
    const double gb = static_cast<double>(s.input_bytes) / 1e9;
    // From 1 GB on the size has two decimals, below it is given in whole MB: 1500000000 bytes
    // print as 1.50 GB, 250000000 as 250 MB.
    std::printf("\nWHOLE PROCESS (one input of %.*f %s, the corpus cycled; wall time of each run, MB/s of the input)\n",
                gb >= 1 ? 2 : 0, gb >= 1 ? gb : gb * 1000, gb >= 1 ? "GB" : "MB");
    std::printf("(packing: one run each; unpacking: the median of 5 runs, the tools taking turns)\n");
    std::printf("%-22s %9s %9s %7s  %9s %9s %7s  %13s %7s\n", "tool", "pack s", "MB/s", "cpu s", "unpack s", "MB/s",
                "cpu s", "packed bytes", "ratio");
    // These point into rows and feed the gain line, which is printed only if both builds packed
    // and unpacked. Its ratios are before over now: 3.0 s against 2.0 s gives 1.500x, so above 1
    // this build is faster.
    const tool_row* now = nullptr;
    const tool_row* before = nullptr;
    for (const tool_row& r : rows) {
        if (r.name == "zorbek")
            now = &r;
        if (r.name == "zorbek (before)")
            before = &r;
        if (!r.installed) {
            std::printf("%-22s %9s\n", r.name.c_str(), "not installed");
            continue;
        }
        // Every branch fills the same column widths, so the table stays aligned when a step failed
        // or doesn't apply.
        auto cell = [&](const timed& t, bool applies) {
            if (!applies)
                std::printf(" %9s %9s %7s ", "-", "-", "-");
            else if (!t.ok)
                std::printf(" %9s %9s %7s ", "failed", "-", "-");
            else
                std::printf(" %9.2f %9.1f %7.2f ", t.seconds, mbps(s.input_bytes, t.seconds), t.cpu_seconds);
        };
        std::printf("%-22s", r.name.c_str());
        cell(r.pack, true);
        cell(r.unpack, r.name != "cp");
        // The packed size in percent of the input, so smaller is better: 250 MB from 1000 MB is
        // 25.00%.
        if (r.name != "cp" && r.pack.ok)
            std::printf("%13" PRIu64 " %6.2f%%", r.pack.output_bytes,
                        100.0 * static_cast<double>(r.pack.output_bytes) / static_cast<double>(s.input_bytes));
        std::printf("\n");
        // A run that never started has no line here; its cell above still says "failed".
        for (const timed* t : {&r.pack, &r.unpack})
            if (t->ran && !t->ok)
                std::printf("  %s: %s\n", r.name.c_str(), t->problem.c_str());
    }
    if (now && before && now->pack.ok && before->pack.ok && now->unpack.ok && before->unpack.ok)
        std::printf("%-22s %9.3fx %9s %6.3fx  %9.3fx %9s %6.3fx  (before / this build, wall and cpu)\n", "gain",
                    before->pack.seconds / now->pack.seconds, "", before->pack.cpu_seconds / now->pack.cpu_seconds,
                    before->unpack.seconds / now->unpack.seconds, "",
                    before->unpack.cpu_seconds / now->unpack.cpu_seconds);
    if (threads.built) {
        for (const auto& [label, t] : {std::pair{"ZORBEK_THREADS=1", &threads.one}, std::pair{"ZORBEK_THREADS=0", &threads.all}})
            std::printf("%-22s %9.2f %9.1f   %s\n", label, t->seconds, mbps(s.input_bytes, t->seconds),
                        t->ok ? "" : t->problem.c_str());
    } else {
        std::printf("packing on all threads: not built (this zorbek does not read ZORBEK_THREADS)\n");
    }
}

} // namespace whole_process
