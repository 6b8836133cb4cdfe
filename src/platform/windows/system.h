// What the files of the Windows platform layer share: the translation of the
// system's error codes, small wrappers of the calls they all make, and the
// state that more than one of them reads. Internal to the Windows layer.
#ifndef ZORBEK_PLATFORM_WINDOWS_SYSTEM_H
#define ZORBEK_PLATFORM_WINDOWS_SYSTEM_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform::windows {

// The C runtime's error number for a Win32 error code (errors.cpp); EINVAL
// for a code without an equivalent.
int errno_for(DWORD error);
// errno for the calling thread's last Win32 error.
void set_errno_from_last_error();

} // namespace platform::windows

#endif
