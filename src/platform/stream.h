// The stream pool as each system's platform layer sees it: a stream is made
// from a file the system has opened, and the layer reaches the file through
// it. What a stream holds is known to platform/stream.cpp alone. Internal to
// the platform layer (and to the tests of its streams).
#ifndef ZORBEK_PLATFORM_STREAM_H
#define ZORBEK_PLATFORM_STREAM_H

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

// A stream on an open file, which it closes in the end. When the pool is
// full the file is closed at once, and the result is nullptr with errno
// ENOMEM.
stream* adopt(os::file f);
// The file a stream reads and writes.
os::file file_of(const stream* s);
// Frees every stream without writing out what its buffer holds, handing its
// file to close_now: for a run that must end at once (DOS: a second Ctrl-C,
// an overrun stack), whose OUTFILE goes anyway.
void abandon_all_streams(void (*close_now)(os::file f));

} // namespace platform

#endif
