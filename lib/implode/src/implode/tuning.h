// The compressor's knobs, each a trade of stream size against speed.
//
// Two sets of figures. NICE, TAKE, DEPTH, INSERT_DEPTH, CHAIN and FILL
// were measured on the benchmark's (bench/run) 239 files, its generated and
// its real corpus together, 43,563,879 bytes: 16,519,925 bytes of our
// streams with the values below, +0.325% above the optimum (NICE, TAKE,
// DEPTH and FILL against 16,493,657, with TAKE 32, DEPTH 32 and CHAIN 16;
// INSERT_DEPTH and CHAIN against 16,493,169, with TAKE 32 and DEPTH 32);
// their instruction counts (callgrind) are of single real files: a package
// log, JSON, sqlite3.h and an executable, where the speed targets are
// tightest. The other knobs' figures are older, from the generated corpus
// alone (21,669,872 bytes), with instructions over its prose.txt, perl.elf
// and records.json. The instructions are what a knob changes in the time
// but for the cache and the waits: a walk's next node waits on the load of
// this one, so a cut of the instructions of the walks shows less in the
// time. `--rounds 0` gives the sizes in seconds, and a knob that moves
// memory (ROOT_BITS, CHUNK, FILL) wants the timed rounds too. Any change
// here changes the streams, so the golden test's table changes with it.
//
// The words: a walk is one entry of a position in the match finder's tree
// (match_finder.h); a copy is "taken at once" when the parse ends its block
// there (parser.h); a "passed" position is one that the path to the next
// byte costs no more than; the positions a taken copy "covers" are those
// inside it. The parse "relaxes" a step when it keeps the cheaper of the
// step and the best path found so far to where the step lands; the "dense"
// lengths are those it tries every one of; a "class end" is the longest
// length of a run of lengths that cost the same bits (parser.h says more).
#ifndef IMPLODE_IMPLODE_TUNING_H
#define IMPLODE_IMPLODE_TUNING_H

#include <cstdint>

namespace implode::detail {

// Agreement that ends a walk: the finder lists no longer copy, and a copy
// of NICE bytes is extended in full (its longest source looked for along
// the replaced positions, parser.h). On the benchmark's 239 files (43.6 MB,
// with TAKE = 32), 16: +1,501 bytes (+0.009%) and +1.3% instructions on a
// package log (more copies reach NICE and are extended).
inline constexpr unsigned NICE = 20;

// Length from which a copy is taken at once: the block ends there, and the
// positions the copy covers get the cheap walk. Below it a copy of NICE
// bytes or more is one more step of the parse, with its full length, and
// the positions inside it are parsed (mostly as passed ones). Real logs,
// JSON and headers have many copies of 20 to 40 bytes, and a copy taken at
// once runs past the end of its lower length class where the next copy
// could have started for free (25 + 53 bytes where 23 + 55 cost 2 bits
// less). The knob is the main trade of this file. On the benchmark's 239
// files, with the other values below, and instructions on a package log,
// JSON, obj_mac.h and an executable: 32: 16,493,657 bytes (+0.166% above
// the optimum, 6 files over +1.0%), 382.6M / 290.0M / 113.8M / 280.9M;
// 28: +0.195%, 10 files, -5% / -1% / -9% / -1%; 24: +0.249%, 16 files,
// -10% / -2% / -15% / -2%; 21 (every copy that reaches NICE is taken at
// once): +0.296%, 21 files, -12% / -6% / -20% / -5%, which is about the
// instructions of taking at NICE before the other values here were set
// (-3% on the log, +3% on the executable) for 0.09% less size. Timed
// side by side rather than counted, 32 (with DEPTH 32) costs JSON, logs
// and headers 9-10% of their time against taking at NICE with walks 16
// deep, 24 (DEPTH 16) costs JSON 8% and an executable 4%; 21 with DEPTH 16
// keeps every kind within 1-3% of that time, for
// 16,519,925 bytes on the 239 files (+0.325% above the optimum, 22 files
// over +1.0%). Since logs, JSON and most headers take the frontier parse
// (frontier.h), 24 costs the segments left to this parse less: on the
// frozen corpus of 238 files 16,532,994 -> 16,528,885 bytes (+0.300% ->
// +0.275% above the optimum; code -0.17%, headers -0.06%, libraries
// -0.02%), the total implode speed 1.79 -> 1.73 x pklib.
inline constexpr unsigned TAKE = 24;
static_assert(TAKE > NICE);

// Tree nodes a walk visits at most. Data of many near-alike lines (a header
// of #defines, a symbol table) makes deep trees, where the walks that reach
// the limit are those that would find the nearer long copies. On the
// benchmark's 239 files, 32 against 16 (past the first 8 KiB of a stream;
// 20 before): -3,835 bytes (-0.023%), +0.1% instructions on a package log
// and JSON, +1.8% on an executable; 24: -2,540 bytes. A passed position
// (parser.h) walks as deep: its walk serves the later ones. Against 10
// there: -4,934 bytes (-0.030%), -0.6% instructions on the log and on
// sqlite3.h (more walks end at a copy of NICE bytes), +3.4% on the
// executable; 16: -3,784 bytes. Timed, with TAKE 21, 32 costs an
// executable 3% of its time for 0.05% of its size.
inline constexpr unsigned DEPTH = 16;

// Walk depth of a covered position, entered for the later walks only.
// Long runs of near-alike lines (a header of #defines, a JSON schema, a
// template library) want it deep: later copies start inside earlier ones.
// On the benchmark's 239 files, 8: 16,493,169 -> 16,490,454 bytes (+0.163%
// -> +0.146% above the optimum; files over +1.0%: 5 -> 2, algorithm_impl.h,
// obj_mac.h and schema.json come under), for +6.3% instructions on JSON,
// where 85% of the positions are covered, and +7% in the time there (each
// node more is a wait on a load), +2.4% instructions on obj_mac.h, under
// +1% and no change in the time on logs; 10: -0.013% more on the subset,
// +9.3% on JSON; 4: about +6,400 bytes against 6.
inline constexpr unsigned INSERT_DEPTH = 6;

// Replaced positions a copy of NICE bytes tries for a longer source (each
// looked at only when the byte past the best length agrees). Runs in
// tables and JSON want the farther ones. On the benchmark's 239 files,
// against 16: -488 bytes (+0.166% -> +0.163% above the optimum; the last
// file of 64 KiB or more that was larger than pklib's stream, a shared
// library of Unicode tables, is 61 bytes smaller), +1.7% instructions on
// JSON, +1.2% on an executable, +0.3% on a package log; 256: -61 bytes
// more on that library, +4.6% on the executable; 8 (before the byte test):
// +1,112 bytes.
inline constexpr unsigned CHAIN = 64;

// Copy lengths from 3 that are all relaxed; past them only the class ends
// and each copy's full length. 5: +1,469 bytes (+0.019%), -2.09%
// instructions; 7: -292 (-0.004%), +1.36%.
inline constexpr unsigned DENSE = 6;

// Positions parsed per block: the path is exact within a block, and a block
// ends early at a copy taken at once. Also sizes the path table and the
// input buffer (work area). 1024: +1,611 bytes (+0.020%), +0.02%
// instructions; 4096: -708 (-0.009%), +0.37%.
inline constexpr unsigned CHUNK = 2048;

// Path table entries set at a time as the parse reaches them (a block often
// ends early, at a long copy). Speed only: against 128, -2% instructions
// on a package log and JSON; the streams stay the same.
inline constexpr unsigned FILL = 64;

// Bits of the hash of three bytes that picks a tree: 2^ROOT_BITS roots of 4
// bytes. More: shorter trees, a larger table to miss in. 12: +97 bytes
// (+0.001%), +1.87% instructions; 14: -21 (-0.000%), -1.02% instructions,
// but 32 KiB more of the work area and of cache to miss in, which the count
// of instructions does not see.
inline constexpr unsigned ROOT_BITS = 13;

// Runs of one byte value a search remembers (match_finder.h, mf_runs), the
// last ones met of any byte; a search looks at those of its own byte. Tables
// of a shared library (machine words, sparse arrays) hold a run of zeros every
// few dozen bytes, and the earlier run that goes on as this one does is often
// more than 16 runs of zeros back (the last 16 of the byte: libraries only -86
// bytes). On the frozen corpus, against the 8 last runs of each
// byte value kept before: 64: -1,534 bytes (libraries -804, +0.272% ->
// +0.222% above the optimum; headers -371, executables -349), callgrind
// +3.4% instructions on the libraries and +0.7% in all, about 1% more time on
// the libraries; on 143 system files outside the corpus, libraries -0.035%,
// executables -0.026%. 32: libraries -693; 128: -859, +5.9% instructions;
// 256: -864, +7.5%. The table takes under 1 KiB, where 8 a byte took 16 KiB.
inline constexpr unsigned RUNS = 64;
static_assert((RUNS & (RUNS - 1)) == 0 && RUNS <= 256);

// ---- The frontier parse (frontier.h) ---------------------------------------
//
// Measured on the benchmark's 238 files (43.6 MB, with the choice of parse
// below), sizes against the tree's parse for every segment, and on nine
// files of its logs, JSON, headers and docs (a package and an access log,
// two ISO code lists, obj_mac.h, the generated records and server log, two
// changelogs).

// Chain entries a search looks at. 32: 0.05-0.2% smaller on the nine files,
// 64: about as much again; the time grows with each.
inline constexpr unsigned CHAIN_DEPTH = 16;

// A position searches when it lies fewer than FRONT bytes before the end of
// the farthest-reaching copy (or past it), and the one after that copy's
// start. 16: 0.1-0.4% smaller on the nine files, 2 and 4: 0.1-0.7% larger;
// 16 with the passed positions searched too: the whole corpus +0.197% above
// the optimum instead of +0.38%, at 0.6 of the speed. With the position after
// the start and without the copies of 2 inside, on the frozen corpus: 8: JSON
// +0.519% and logs +0.403% above the optimum, 1.18 and 1.05 x pklib; 7:
// +0.551% and +0.436%, 1.20 and 1.08 x; 6: +0.603% and +0.461%.
inline constexpr unsigned FRONT = 8;

// Bytes a copy is extended backwards. 32: up to 0.15% larger on the nine
// files, and a copy that starts 35 bytes before the search finds it is
// missed (Compress.LongCopyGivesWayToOneFromTheNextByte); about 0.2% of the
// instructions.
inline constexpr unsigned BACK = 64;

// A copy this long ends a search, and the block, and is taken at once.
inline constexpr unsigned LONG = 256;

// The last lengths of each copy relaxed besides its class ends. Each of them
// makes more positions passed, so fewer search: 4 and 2 were 5-8% more
// instructions on the files under 4 KiB, and within 0.3% of the size.
inline constexpr unsigned TAIL = 8;

// The choice: the tree's parse codes a segment's first PROBE bytes, and the
// frontier parse takes the rest when they came out in fewer than
// FRONTIER_BELOW hundredths of their size, but not fewer than FRONTIER_FROM
// (runs). Per file over the benchmark's corpus the frontier parse was the
// smaller one below about 0.27 (logs, JSON, most headers and HTML), the
// larger above (prose, manual pages, code, executables), and larger on runs
// (runs.bin, at 0.011: +0.7% against +0.14%).
inline constexpr unsigned PROBE = 8192;
inline constexpr unsigned FRONTIER_BELOW = 27, FRONTIER_FROM = 3;

} // namespace implode::detail

#endif
