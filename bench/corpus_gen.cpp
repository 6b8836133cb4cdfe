// corpus-gen OUTDIR: writes the benchmark corpus into OUTDIR and a MANIFEST
// that lists its files (path relative to OUTDIR, a tab, what the file is).
// Deterministic: the same bytes on every run and with every compiler; the
// executable is a copy of a fixed system binary that Debian 12 ships.
#include "corpus.h"
#include "files.h"
#include "hash.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// perl-base is Essential in Debian, so /usr/bin/perl is on every Debian 12 system.
constexpr const char* executable_path = "/usr/bin/perl";
constexpr const char* executable_package = "perl-base";

// Reports a failed write on stderr with the errno text and returns false, so main can stop at once
// with exit code 1.
bool write_file(const std::string& path, const corpus::bytes& data) {
    if (test::try_write_file(path, data))
        return true;
    std::fprintf(stderr, "corpus-gen: writing %s failed: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// One file of the corpus, held in memory until the writing loop. The name is relative to OUTDIR
// and may contain a folder. Name and description go unescaped into a MANIFEST line, so neither may
// contain a tab or a newline.
struct entry {
    std::string name;
    std::string what;
    corpus::bytes data;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corpus-gen OUTDIR\n");
        return 2;
    }
    // The results of both mkdir calls are ignored: folders left by an earlier run are fine, and
    // one that could not be made shows when the first file in it fails to write.
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/small").c_str(), 0755);

    corpus::bytes exe;
    // The lower bound also protects the slices cut for the small files: exe.size() - size must
    // stay above zero, and the largest size is 3773.
    if (!test::append_file(executable_path, exe) || exe.size() < 65536) {
        std::fprintf(stderr, "corpus-gen: cannot read %s (package %s)\n", executable_path, executable_package);
        return 1;
    }
    char exe_what[160];
    std::snprintf(exe_what, sizeof exe_what, "executable: a copy of %s (Debian %s), fnv64 %016" PRIx64,
                  executable_path, executable_package, test::fnv1a(exe.data(), exe.size()));

    constexpr std::size_t MiB = 1u << 20;
    std::vector<entry> files;
    files.push_back({"prose.txt", "English-like prose", corpus::prose(4 * MiB, 1)});
    files.push_back({"source.cpp", "C/C++-like source code", corpus::source(4 * MiB, 2)});
    files.push_back({"server.log", "server log lines", corpus::logs(3 * MiB, 3)});
    files.push_back({"records.json", "JSON records", corpus::json(3 * MiB, 4)});
    // Copied, not moved: the small exe files below are still cut from exe.
    files.push_back({"perl.elf", exe_what, exe});
    files.push_back({"random.bin", "random bytes", corpus::random_bytes(1 * MiB, 5)});
    files.push_back({"runs.bin", "long runs and short repeated patterns", corpus::runs(2 * MiB, 6)});

    // Small files of 200 bytes to about 3.8 KB, each size 10% above the one before.
    static const char* const kinds[] = {"prose", "source", "log", "json", "exe", "runs", "random"};
    std::size_t size = 200;
    // Integer division drops the fraction, so the sizes run 200, 220, 242, 266, 292 and end at
    // 3773 for i = 31.
    for (unsigned i = 0; i < 32; ++i, size = size * 110 / 100) {
        // The kinds take turns, so each is spread over small and larger sizes. The case numbers
        // below must match the order of kinds[], which supplies the names.
        const unsigned kind = i % 7;
        const std::uint64_t seed = 100 + i;
        corpus::bytes data;
        switch (kind) {
        case 0: data = corpus::prose(size, seed); break;
        case 1: data = corpus::source(size, seed); break;
        case 2: data = corpus::logs(size, seed); break;
        case 3: data = corpus::json(size, seed); break;
        case 4: {
            // Spreads the slices over the executable and keeps them inside it. With an exe of
            // 100000 bytes, i = 4 and size 292 give 493828 % 99708 = 94996, so the slice ends at
            // 95288.
            const std::size_t offset = (std::size_t{i} * 123457u) % (exe.size() - size);
            data.assign(exe.begin() + static_cast<std::ptrdiff_t>(offset),
                        exe.begin() + static_cast<std::ptrdiff_t>(offset + size));
            break;
        }
        case 5: data = corpus::runs(size, seed); break;
        default: data = corpus::random_bytes(size, seed); break;
        }
        char name[64];
        std::snprintf(name, sizeof name, "small/%02u-%s", i, kinds[kind]);
        files.push_back({name, std::string("small file: ") + kinds[kind], std::move(data)});
    }

    std::string manifest;
    std::uint64_t total = 0, print = test::FNV1A_START;
    for (const entry& e : files) {
        if (!write_file(dir + "/" + e.name, e.data))
            return 1;
        manifest += e.name + "\t" + e.what + "\n";
        total += e.data.size();
        // Each result is the start value for the next file, so the fingerprint depends on the
        // order of the files as well as their bytes, but not on their names.
        print = test::fnv1a(e.data.data(), e.data.size(), print);
    }
    // Written last, so a run that fails on a file writes no new MANIFEST.
    if (!write_file(dir + "/MANIFEST", corpus::bytes(manifest.begin(), manifest.end())))
        return 1;
    std::printf("corpus: %zu files, %" PRIu64 " bytes, fnv64 %016" PRIx64 ", in %s\n", files.size(), total,
                print, dir.c_str());
    std::size_t small_count = 0, small_bytes = 0, small_min = SIZE_MAX, small_max = 0;
    for (const entry& e : files) {
        if (e.name.compare(0, 6, "small/") == 0) {
            ++small_count;
            small_bytes += e.data.size();
            small_min = std::min(small_min, e.data.size());
            small_max = std::max(small_max, e.data.size());
        } else {
            std::printf("  %-14s %9zu  %s\n", e.name.c_str(), e.data.size(), e.what.c_str());
        }
    }
    std::printf("  %-14s %9zu  %zu small files of %zu to %zu bytes: prose, source, log, json, exe, runs, random\n",
                "small/*", small_bytes, small_count, small_min, small_max);
    return 0;
}
