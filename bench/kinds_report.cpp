// The per-kind report and the targets on real collections: see kinds_report.h.
#include "kinds_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace kinds_report {
namespace {

// The size test skips only files below this, so a file of exactly 65,536 bytes counts as large.
constexpr std::uint64_t LARGE_FILE = 64 * 1024;
// Both are pklib's time over ours, and reaching the value exactly is enough. The labels in
// print_targets spell these numbers out by hand, so a change here needs the same change there.
constexpr double MIN_FILE_SPEEDUP = 1.5, MIN_TOTAL_SPEEDUP = 2.5;
// Fractions, not percentages: 0.004 is the 0.4% and 0.010 the 1.0% that the labels in
// print_targets name.
constexpr double MAX_TOTAL_ABOVE_OPTIMUM = 0.004, MAX_FILE_ABOVE_OPTIMUM = 0.010;
// Multiplied by the core count to get the wanted gain: 8 cores ask for 0.55 * 8 = 4.40 times the
// speed of one thread.
constexpr double MIN_THREAD_GAIN_PER_CORE = 0.55;
constexpr long RSS_SLACK_KIB = 64;

// The default coder's targets.
constexpr double DEFAULT_TOTAL_ABOVE = 0.0030, DEFAULT_TOTAL_SPEEDUP = 1.6;
// Each of the two pools, logs and json, has to meet these on its own. A speedup of 0.95 lets our
// coder take slightly longer than pklib there.
constexpr double DEFAULT_TEXT_ABOVE = 0.008, DEFAULT_TEXT_SPEEDUP = 0.95; // logs and JSON
constexpr double DEFAULT_RUNS_SPEEDUP = 3.0, DEFAULT_SMALL_SPEEDUP = 1.0;
// Files strictly below this go to the "small" pool; one of exactly 4096 bytes stays with the pool
// of its kind.
constexpr std::uint64_t SMALL_FILE = 4096;
constexpr long long MAX_ZORBEK_SIZE = 81920;

// The sums behind one row of a report, for a kind, a pool or the total. Sizes and times are added
// up before any ratio is taken, so large files weigh more than small ones.
struct kind_sum {
    std::string kind;
    // Borrowed pointers into the caller's vector of figures, which must neither go away nor
    // reallocate while the sum is in use.
    std::vector<const file_figures*> files;
    std::uint64_t input = 0, ours = 0, pklib = 0, optimum = 0;
    double imp_ours = 0, imp_pklib = 0, exp_ours = 0, exp_pklib = 0;
    // One failed file clears this for the whole sum. A sum without files keeps it true, so callers
    // that may get an empty one have to test `files` as well.
    bool ok = true;
};

// The figures of a failed file are added like the others, so the totals mean something only while
// `ok` is still true. Readers test it before they print a ratio.
void add(kind_sum& k, const file_figures& f) {
    k.files.push_back(&f);
    k.input += f.input;
    k.ours += f.ours;
    k.pklib += f.pklib;
    k.optimum += f.optimum;
    k.imp_ours += f.implode_ns_ours;
    k.imp_pklib += f.implode_ns_pklib;
    k.exp_ours += f.explode_ns_ours;
    k.exp_pklib += f.explode_ns_pklib;
    k.ok = k.ok && f.ok;
}

// Kinds in the order they first appear, then the total.
std::vector<kind_sum> sum_kinds(const std::vector<file_figures>& files, kind_sum& total) {
    // Each file is added twice, to its kind and to `total`. The vector may move its sums as it
    // grows, which does no harm because they point at the file figures and not at each other.
    std::vector<kind_sum> kinds;
    total.kind = "TOTAL";
    for (const file_figures& f : files) {
        // A linear search instead of a map: it keeps the kinds in the order of their first file,
        // and that is the order of the rows.
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const kind_sum& k) { return k.kind == f.kind; });
        if (it == kinds.end()) {
            kinds.push_back({});
            kinds.back().kind = f.kind;
            // push_back may have moved the elements and left `it` invalid, so it is taken anew.
            it = kinds.end() - 1;
        }
        add(*it, f);
        add(total, f);
    }
    return kinds;
}

// A divisor of zero gives 0 instead of infinity. A speedup for which our time is missing thus
// reads as 0 and can't reach a target of the form "at least".
double ratio(double a, double b) { return b > 0 ? a / b : 0; }
double size_ratio(std::uint64_t a, std::uint64_t b) { return ratio(static_cast<double>(a), static_cast<double>(b)); }
// The excess as a fraction: 1003 bytes against an optimum of 1000 give 0.003. Printing multiplies
// by 100, while the limits are compared with the fraction itself.
double above_optimum(const file_figures& f) { return size_ratio(f.ours, f.optimum) - 1; }
// pklib's time is on top, so more than 1 means that ours is faster: 30 ns against 20 ns is 1.5.
double implode_speedup(const file_figures& f) { return ratio(f.implode_ns_pklib, f.implode_ns_ours); }
double explode_speedup(const file_figures& f) { return ratio(f.explode_ns_pklib, f.explode_ns_ours); }
double vs_pklib(const file_figures& f) { return size_ratio(f.ours, f.pklib); }
// Bytes per nanosecond times 1000 are megabytes of 10^6 bytes per second: 1,000,000 bytes in
// 10,000,000 ns are 0.1 bytes per ns, or 100 MB/s.
double mbps(std::uint64_t bytes, double ns) { return ns > 0 ? static_cast<double>(bytes) / ns * 1e3 : 0; }

// The file's name without the kind's folder, at most `width` characters.
std::string short_name(const std::string& name, std::size_t width) {
    // A name without a slash is taken whole. A cut name gives its last two places to the dots, so
    // width 18 keeps 16 characters; the width must be at least 2, or the subtraction wraps.
    std::string n = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    return n.size() <= width ? n : n.substr(0, width - 2) + "..";
}

// The file of the kind where `score` is highest (worst).
const file_figures* worst_by(const kind_sum& k, const std::function<double(const file_figures&)>& score) {
    // Failed files are passed over, and null comes back when none is left. On a tie the earlier
    // file stays, because only a strictly higher score replaces it.
    const file_figures* worst = nullptr;
    for (const file_figures* f : k.files)
        if (f->ok && (!worst || score(*f) > score(*worst)))
            worst = f;
    return worst;
}

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

void target_line(const std::string& what, const std::string& value, bool pass) {
    std::printf("%-68s %-48s %s\n", what.c_str(), value.c_str(), verdict(pass));
}

} // namespace

// Both tables come from one grouping by sum_kinds. With zero rounds the sizes are still reported,
// and the speed columns show a dash.
void print_kinds(const std::vector<file_figures>& files, unsigned rounds) {
    kind_sum total;
    std::vector<kind_sum> kinds = sum_kinds(files, total);
    std::printf("\nKINDS (each kind on its own line; above opt = ours over the optimum; speed x = pklib's time / "
                "ours, over the kind's files)\n");
    std::printf("%-16s %5s %11s %10s %9s %9s %9s %10s %10s\n", "kind", "files", "input", "ours/pklib", "above opt",
                "implode x", "explode x", "ours MB/s", "pklib MB/s");
    // The total joins the list for this loop only, so that the same code prints it as the last
    // row.
    kinds.push_back(total);
    for (const kind_sum& k : kinds) {
        // The sums hold the failed file's figures too, so no ratio is printed from them. Since the
        // total contains every file, a failure in one kind also blanks the TOTAL row.
        if (!k.ok) {
            std::printf("%-16s %5zu %11" PRIu64 "  our coder failed on a file (see CHECKS)\n", k.kind.c_str(),
                        k.files.size(), k.input);
            continue;
        }
        std::printf("%-16s %5zu %11" PRIu64 " %10.4f %+8.3f%%", k.kind.c_str(), k.files.size(), k.input,
                    size_ratio(k.ours, k.pklib), 100 * (size_ratio(k.ours, k.optimum) - 1));
        if (rounds > 0)
            std::printf(" %9.2f %9.2f %10.1f %10.1f\n", ratio(k.imp_pklib, k.imp_ours), ratio(k.exp_pklib, k.exp_ours),
                        mbps(k.input, k.imp_ours), mbps(k.input, k.imp_pklib));
        else
            std::printf(" %9s %9s %10s %10s\n", "-", "-", "-", "-");
    }
    // The total has to leave again, or the next table would show it as if it were a kind.
    kinds.pop_back();

    std::printf("\nWORST FILE OF EACH KIND (size: highest ours/pklib; optimum: most above it; speed: lowest ratio "
                "to pklib)\n");
    std::printf("%-16s %-27s %-27s %-27s %-27s\n", "kind", "size vs pklib", "above the optimum", "implode x",
                "explode x");
    for (const kind_sum& k : kinds) {
        const file_figures* size = worst_by(k, vs_pklib);
        const file_figures* opt = worst_by(k, above_optimum);
        // worst_by looks for the highest score, so speeds are negated: of 1.2 and 2.0 the slower
        // wins, as -1.2 is above -2.0.
        const file_figures* imp = worst_by(k, [](const file_figures& f) { return -implode_speedup(f); });
        const file_figures* exp = worst_by(k, [](const file_figures& f) { return -explode_speedup(f); });
        // All four searches pass over the same failed files, so they are null together and this
        // one test covers the other pointers used below.
        if (!size) {
            std::printf("%-16s (no file restored)\n", k.kind.c_str());
            continue;
        }
        char a[64], b[64], c[64] = "-", d[64] = "-";
        // The name's width follows from the column of 27: a figure such as "+12.345%" and a space
        // take 9 characters, which leaves 18. The speed cells below need only 6 for "12.34 " and
        // leave 21.
        std::snprintf(a, sizeof a, "%+.3f%% %s", 100 * (vs_pklib(*size) - 1), short_name(size->name, 18).c_str());
        std::snprintf(b, sizeof b, "%+.3f%% %s", 100 * above_optimum(*opt), short_name(opt->name, 18).c_str());
        if (rounds > 0) {
            std::snprintf(c, sizeof c, "%.2f %s", implode_speedup(*imp), short_name(imp->name, 21).c_str());
            std::snprintf(d, sizeof d, "%.2f %s", explode_speedup(*exp), short_name(exp->name, 21).c_str());
        }
        std::printf("%-16s %-27s %-27s %-27s %-27s\n", k.kind.c_str(), a, b, c, d);
    }
}

// A target that could not be measured or built prints FAIL with the reason as its value, so a
// missing measurement is never mistaken for a target met.
void print_targets(const std::vector<file_figures>& files, unsigned rounds, const process_figures& process) {
    kind_sum total;
    const std::vector<kind_sum> kinds = sum_kinds(files, total);
    std::printf("\nTARGETS ON REAL COLLECTIONS (one thread unless said; the generated and the real corpus together; "
                "every kind on its own line where the target is about every file)\n");

    // A target about every file (of a size): one line per kind, then all kinds.
    auto per_file = [&](const std::string& what, std::uint64_t min_size, bool needs_speed,
                        const std::function<bool(const file_figures&)>& passes,
                        const std::function<std::string(const file_figures&)>& describe,
                        const std::function<double(const file_figures&)>& badness) {
        std::printf("%s\n", what.c_str());
        bool all = true;
        for (const kind_sum& k : kinds) {
            std::size_t counted = 0, failed = 0;
            const file_figures* worst = nullptr;
            for (const file_figures* f : k.files) {
                if (f->input < min_size)
                    continue;
                ++counted;
                // A file on which our coder failed counts as a miss, and `passes` is not called
                // with its figures.
                const bool ok = f->ok && passes(*f);
                failed += ok ? 0 : 1;
                if (!f->ok || !worst || badness(*f) > badness(*worst))
                    worst = f;
            }
            char value[160];
            // A kind without a file of the size gets a dash and leaves `all` as it is, so it can't
            // spoil the verdict over every kind.
            if (counted == 0) {
                std::snprintf(value, sizeof value, "no such file");
                std::printf("  %-14s %-100s %s\n", k.kind.c_str(), value, "-");
                continue;
            }
            // Without rounds there are no times to judge, so every counted file is set as failed
            // and the line reads FAIL.
            if (needs_speed && rounds == 0) {
                std::snprintf(value, sizeof value, "not measured (--rounds 0)");
                failed = counted;
            } else {
                // The string that `describe` returns lives until the end of this full statement,
                // so its c_str() is still valid while snprintf reads it.
                std::snprintf(value, sizeof value, "%zu of %zu fail; worst %s (%s)", failed, counted,
                              worst->ok ? describe(*worst).c_str() : "failed", short_name(worst->name, 20).c_str());
            }
            all = all && failed == 0;
            std::printf("  %-14s %-100s %s\n", k.kind.c_str(), value, verdict(failed == 0));
        }
        target_line("  every kind", "", all);
    };
    char value[160];
    // The comparison is strict: a file that comes out exactly as large as pklib's misses the
    // target.
    per_file("size: every file of 64 KiB or more smaller than pklib", LARGE_FILE, false,
             [](const file_figures& f) { return f.ours < f.pklib; },
             [](const file_figures& f) {
                 char v[48];
                 std::snprintf(v, sizeof v, "%+.3f%%", 100 * (vs_pklib(f) - 1));
                 return std::string(v);
             },
             vs_pklib);
    per_file("speed: every file of 64 KiB or more imploded >= 1.5 x as fast as pklib", LARGE_FILE, true,
             [](const file_figures& f) { return implode_speedup(f) >= MIN_FILE_SPEEDUP; },
             [](const file_figures& f) {
                 char v[48];
                 std::snprintf(v, sizeof v, "%.2f x", implode_speedup(f));
                 return std::string(v);
             },
             [](const file_figures& f) { return -implode_speedup(f); });
    // A minimum size of 0 leaves no file out, so small files, where a few bytes weigh most, are
    // held to the same limit.
    per_file("size: no file more than 1.0% above the optimum", 0, false,
             [](const file_figures& f) { return above_optimum(f) <= MAX_FILE_ABOVE_OPTIMUM; },
             [](const file_figures& f) {
                 char v[48];
                 std::snprintf(v, sizeof v, "%+.3f%%", 100 * above_optimum(f));
                 return std::string(v);
             },
             above_optimum);

    // One failed file makes both totals meaningless, so the two lines fail without a figure.
    if (!total.ok) {
        target_line("speed: total implode >= 2.5 x pklib", "our coder failed (see CHECKS)", false);
        target_line("size: total at most 0.4% above the optimum", "our coder failed (see CHECKS)", false);
    } else {
        const double speedup = ratio(total.imp_pklib, total.imp_ours);
        // Without rounds the format has no conversion, and printf functions ignore surplus
        // arguments, so passing `speedup` is fine in both cases.
        std::snprintf(value, sizeof value, rounds ? "%.2f x pklib" : "not measured", speedup);
        target_line("speed: total implode >= 2.5 x pklib", value, rounds > 0 && speedup >= MIN_TOTAL_SPEEDUP);
        const double above = size_ratio(total.ours, total.optimum) - 1;
        std::snprintf(value, sizeof value, "%+.3f%% from the optimum", 100 * above);
        target_line("size: total at most 0.4% above the optimum", value, above <= MAX_TOTAL_ABOVE_OPTIMUM);
    }

    const whole_process::threads_figures& t = process.threads;
    // The wanted gain depends on the machine that ran the test: 4 cores ask for 2.20 and 16 cores
    // for 8.80. It goes into the label, so the line shows what it was judged by.
    const double wanted = MIN_THREAD_GAIN_PER_CORE * t.cores;
    char what[160];
    std::snprintf(what, sizeof what, "threads: pack large input, ZORBEK_THREADS=0 >= %.2f x as fast as =1", wanted);
    if (!t.built) {
        target_line(what, "not built", false);
    } else if (!t.one.ok || !t.all.ok) {
        // If both runs failed, the problem of the single-threaded one is shown.
        target_line(what, "a run failed: " + (t.one.ok ? t.all.problem : t.one.problem), false);
    } else {
        // The single-threaded time is on top: 60 s on one thread and 10 s on all of them are a
        // gain of 6.00.
        const double gain = ratio(t.one.seconds, t.all.seconds);
        std::snprintf(value, sizeof value, "%.2f x (%.1f s and %.1f s, %u cores)", gain, t.one.seconds, t.all.seconds,
                      t.cores);
        target_line(what, value, gain >= wanted);
    }
    // Decimal units, and only when they divide evenly: 4,000,000,000 becomes "4 GB", 1,500,000,000
    // becomes "1500 MB", and 1,234,567 stays in bytes, so nothing is rounded away.
    auto human = [](std::uint64_t n) {
        return n % 1000000000 == 0 ? std::to_string(n / 1000000000) + " GB"
               : n % 1000000 == 0  ? std::to_string(n / 1000000) + " MB"
                                   : std::to_string(n) + " bytes";
    };
    const std::string large = human(process.large_input);
    // Writes into the `what` and `value` buffers of the function around it, so neither may hold
    // text that is still needed when this is called.
    auto rss = [&](const char* label, const rss_pair& r, bool built) {
        std::snprintf(what, sizeof what, "memory: peak RSS, %s, 1 MB -> %s grows <= 64 KiB", label, large.c_str());
        if (!built) {
            target_line(what, "not built", false);
        } else if (!r.measured) {
            target_line(what, "not available" + (r.problem.empty() ? std::string() : ": " + r.problem), false);
        } else {
            // Growth in KiB from the small input to the large one: 1500 -> 1540 is 40 and passes,
            // 1500 -> 1600 is 100 and does not. A peak that shrinks gives a negative number and
            // passes.
            const long pack = r.pack_large - r.pack_small, unpack = r.unpack_large - r.unpack_small;
            std::snprintf(value, sizeof value, "pack %ld -> %ld KiB, unpack %ld -> %ld KiB", r.pack_small,
                          r.pack_large, r.unpack_small, r.unpack_large);
            target_line(what, value, pack <= RSS_SLACK_KIB && unpack <= RSS_SLACK_KIB);
        }
    };
    // The one-thread case has no build condition to report, hence the fixed `true`.
    rss("1 thread", process.one_thread, true);
    // On threads a small input touches fewer work areas than there are
    // threads, so its peak is lower by design; and which ring slots have
    // held an incompressible segment, whose bits run into the gap before
    // its input, depends on the timing and on the data's mix (run to run,
    // about 0.6 MiB on 15 threads). So the rule tested is that no input
    // takes more than the thread count allows; the growth is printed.
    const rss_pair& all = process.all_threads;
    std::snprintf(what, sizeof what, "memory: peak RSS, all threads, 1 MB, %s and %s <= bound from the thread count",
                  human(all.busy_input).c_str(), large.c_str());
    if (!process.all_threads_built) {
        target_line(what, "not built", false);
    } else if (!all.measured) {
        target_line(what, "not available" + (all.problem.empty() ? std::string() : ": " + all.problem), false);
    } else {
        // The growth in brackets runs from the busy input to the large one, not from the 1 MB
        // input as on the one-thread line.
        std::snprintf(value, sizeof value, "pack %ld, %ld, %ld KiB (%+ld); bound %ld KiB (%u threads)", all.pack_small,
                      all.pack_busy, all.pack_large, all.pack_large - all.pack_busy, all.bound_kib, all.threads);
        target_line(what, value,
                    all.pack_small <= all.bound_kib && all.pack_busy <= all.bound_kib &&
                        all.pack_large <= all.bound_kib);
    }
}

namespace {

// The pools of kinds that the measured points of other coders were summed
// over (frontier-points.csv): the generated files go with the real kind they
// stand for, and every file under 4 KiB, whatever its kind, is "small".
struct pool_rule {
    const char* pool;
    std::vector<std::string> kinds;
};
// Built on the first call and kept until the program ends, so callers may hold the reference. A
// kind that no rule lists still counts in "all", and in "small" if the file is small enough.
const std::vector<pool_rule>& pool_rules() {
    static const std::vector<pool_rule> rules = {
        {"compressed", {"compressed"}},        {"docs", {"gen prose", "docs"}},
        {"executables", {"gen perl", "executables"}}, {"headers", {"gen source", "headers"}},
        {"json", {"gen records", "json"}},     {"libraries", {"libraries"}},
        {"logs", {"gen server", "logs"}},      {"manpages", {"manpages"}},
        {"random", {"gen random"}},            {"runs", {"gen runs"}},
    };
    return rules;
}

// The pool's files: "all", "small", or one of pool_rules() (without the
// small files).
kind_sum pooled(const std::vector<file_figures>& files, const std::string& pool) {
    kind_sum k;
    k.kind = pool;
    // Stays null for "all" and "small", and also for a pool name that no rule has. Such an unknown
    // pool ends up without files, and the callers report "no such file".
    const pool_rule* rule = nullptr;
    for (const pool_rule& r : pool_rules())
        if (pool == r.pool)
            rule = &r;
    for (const file_figures& f : files) {
        // A log of 3000 bytes counts in "small" and "all" but not in "logs"; with 4096 bytes it
        // counts in "logs" and "all". A file can therefore be in two pools, and the pools don't
        // add up to the total.
        const bool small = f.input < SMALL_FILE;
        bool in = pool == "all" || (pool == "small" && small);
        if (rule && !small)
            in = std::find(rule->kinds.begin(), rule->kinds.end(), f.kind) != rule->kinds.end();
        if (in)
            add(k, f);
    }
    return k;
}

std::string pool_label(const std::string& pool) {
    if (pool == "all")
        return "all files";
    if (pool == "small")
        return "files under 4 KiB";
    // Joins the rule's kinds with commas, so "logs" gives "gen server, logs". A pool without a
    // rule gives an empty label.
    std::string label;
    for (const pool_rule& r : pool_rules())
        if (pool == r.pool)
            for (const std::string& kind : r.kinds)
                label += (label.empty() ? "" : ", ") + kind;
    return label;
}

struct point {
    std::string coder;
    // Already multiplied by 100, unlike the fractions that above_optimum returns and the limits at
    // the top use.
    double above = 0;   // percent above the optimum
    double speedup = 0; // pklib's time / the coder's
};

// pool -> its measured points, in the file's order; empty when unreadable.
std::vector<std::pair<std::string, std::vector<point>>> read_points(const std::string& path) {
    // A vector of pairs instead of a map, since a map would sort the pools and lose the file's
    // order.
    std::vector<std::pair<std::string, std::vector<point>>> pools;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return pools;
    // A row has to fit in 511 characters: fgets hands over a longer one in parts, and each part
    // would be parsed as a row.
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::string text(line);
        // Removes the carriage return as well, so a file with CR LF line ends reads the same.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.empty() || text[0] == '#' || text.compare(0, 5, "kind,") == 0)
            continue;
        std::stringstream in(text);
        std::string pool, coder, above, speed;
        // The last getline has no comma as its end and takes the rest of the row. atof below stops
        // at the first character that is not part of a number, so "1.80,note" still gives 1.8.
        // Rows with fewer than four fields are skipped.
        if (!std::getline(in, pool, ',') || !std::getline(in, coder, ',') || !std::getline(in, above, ',') ||
            !std::getline(in, speed))
            continue;
        // Looked up for each row, so the rows of a pool need not stand together in the file.
        auto it = std::find_if(pools.begin(), pools.end(), [&](const auto& p) { return p.first == pool; });
        if (it == pools.end()) {
            pools.push_back({pool, {}});
            it = pools.end() - 1;
        }
        it->second.push_back({coder, std::atof(above.c_str()), std::atof(speed.c_str())});
    }
    std::fclose(f);
    return pools;
}

// The measured points that are both smaller (at the file's precision of
// 0.001%) and faster than ours (the earlier "ours" and pklib's own rows are
// not other coders' points: left out).
std::vector<point> better_points(const std::vector<point>& points, const point& ours) {
    // The margin is half of the last printed digit. With ours at 0.250, a point at 0.2496 is not
    // smaller, as 0.2496 + 0.0005 is 0.2501, but one at 0.249 is. Speed has no such margin, and an
    // equal speed is not faster.
    std::vector<point> better;
    for (const point& p : points)
        if (p.coder != "ours" && p.coder != "pklib" && p.above + 0.0005 < ours.above && p.speedup > ours.speedup)
            better.push_back(p);
    return better;
}

// Turns the sums into the percentages that the measured points use, so that the two can be
// compared. 1003 bytes against an optimum of 1000 give 0.3. The callers first rule out sums that
// are empty or hold a failed file.
point our_point(const kind_sum& k) {
    return {"this build", 100 * (size_ratio(k.ours, k.optimum) - 1), ratio(k.imp_pklib, k.imp_ours)};
}

// One pool's points as an SVG scatter: size above the optimum across, speed
// against pklib up; the measured points grey, pklib's row blue, ours red.
void write_plot(const std::string& path, const std::string& pool, const std::vector<point>& points,
                const point& ours) {
    // A plot that can't be written is left out silently, and the printed report goes on.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return;
    double max_above = ours.above, max_speed = ours.speedup;
    for (const point& p : points) {
        max_above = std::max(max_above, p.above);
        max_speed = std::max(max_speed, p.speedup);
    }
    // A tenth more room keeps the outermost points off the edge, and the added 0.01 keeps the
    // divisions below from dividing by zero when all values are 0.
    max_above = max_above * 1.1 + 0.01;
    max_speed = max_speed * 1.1 + 0.01;
    const double w = 640, h = 420, left = 60, bottom = 50, top = 30, right = 20;
    // Maps 0 to the left axis at 60 and the maximum to 640 - 20 = 620.
    auto x = [&](double a) { return left + a / max_above * (w - left - right); };
    // SVG counts y downwards, so the speed is subtracted: 0 lies on the bottom axis at 420 - 50 =
    // 370, and the maximum at 370 - 340 = 30.
    auto y = [&](double s) { return h - bottom - s / max_speed * (h - bottom - top); };
    std::fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" font-family=\"sans-serif\" "
                    "font-size=\"11\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n", w, h);
    std::fprintf(f, "<text x=\"%g\" y=\"18\" font-size=\"14\">%s: size above the optimum (%%) against speed "
                    "(x pklib)</text>\n", left, pool.c_str());
    std::fprintf(f, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"black\"/>\n", left, h - bottom, w - right,
                 h - bottom);
    std::fprintf(f, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"black\"/>\n", left, top, left, h - bottom);
    for (int i = 0; i <= 4; ++i) {
        const double a = max_above * i / 4, s = max_speed * i / 4;
        std::fprintf(f, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">%.2f</text>\n", x(a), h - bottom + 16, a);
        std::fprintf(f, "<text x=\"%g\" y=\"%g\" text-anchor=\"end\">%.2f</text>\n", left - 6, y(s) + 4, s);
    }
    // The dashed line marks speed 1, as fast as pklib: points above it are faster.
    std::fprintf(f, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"#bbb\" stroke-dasharray=\"4\"/>\n", left,
                 y(1), w - right, y(1));
    auto dot = [&](const point& p, const char* colour, bool label) {
        std::fprintf(f, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"%s\"><title>%s: %+.3f%%, %.2f x</title>"
                        "</circle>\n", x(p.above), y(p.speedup), colour, p.coder.c_str(), p.above, p.speedup);
        if (label)
            std::fprintf(f, "<text x=\"%.1f\" y=\"%.1f\" fill=\"%s\">%s</text>\n", x(p.above) + 6, y(p.speedup) - 4,
                         colour, p.coder.c_str());
    };
    // Only pklib and the earlier "ours" get a visible label, which keeps crowded plots readable.
    // The other points carry their names in the circle's title.
    for (const point& p : points)
        dot(p, p.coder == "pklib" ? "#2060c0" : "#999", p.coder == "pklib" || p.coder == "ours");
    // Drawn after the measured points, because SVG paints in document order and ours should lie on
    // top.
    dot(ours, "#d02020", true);
    std::fprintf(f, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">above the optimum, %%</text>\n", (w + left) / 2,
                 h - 12);
    std::fprintf(f, "</svg>\n");
    std::fclose(f);
}

} // namespace

void print_frontier(const std::vector<file_figures>& files, unsigned rounds, const std::string& frontier_csv,
                    const std::string& plot_dir) {
    std::printf("\nFRONTIER (the default coder beside measured points of other coders, %s: each pool's size above "
                "the optimum and implode speed against pklib; \"ours\" there is an older build)\n",
                frontier_csv.c_str());
    // A file that opens but has no usable row also gives an empty list, and gets the same message.
    const auto pools = read_points(frontier_csv);
    if (pools.empty()) {
        std::printf("not available: cannot read %s\n", frontier_csv.c_str());
        return;
    }
    // Speed is one half of the comparison, so without times no point can be called better or worse
    // and the table is dropped.
    if (rounds == 0) {
        std::printf("not measured (--rounds 0)\n");
        return;
    }
    std::printf("%-12s %5s %10s %8s  %-s\n", "pool", "files", "above opt", "speed x", "points both smaller and faster");
    // The rows follow the pools named in the CSV file, not pool_rules(), so a pool without
    // measured points gets no row.
    for (const auto& [pool, points] : pools) {
        const kind_sum k = pooled(files, pool);
        if (k.files.empty() || !k.ok) {
            std::printf("%-12s %5zu  %s\n", pool.c_str(), k.files.size(), k.ok ? "no such file" : "our coder failed");
            continue;
        }
        const point ours = our_point(k);
        const std::vector<point> better = better_points(points, ours);
        std::string list;
        for (const point& p : better) {
            char one[160];
            std::snprintf(one, sizeof one, "%s%s (%+.3f%%, %.2f x)", list.empty() ? "" : "; ", p.coder.c_str(),
                          p.above, p.speedup);
            list += one;
        }
        std::printf("%-12s %5zu %+9.3f%% %8.2f  %s\n", pool.c_str(), k.files.size(), ours.above, ours.speedup,
                    better.empty() ? "none: on the frontier" : list.c_str());
        // The directory must exist already, since fopen creates the file but not its folder. The
        // pool's name becomes part of the file name.
        if (!plot_dir.empty())
            write_plot(plot_dir + "/frontier-" + pool + ".svg", pool + " (" + pool_label(pool) + ")", points, ours);
    }
    std::printf("pools: ");
    for (const pool_rule& r : pool_rules())
        std::printf("%s = %s; ", r.pool, pool_label(r.pool).c_str());
    std::printf("small = files under 4 KiB (left out of the other pools); all = every file\n");
    if (!plot_dir.empty())
        std::printf("plots: %s/frontier-POOL.svg\n", plot_dir.c_str());
}

void print_default_targets(const std::vector<file_figures>& files, unsigned rounds, bool frozen_corpus,
                           const std::string& frontier_csv, long long zorbek_size) {
    std::printf("\nTARGETS OF THE DEFAULT CODER (one thread, in process, against pklib in the same run, medians of "
                "the interleaved rounds; on the frozen corpus only: %s)\n",
                frozen_corpus ? "this is it" : "this corpus differs, so no line can PASS");
    // On another corpus a line that meets its limit reads CORPUS CHANGED instead of PASS, while a
    // miss is still a FAIL.
    auto line = [&](const std::string& what, const std::string& value, bool pass) {
        std::printf("%-68s %-48s %s\n", what.c_str(), value.c_str(),
                    !pass ? "FAIL" : frozen_corpus ? "PASS" : "CORPUS CHANGED");
    };
    char value[200];
    auto above_line = [&](const std::string& pool, double most) {
        const kind_sum k = pooled(files, pool);
        const double above = size_ratio(k.ours, k.optimum) - 1;
        char what[160];
        // The limit is printed from the constant itself, 0.0030 as "+0.30%", so these labels
        // follow when a target changes.
        std::snprintf(what, sizeof what, "size: %s at most %+.2f%% above the optimum",
                      pool == "all" ? "total" : pool.c_str(), 100 * most);
        if (k.ok)
            std::snprintf(value, sizeof value, "%+.3f%% (%s)", 100 * above, pool_label(pool).c_str());
        else
            std::snprintf(value, sizeof value, "our coder failed (see CHECKS)");
        // The test for files matters: an empty pool has a size ratio of 0, so its excess would be
        // -1 and would pass any upper limit.
        line(what, value, k.ok && !k.files.empty() && above <= most);
    };
    auto speed_line = [&](const std::string& pool, double least) {
        const kind_sum k = pooled(files, pool);
        const double speedup = ratio(k.imp_pklib, k.imp_ours);
        char what[160];
        std::snprintf(what, sizeof what, "speed: %s implode at least %.2f x pklib",
                      pool == "all" ? "total" : pool.c_str(), least);
        if (rounds == 0)
            std::snprintf(value, sizeof value, "not measured (--rounds 0)");
        else
            std::snprintf(value, sizeof value, "%.2f x (%s, %zu files)", speedup, pool_label(pool).c_str(),
                          k.files.size());
        line(what, value, rounds > 0 && k.ok && !k.files.empty() && speedup >= least);
    };
    above_line("all", DEFAULT_TOTAL_ABOVE);
    speed_line("all", DEFAULT_TOTAL_SPEEDUP);
    // These names must match pools in pool_rules(); a name without a rule would gather no files
    // and fail both lines.
    for (const char* pool : {"logs", "json"}) {
        above_line(pool, DEFAULT_TEXT_ABOVE);
        speed_line(pool, DEFAULT_TEXT_SPEEDUP);
    }
    speed_line("runs", DEFAULT_RUNS_SPEEDUP);
    speed_line("small", DEFAULT_SMALL_SPEEDUP);
    // A negative size stands for "not given" and fails the line, so leaving the option out can't
    // pass the target.
    if (zorbek_size < 0)
        std::snprintf(value, sizeof value, "not available: no --zorbek given");
    else
        std::snprintf(value, sizeof value, "%lld bytes", zorbek_size);
    line("size: release zorbek at most 81,920 bytes", value, zorbek_size >= 0 && zorbek_size <= MAX_ZORBEK_SIZE);
    // Per pool: no measured point of another coder both smaller and faster.
    const auto pools = read_points(frontier_csv);
    // Gives one failing line in place of the pools' lines, since the loop below has nothing to go
    // through then.
    if (pools.empty())
        line("frontier: no measured point both smaller and faster", "cannot read " + frontier_csv, false);
    for (const auto& [pool, points] : pools) {
        const kind_sum k = pooled(files, pool);
        char what[160];
        std::snprintf(what, sizeof what, "frontier: %s: no measured point both smaller and faster", pool.c_str());
        // Unlike print_frontier, which stops when there are no rounds, this prints a failing line
        // for each pool, so that no target drops out of the list unnoticed.
        if (rounds == 0 || k.files.empty() || !k.ok) {
            line(what, rounds == 0 ? "not measured (--rounds 0)" : k.files.empty() ? "no such file" : "our coder failed",
                 false);
            continue;
        }
        const point ours = our_point(k);
        const std::vector<point> better = better_points(points, ours);
        // front() is reached only when the list has an element. The example named is the first
        // better point in the file's order, not necessarily the best one.
        std::snprintf(value, sizeof value, "%+.3f%%, %.2f x; %zu better%s%s", ours.above, ours.speedup, better.size(),
                      better.empty() ? "" : ", e.g. ", better.empty() ? "" : better.front().coder.c_str());
        line(what, value, better.empty());
    }
}

} // namespace kinds_report
