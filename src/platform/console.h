// What a status line on the terminal needs from the system: whether standard
// error is a terminal and how wide it is, a clock, and unbuffered writes to
// it; each system gives them in its console.cpp. (The DOS build has no status
// line and none of these.)
#ifndef ZORBEK_PLATFORM_CONSOLE_H
#define ZORBEK_PLATFORM_CONSOLE_H

#include <cstddef>
#include <cstdint>

namespace platform {

// The columns of the terminal (or console window) that standard error goes
// to; 0 when it goes anywhere else. A terminal that does not tell its width
// counts as 80 columns wide.
unsigned status_columns();
// Milliseconds on a clock that only goes forward, whatever the time of day
// does.
std::uint64_t clock_ms();
// Writes the bytes to standard error at once. `shown` is how many columns of
// the status line hold text once they are written: a run that the system
// ends from outside (Windows' console handler) still takes those away.
// Failures are not reported: the line is only a courtesy.
void write_status(const char* bytes, std::size_t length, std::size_t shown);

} // namespace platform

#endif
