// The smallest coder (ZORBEK_LEVEL=3): its sizes against the standard coder
// and the optimum, its speed on one thread and on every core, the peak RSS of
// packing with it, and its targets.
#ifndef ZORBEK_BENCH_SMALLEST_REPORT_H
#define ZORBEK_BENCH_SMALLEST_REPORT_H

#include "report_file.h"

#include <cstdint>
#include <vector>

namespace smallest_report {

using input_file = reports::file;
using reports::measure_fn;

// Measures and prints; `rounds` 0 leaves the speeds out; `cores` is the
// thread count of the all-threads figure; `measure` runs zorbek (large_input:
// the large input of the memory figures). Returns false when a stream of the
// coder did not round-trip, was not the same on every thread count, or a file
// of one segment or less missed the optimum, which is then printed.
bool run(const std::vector<input_file>& files, unsigned rounds, unsigned cores, std::uint64_t large_input,
         const measure_fn& measure);

} // namespace smallest_report

#endif
