// dos-line DOSBOX RUNNER.EXE ZORBEK.EXE FILE
//
// The benchmark's DOS line: the size of ZORBEK.EXE, and its pack and unpack
// time in DOSBox for the first MiB of FILE, through the test support's
// DOSBox backend. Each run is a DOSBox session of its own, timed here, less
// a session that runs nothing (DOSBox's own start and end); beside that, the
// time that the emulated machine's BIOS clock gave the run (RUNNER.EXE reads
// it), which depends little on the host: DOSBox runs a 386 at a fixed
// 1,000,000 cycles a millisecond, and its clock falls behind the wall's when
// the host can't keep up. Medians of three rounds.
#include "cli_harness.h"
#include "files.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned ROUNDS = 3;
constexpr std::size_t INPUT_SIZE = 1 << 20;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One session of the one run, which must end with status 0.
bool session(const test::backend& dos, const std::vector<test::run_case>& runs, test::batch_result& batch) {
    test::batch_options options;
    options.run.time_limit = std::chrono::minutes(10);
    batch = test::run_batch(dos, runs, options);
    if (!batch.finished) {
        std::fprintf(stderr, "dos: DOSBox did not finish the runs\n%s", batch.log.c_str());
        return false;
    }
    for (const test::run_result& r : batch.runs)
        if (!r.started || r.termination != 0 || r.status != 0) {
            std::fprintf(stderr, "dos: a run failed (%d %d): %s%s\n", r.termination, r.status, r.out.c_str(),
                         r.err.c_str());
            return false;
        }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: dos-line DOSBOX RUNNER.EXE ZORBEK.EXE FILE\n");
        return 2;
    }
    const std::string exe = argv[3];
    std::vector<std::uint8_t> data;
    if (!test::append_file(argv[4], data)) {
        std::fprintf(stderr, "dos: cannot read %s\n", argv[4]);
        return 1;
    }
    data.resize(std::min(data.size(), INPUT_SIZE));
    const std::string in(data.begin(), data.end());
    const test::backend dos = test::dosbox({argv[1], argv[2], {}, {}, {}}, exe);

    std::vector<double> empty, pack, unpack, pack_clock, unpack_clock;
    for (unsigned round = 0; round < ROUNDS; ++round) {
        test::batch_result batch;
        if (!session(dos, {}, batch))
            return 1;
        empty.push_back(batch.seconds);
        if (!session(dos, {{{"INFILE=IN OUTFILE=PKG.EXE"}, {{"IN", in}}, {}, 0}}, batch))
            return 1;
        pack.push_back(batch.seconds);
        pack_clock.push_back(batch.runs[0].seconds);
        const std::string package = batch.runs[0].files["PKG.EXE"];
        if (!session(dos, {{{"INFILE=IN OUTFILE=OUT"}, {{"IN", in}, {"PKG.EXE", package}}, "PKG.EXE", 0}}, batch))
            return 1;
        unpack.push_back(batch.seconds);
        unpack_clock.push_back(batch.runs[0].seconds);
        if (batch.runs[0].files["OUT"] != in) {
            std::fprintf(stderr, "dos: round trip FAILED\n");
            return 1;
        }
    }
    const double base = median(empty);
    const std::string name = test::fs::path(argv[4]).filename().string();
    std::printf("dos: ZORBEK.EXE %ju bytes; %s, first %zu bytes: pack %.2f s, unpack %.2f s in DOSBox, its own start "
                "taken off (by the emulated clock of its 386 at 1,000,000 cycles/ms: %.2f s, %.2f s); median of %u "
                "runs\n",
                static_cast<std::uintmax_t>(test::fs::file_size(exe)), name.c_str(), in.size(), median(pack) - base,
                median(unpack) - base, median(pack_clock), median(unpack_clock), ROUNDS);
    return 0;
}
