// The DOS program's run-time support: what a C library and a start file
// would give elsewhere. The start file (start.S) sets up the segments and
// calls dos_start, which runs the constructors, builds the argument vector
// and calls main; std::exit ends the process through DOS. Internal to the
// DOS build.
#ifndef ZORBEK_PLATFORM_DOS_RUNTIME_H
#define ZORBEK_PLATFORM_DOS_RUNTIME_H

// Stored below the stack by the start file; a stack that grew past its
// reserve has overwritten it.
#define DOS_GUARD_VALUE 0x5AA5C33C

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

extern "C" {
// The segment of the program's PSP (command line, environment), set by the
// start file.
extern std::uint16_t dos_psp_segment;
// The critical-error entry records here the error it was called for.
extern volatile std::uint8_t dos_critical_code;
extern volatile std::uint8_t dos_critical_seen;
// The interrupt entries of start.S, for the interrupt vectors.
void dos_break_entry();
void dos_critical_entry();
}

// The program's entry, as on any system; declared, as a freestanding build
// knows no special main.
int main(int argc, char** argv);

namespace platform::dos {

// Called when the stack guard or the null area was found overwritten, before
// the process ends with status 1, so that the platform can delete what the
// run created; the process ends when it returns. nullptr: nothing to do.
using fault_hook = void (*)();
void set_fault_hook(fault_hook hook);

// Ends the run with status 1 after the line on standard error, once the
// fault hook has run: for damage that the run can't go on after.
[[noreturn]] void fault(const char* message);

// Ends the run with status 1 and a line on standard error if the stack has
// overrun its reserve (the guard word changed) or something wrote through a
// null pointer. The allocator checks at every call and the exit at the end.
void check_guards();

// The largest heap block that can be had now, for the tests of the budget.
std::size_t largest_free_block();

} // namespace platform::dos

#endif

#endif
