// The compact pair against pklib: its sizes, its speeds from rounds of its
// own (pklib's calls interleaved with the compact pair's, as the main timing
// loop does for the default pair), the peak RSS of packing with it
// (ZORBEK_LEVEL=1) and its targets.
#ifndef ZORBEK_BENCH_COMPACT_REPORT_H
#define ZORBEK_BENCH_COMPACT_REPORT_H

#include "report_file.h"

#include <cstdint>
#include <vector>

namespace compact_report {

using input_file = reports::file;

// Measures and prints; `rounds` 0 leaves the speeds out; `measure` runs
// zorbek at level 1 (large_input: the large input of the memory figures).
// Returns false when a stream of the compact coder did not round-trip
// (through the compact and the default decoder and pklib's explode), which is
// then printed.
bool run(const std::vector<input_file>& files, unsigned rounds, std::uint64_t large_input,
         const reports::measure_fn& measure);

} // namespace compact_report

#endif
