// The DOS services the program uses, each one int 21h call (or two), in the
// shape of small primitives: a call that fails returns false with errno set
// to the C library's number for the DOS error (platform/dos/errors.h), and the
// DOS code itself stays available in last_error(). Names are offsets in the
// data segment, zero-terminated. Internal to the DOS build.
#ifndef ZORBEK_PLATFORM_DOS_SERVICES_H
#define ZORBEK_PLATFORM_DOS_SERVICES_H

#include <cstddef>
#include <cstdint>

namespace platform::dos {

// The registers of one int 21h call, in and out. DS and ES stay the data
// segment, so a pointer to data is an offset for DX, BX, SI or DI.
struct registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t si = 0;
    std::uint16_t di = 0;
};
// Calls int 21h; true when DOS reports an error (the carry flag; AX holds its
// code then). Test the carry flag only: some calls change AX on success too.
bool call_fails(registers& r);
// The DOS error code of the last call that failed through these primitives.
std::uint16_t last_error();

// The 16-bit offset of a pointer into the data segment.
inline std::uint16_t offset_of(const void* p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}
// One byte of memory outside the data segment (the PSP, the environment).
std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset);

inline constexpr std::uint8_t ACCESS_READ = 0;
inline constexpr std::uint8_t ACCESS_WRITE = 1;
inline constexpr std::uint8_t ACCESS_READ_WRITE = 2;
// File attributes.
inline constexpr std::uint16_t ATTRIBUTE_READ_ONLY = 0x01;
inline constexpr std::uint16_t ATTRIBUTE_HIDDEN = 0x02;
inline constexpr std::uint16_t ATTRIBUTE_SYSTEM = 0x04;
inline constexpr std::uint16_t ATTRIBUTE_VOLUME = 0x08;
inline constexpr std::uint16_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint16_t ATTRIBUTE_ARCHIVE = 0x20;

inline constexpr std::uint16_t STANDARD_INPUT = 0;
inline constexpr std::uint16_t STANDARD_OUTPUT = 1;
inline constexpr std::uint16_t STANDARD_ERROR = 2;

// 3Dh: opens an existing file.
bool open_file(const char* name, std::uint8_t access, std::uint16_t* handle);
// 5Bh: creates a file that must not exist yet (DOS 3.0 and later); an
// existing name fails with EEXIST and is not touched.
bool create_new_file(const char* name, std::uint16_t attributes, std::uint16_t* handle);
// 3Fh: reads up to count bytes; *got is 0 at the end of the file.
bool read_file(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t* got);
// 40h: writes count bytes; *written below count without an error is a full
// disk, which DOS does not report otherwise. A count of 0 would truncate the
// file at its position, so it writes nothing and succeeds.
bool write_file(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t* written);
// 3Eh.
bool close_file(std::uint16_t handle);
// 41h: deletes a file by name (DOS refuses a read-only one: EACCES).
bool delete_file(const char* name);
enum class seek_from : std::uint8_t { start = 0, current = 1, end = 2 };
// 42h: moves the file position by a signed offset; *position gets the new one.
bool seek_file(std::uint16_t handle, std::int32_t offset, seek_from from, std::uint32_t* position);
// 4300h and 4301h: a file's attributes by name.
bool get_attributes(const char* name, std::uint16_t* attributes);
bool set_attributes(const char* name, std::uint16_t attributes);
// 4400h: whether a handle is a device (the console, NUL) rather than a file.
bool is_device(std::uint16_t handle, bool* device);
// 45h: a second handle on the same open file, sharing its position.
bool duplicate_handle(std::uint16_t handle, std::uint16_t* copy);
// 5700h: the date and time of the file's last change, as its directory entry
// holds them (two-second steps).
bool file_time(std::uint16_t handle, std::uint16_t* date, std::uint16_t* time);
// 60h: the full name DOS gives a name (drive, every directory from the root,
// upper case, each component cut to 8.3), into a buffer of FULL_NAME_SIZE
// bytes: two names that DOS resolves alike give the same full name.
inline constexpr std::size_t FULL_NAME_SIZE = 128;
bool full_name(const char* name, char* full);

// The full path of the running program, which DOS 3.0 and later store in the
// environment block behind its double zero. False with errno ENAMETOOLONG
// when it does not fit size, or ENOENT when the block holds none.
bool own_path(char* buffer, std::size_t size);
// The command line behind the program's name, as the PSP holds it (at most
// 126 characters), zero-terminated.
void command_tail(char* buffer, std::size_t size);

// Int 23h (Ctrl-C) and int 24h (critical errors). On Ctrl-C the hook runs;
// it may call any DOS service. When it returns true, the DOS call that met
// the Ctrl-C goes on and so does the program; otherwise (or without a hook)
// the process ends with status 1, and the hook should have deleted what the
// run created. A critical error fails the call that met it, which then
// returns the driver's error (not "Abort, Retry, Fail?"). DOS puts the
// program's old vectors back when it ends.
using break_hook = bool (*)();
void install_handlers(break_hook hook);
// What int 23h runs; called by the entry in start.S, which returns to DOS
// when it returns.
extern "C" void dos_break_handler();

// 4Ch: ends the process at once, with the status as its exit code.
[[noreturn]] void exit_process(std::uint8_t status);

} // namespace platform::dos

#endif
