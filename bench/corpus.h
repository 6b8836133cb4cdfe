// The benchmark corpus: deterministic generators for the kinds of data a
// package holds, and the MANIFEST that lists a corpus folder's files. The
// same seed gives the same bytes with every compiler and library: only
// integer arithmetic and our own generator are used (no <random>
// distributions, no floating point).
#ifndef ZORBEK_BENCH_CORPUS_H
#define ZORBEK_BENCH_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corpus {

using bytes = std::vector<std::uint8_t>;

// splitmix64: small, fast, the same everywhere.
class rng {
public:
    explicit rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    unsigned below(unsigned n);               // 0 .. n-1 (n > 0)
    unsigned range(unsigned lo, unsigned hi); // lo .. hi
    bool percent(unsigned p);                 // true p times in 100
    std::uint8_t byte();

private:
    std::uint64_t state_;
};

// Picks 0 .. n-1 with Zipf-like integer weights: weight(rank) = 2^20 / (rank + 8).
class zipf {
public:
    explicit zipf(std::size_t n);
    std::size_t pick(rng& r) const;

private:
    std::vector<std::uint64_t> cumulative_;
};

// The generated kinds: `size` bytes made from `seed`.

// English-like prose: Zipf-distributed words, a memory of recent phrases
// that recur, proper names, numbers, punctuation, lines wrapped at 72
// columns, paragraphs and the odd chapter heading.
bytes prose(std::size_t size, std::uint64_t seed);

// C/C++-like source: comments, includes, namespaces, structs, functions with
// nested blocks and expressions, indentation by four spaces.
bytes source(std::size_t size, std::uint64_t seed);

// Server log lines: increasing timestamps, levels, components, request lines
// with paths, status codes, durations, addresses and request ids.
bytes logs(std::size_t size, std::uint64_t seed);

// A pretty-printed JSON array of records, as an API or an export writes it.
bytes json(std::size_t size, std::uint64_t seed);

bytes random_bytes(std::size_t size, std::uint64_t seed);

// Long runs: runs of one byte from a few bytes to tens of KiB, short
// repeating patterns, a little noise in between (bitmaps, sparse files,
// padded tables).
bytes runs(std::size_t size, std::uint64_t seed);

// One line of a corpus's MANIFEST: a file's path in the corpus folder, a
// tab, what kind of file it is (the real corpus names it; the generated one
// leaves it to the name), and any further tab-separated fields.
struct manifest_entry {
    std::string name;
    std::string kind; // empty when the line has no second field
};

std::vector<manifest_entry> parse_manifest(const std::string& text);

// Calls each(line) for every line of text, without its newline; a last
// line without one counts too.
void for_each_line(const std::string& text, const std::function<void(const std::string&)>& each);

} // namespace corpus

#endif
