// From the start file to main and back: constructors, the argument vector,
// the exit, errno, and the checks of the stack guard and the null area.
#include "platform/dos/runtime.h"

#include "platform/dos/services.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
// From the linker script.
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern volatile std::uint32_t __stack_guard;
extern volatile const std::uint32_t __null_area[4];

int* __errno_location();
[[noreturn]] void dos_start();
}

namespace {

int error_number = 0;

platform::dos::fault_hook on_fault = nullptr;

// argv[0] is the program's own path; DOS limits the command line to 126
// characters, so at most 64 words follow it.
constexpr std::size_t MAX_ARGUMENTS = 64;
char own[128];
char tail[128];
char* arguments[MAX_ARGUMENTS + 2];

int split_arguments() {
    int count = 0;
    arguments[count++] = own;
    char* p = tail;
    while (*p != '\0' && count < static_cast<int>(MAX_ARGUMENTS) + 1) {
        while (*p == ' ' || *p == '\t')
            *p++ = '\0';
        if (*p == '\0')
            break;
        arguments[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
    }
    arguments[count] = nullptr;
    return count;
}

} // namespace

int* __errno_location() { return &error_number; }

void dos_start() {
    for (void (**f)() = __init_array_start; f != __init_array_end; ++f)
        (*f)();
    if (!platform::dos::own_path(own, sizeof own))
        own[0] = '\0';
    platform::dos::command_tail(tail, sizeof tail);
    std::exit(main(split_arguments(), arguments));
}

namespace platform::dos {

void set_fault_hook(fault_hook hook) { on_fault = hook; }

[[noreturn]] void fault(const char* message) {
    std::uint16_t written = 0;
    platform::dos::write_file(platform::dos::STANDARD_ERROR, message,
                              static_cast<std::uint16_t>(std::strlen(message)), &written);
    platform::dos::write_file(platform::dos::STANDARD_ERROR, "\r\n", 2, &written);
    platform::dos::fault_hook hook = on_fault;
    on_fault = nullptr; // a hook that meets the fault again ends here
    if (hook != nullptr)
        hook();
    platform::dos::exit_process(1);
}

void check_guards() {
    if (__stack_guard != DOS_GUARD_VALUE)
        fault("zorbek: stack overflow");
    if ((__null_area[0] | __null_area[1] | __null_area[2] | __null_area[3]) != 0)
        fault("zorbek: null pointer assignment");
}

} // namespace platform::dos

// Standard output and error are written through as each line is made (see
// libc.cpp), so nothing is left to flush.
extern "C" void exit(int status) noexcept {
    platform::dos::check_guards();
    platform::dos::exit_process(static_cast<std::uint8_t>(status));
}
