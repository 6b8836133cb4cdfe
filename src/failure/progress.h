// The status line: while a long run works and a person watches (standard
// error is a terminal), one line on standard error says how far it has come,
// such as "zorbek: 42% of 1.02 GB, 18 s left". It is redrawn in place and
// taken away before any other line is printed, so once the run has ended the
// screen holds exactly the lines it would hold without it. Pipes and files
// never see it.
//
// It lives beside the failure reporting because every line of a run, the
// failure lines included, must take it away first. Drawing happens on the
// thread that prints the lines, when the compression stage reads: no timer,
// no signal.
#ifndef ZORBEK_FAILURE_PROGRESS_H
#define ZORBEK_FAILURE_PROGRESS_H

#include <cstddef>
#include <cstdint>

namespace progress {

#ifdef ZORBEK_NO_PROGRESS
// A build without a status line (DOS) keeps the calls, which do nothing.
inline void setup(bool) {}
inline void begin(std::uint64_t, bool) {}
inline void update(std::uint64_t) {}
inline void erase() {}
#else
// The longest status line, however wide the terminal.
inline constexpr std::size_t MAX_WIDTH = 60;
// The room format_status writes in, whatever the width.
inline constexpr std::size_t STATUS_ROOM = 64;

// The text of the line for `done` bytes of `total` (total_known false: a
// pipe, or no size recorded) after elapsed_ms, at most `width` characters:
// the parts that don't fit are left off from the end, down to nothing. A
// total is only a hint: past it the line says 100% and no time left. Not
// terminated; returns its length. `text` has room for STATUS_ROOM.
std::size_t format_status(char* text, std::size_t width, std::uint64_t done, std::uint64_t total,
                          bool total_known, std::uint64_t elapsed_ms);

// Once, from the driver: whether the user allows the line. It shows only
// where standard error is a terminal as well.
void setup(bool wanted);
// The compression stage starts on `total` bytes (see format_status); the
// line appears once it has taken about a second.
void begin(std::uint64_t total, bool total_known);
// `done` bytes so far: reads the clock, and redraws the line at most five
// times a second.
void update(std::uint64_t done);
// Takes the line away, if it is shown: before any line of the run.
void erase();
#endif

} // namespace progress

#endif
