// The environment's say in a run: how packing codes, and whether a terminal
// gets a status line. Read once, here, and handed down, so that no lower
// layer reads the environment.
#ifndef ZORBEK_DRIVER_SETTINGS_H
#define ZORBEK_DRIVER_SETTINGS_H

#include "codec/codec_stage.h"

namespace driver {

// ZORBEK_LEVEL "1" is the compact coder and "3" the smallest; unset or any
// other value, even " 3" or "03", the standard one.
codec::level level_from(const char* value);

// ZORBEK_THREADS: 0 means every processor this process may use; a number,
// at most platform::MAX_THREADS; unset, empty or not a number, 1 (the serial
// coder).
unsigned threads_from(const char* value);

// The packing settings from the environment: read by packing only, since
// unpacking has no choice to make.
codec::packing packing_settings();

// ZORBEK_PROGRESS: 0 turns the status line on a terminal off; unset or
// anything else leaves it on.
bool status_line_wanted();

} // namespace driver

#endif
