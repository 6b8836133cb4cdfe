/*
 * Wraps int 21h in small calls: the file functions fill a register block, pass it to call, and on
 * success copy out whatever result registers they need. A failure goes through fail, which sets
 * errno and keeps the DOS code. The critical-error entry shares two volatile bytes with that path,
 * so the driver's own error can replace the general one. The program's path and command tail are
 * read byte by byte through dos_psp_segment, which must be set before either is asked for.
 */
#include "platform/dos/services.h"

#include "platform/dos/errors.h"
#include "platform/dos/runtime.h"

#include <cerrno>

extern "C" {
std::uint16_t dos_psp_segment;
// Volatile because the interrupt entry changes these in the middle of an int 21h, where the
// compiler sees no assignment.
volatile std::uint8_t dos_critical_code;
volatile std::uint8_t dos_critical_seen;
}

namespace platform::dos {
namespace {

// Written only by fail, so a later success leaves the old code standing. own_path sets errno
// directly and does not change it.
std::uint16_t failed_code = 0;
break_hook on_break = nullptr;

// DOS gives this code when a critical error was answered with "fail"; the
// error the driver met is the one the entry recorded.
constexpr std::uint16_t FAIL_ON_CRITICAL_ERROR = 83;
// Critical error n is extended error 19 + n (write-protected, drive not
// ready, ...).
constexpr std::uint16_t FIRST_CRITICAL_ERROR = 19;

// Returns false so that callers can pass its result straight on. With code 83 and a recorded
// critical error 2, the code becomes 19 + 2 = 21 before errno is chosen. The separate seen flag is
// needed because critical error 0 is a real one (write-protected, 19).
bool fail(std::uint16_t code) {
    if (code == FAIL_ON_CRITICAL_ERROR && dos_critical_seen != 0)
        code = static_cast<std::uint16_t>(FIRST_CRITICAL_ERROR + dos_critical_code);
    dos_critical_seen = 0;
    failed_code = code;
    errno = errno_for(code);
    return false;
}

// Calls that succeed or fail with their code in AX.
bool call(registers& r) {
    // Cleared before the interrupt, so that a critical error left from an earlier call can't be
    // taken for this one's.
    dos_critical_seen = 0;
    return !call_fails(r) || fail(r.ax);
}

void set_vector(std::uint8_t number, void (*entry)()) {
    // 25h takes the entry in DS:DX, and the entry lies in the code segment:
    // DS is CS for this one call.
    const auto ax = static_cast<std::uint16_t>(0x2500 | number);
    const auto dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(entry));
    // Both inputs are already in registers, so nothing is read through DS while it holds CS. It
    // must be restored before any other data access.
    asm volatile("pushw %%ds\n\t"
                 "pushw %%cs\n\t"
                 "popw %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(ax), "d"(dx)
                 : "memory", "cc");
}

} // namespace

bool call_fails(registers& r) {
    bool carry = false;
    // The memory clobber makes the compiler store names and buffers before the interrupt and
    // reload them after it: DOS reaches them through bare offsets the compiler can't follow.
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 :
                 : "memory");
    return carry;
}

std::uint16_t last_error() { return failed_code; }

std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t value = 0;
    // Widened to 32 bits because any general register can then serve as the address; 16-bit
    // addressing allows only a few. FS still holds the segment afterwards, while DS and ES are
    // untouched.
    const std::uint32_t at = offset;
    asm volatile("movw %w1, %%fs\n\t"
                 "movb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(at)
                 : "memory");
    return value;
}

bool open_file(const char* name, std::uint8_t access, std::uint16_t* handle) {
    registers r;
    r.ax = static_cast<std::uint16_t>(0x3D00 | access);
    r.dx = offset_of(name);
    if (!call(r))
        return false;
    *handle = r.ax;
    return true;
}

bool create_new_file(const char* name, std::uint16_t attributes, std::uint16_t* handle) {
    registers r;
    r.ax = 0x5B00;
    r.cx = attributes;
    r.dx = offset_of(name);
    if (!call(r))
        return false;
    *handle = r.ax;
    return true;
}

bool read_file(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    registers r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.dx = offset_of(buffer);
    *got = 0;
    if (!call(r))
        return false;
    *got = r.ax;
    return true;
}

bool write_file(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t* written) {
    *written = 0;
    // Comes after *written is cleared, so an empty write reports 0 bytes.
    if (count == 0)
        return true;
    registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.dx = offset_of(buffer);
    if (!call(r))
        return false;
    *written = r.ax;
    return true;
}

bool close_file(std::uint16_t handle) {
    registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    return call(r);
}

bool delete_file(const char* name) {
    registers r;
    r.ax = 0x4100;
    r.dx = offset_of(name);
    return call(r);
}

bool seek_file(std::uint16_t handle, std::int32_t offset, seek_from from, std::uint32_t* position) {
    // The offset travels as CX:DX, high word first: -2 becomes FFFFh:FFFEh. The new position
    // returns as DX:AX, so DX = 1 and AX = 200h mean 66048.
    const auto bits = static_cast<std::uint32_t>(offset);
    registers r;
    r.ax = static_cast<std::uint16_t>(0x4200 | static_cast<std::uint8_t>(from));
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(bits >> 16);
    r.dx = static_cast<std::uint16_t>(bits);
    if (!call(r))
        return false;
    *position = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
    return true;
}

bool get_attributes(const char* name, std::uint16_t* attributes) {
    registers r;
    r.ax = 0x4300;
    r.dx = offset_of(name);
    if (!call(r))
        return false;
    *attributes = r.cx;
    return true;
}

bool set_attributes(const char* name, std::uint16_t attributes) {
    registers r;
    r.ax = 0x4301;
    r.cx = attributes;
    r.dx = offset_of(name);
    return call(r);
}

bool is_device(std::uint16_t handle, bool* device) {
    registers r;
    r.ax = 0x4400;
    r.bx = handle;
    if (!call(r))
        return false;
    *device = (r.dx & 0x80) != 0;
    return true;
}

bool duplicate_handle(std::uint16_t handle, std::uint16_t* copy) {
    registers r;
    r.ax = 0x4500;
    r.bx = handle;
    if (!call(r))
        return false;
    *copy = r.ax;
    return true;
}

bool file_time(std::uint16_t handle, std::uint16_t* date, std::uint16_t* time) {
    registers r;
    r.ax = 0x5700;
    r.bx = handle;
    if (!call(r))
        return false;
    *date = r.dx;
    *time = r.cx;
    return true;
}

bool full_name(const char* name, char* full) {
    registers r;
    r.ax = 0x6000;
    r.si = offset_of(name);
    r.di = offset_of(full);
    // A call that fails before DOS stores anything leaves an empty string here, not stale bytes.
    full[0] = '\0';
    return call(r);
}

bool own_path(char* buffer, std::size_t size) {
    // The environment's segment is the word at PSP:2Ch; its strings end with
    // an empty one, followed by a count of further strings (1) and the path.
    const auto environment = static_cast<std::uint16_t>(far_byte(dos_psp_segment, 0x2C) |
                                                        far_byte(dos_psp_segment, 0x2D) << 8);
    std::uint16_t at = 0;
    // Stops on the zero that ends the last string when another zero follows. For "A=B" at offset 0
    // that is offset 3; adding 2 gives the count word at 5, and 2 more the path at 7.
    while (far_byte(environment, at) != 0 || far_byte(environment, static_cast<std::uint16_t>(at + 1)) != 0) {
        ++at;
        // Bounds the scan, so a block without a double zero ends in ENOENT instead of running on
        // through the segment.
        if (at == 0x7FFF) {
            errno = ENOENT;
            return false;
        }
    }
    at = static_cast<std::uint16_t>(at + 2);
    if (far_byte(environment, at) == 0 && far_byte(environment, static_cast<std::uint16_t>(at + 1)) == 0) {
        errno = ENOENT; // DOS before 3.0 stores no path
        return false;
    }
    at = static_cast<std::uint16_t>(at + 2);
    for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<char>(far_byte(environment, static_cast<std::uint16_t>(at + i)));
        if (buffer[i] == '\0')
            return true;
    }
    // A path that doesn't fit is emptied, never left cut short, since a truncated path could name
    // another file.
    if (size > 0)
        buffer[0] = '\0';
    errno = ENAMETOOLONG;
    return false;
}

// The size must be at least 1, as the terminating zero is always written. The tail's area is 128
// bytes from 80h: the length byte, up to 126 characters and a carriage return, which ends the copy
// early if met.
void command_tail(char* buffer, std::size_t size) {
    std::size_t length = far_byte(dos_psp_segment, 0x80);
    if (length > 126)
        length = 126;
    if (length > size - 1)
        length = size - 1;
    std::size_t i = 0;
    for (; i < length; ++i) {
        const char c = static_cast<char>(far_byte(dos_psp_segment, static_cast<std::uint16_t>(0x81 + i)));
        if (c == '\r')
            break;
        buffer[i] = c;
    }
    buffer[i] = '\0';
}

void install_handlers(break_hook hook) {
    // Stored before the vectors change, so a Ctrl-C arriving right after finds the hook in place.
    on_break = hook;
    set_vector(0x23, dos_break_entry);
    set_vector(0x24, dos_critical_entry);
}

extern "C" void dos_break_handler() {
    if (on_break == nullptr || !on_break())
        exit_process(1);
}

// Goes straight to DOS without the guard check that std::exit makes. fault relies on this: ending
// through std::exit would find the same damage and call fault again.
void exit_process(std::uint8_t status) {
    asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}

} // namespace platform::dos
