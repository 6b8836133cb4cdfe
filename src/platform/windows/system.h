// What the files of the Windows platform layer share: the translation of the
// system's error codes, small wrappers of the calls they all make, and the
// state that more than one of them reads. Internal to the Windows layer.
#ifndef ZORBEK_PLATFORM_WINDOWS_SYSTEM_H
#define ZORBEK_PLATFORM_WINDOWS_SYSTEM_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "platform/stream.h"

#include <cstddef>

namespace platform::windows {

// The C runtime's error number for a Win32 error code (errors.cpp); EINVAL
// for a code without an equivalent.
int errno_for(DWORD error);
// errno for the calling thread's last Win32 error.
void set_errno_from_last_error();

// A program name as wide characters, in the code page the arguments came in
// (names.cpp). False with errno ENAMETOOLONG when it does not fit.
bool widen(const char* name, wchar_t* out, std::size_t out_size);
// Whether a name's last component is one that Windows keeps for a device
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$): in any directory,
// in either case, with any extension or trailing blanks, it names the device
// and never a file, so as OUTFILE it always exists.
bool is_device_name(const wchar_t* path);
// True when the open file is the entry `name` of the current directory,
// stored with exactly that spelling. The native lookup also matches a case
// variant, and under Wine a symbolic link of that name leads to a file
// elsewhere.
bool stored_here_as(HANDLE h, const wchar_t* name);
// TEMPFILE's name as the system's calls take it.
inline constexpr wchar_t TEMPFILE_W[] = L"TEMPFILE";

// A handle as the platform's shared parts hold an open file, and back.
inline os::file file(HANDLE h) { return reinterpret_cast<os::file>(h); }
inline HANDLE handle(os::file f) { return reinterpret_cast<HANDLE>(f); }
// A stream on an open handle (platform/stream.h).
inline stream* adopt(HANDLE h) { return platform::adopt(file(h)); }
// The handle a stream reads and writes.
inline HANDLE handle_of(const stream* s) { return handle(file_of(s)); }

// Closes a handle on a failure path, keeping the failure's errno.
void close_handle_keeping_errno(HANDLE h);
// The file's identity (volume and file index), and its information too when
// info_out is given. False with errno set.
bool handle_identity(HANDLE h, file_id* id, BY_HANDLE_FILE_INFORMATION* info_out = nullptr);
// Sets or clears the file's read-only attribute, leaving the others.
bool set_read_only(HANDLE h, bool read_only);
// Sets the delete disposition on the handle: the file goes when its last
// handle is closed (created.cpp).
bool mark_for_deletion(HANDLE h);
// OUTFILE: a second handle on the created file, kept until the process ends
// (closing the streams leaves it open), through which a failure deletes it.
extern HANDLE output_keep;
extern file_id output_id;

} // namespace platform::windows

#endif
