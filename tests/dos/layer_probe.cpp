// LAYER.EXE: the DOS platform layer meets what DOSBox never delivers (a
// Ctrl-C, a critical error) and what a run must survive (an overrun stack, a
// damaged heap),
// raised by hand from inside a run that starts as the program's own does:
// INFILE=IN.TXT OUTFILE=OUT.TXT processed and TEMPFILE made. The first
// argument says what to raise; the host's test compares the lines, the
// status and the files left.
#include "driver/arguments.h"
#include "failure/failure.h"
#include "platform/dos/errors.h"
#include "platform/dos/runtime.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Recursion with a frame the compiler can't shrink, about 8 KiB deep in all:
// past the stack's reserve.
int deep(int level) {
    volatile char frame[512];
    for (volatile char& c : frame)
        c = static_cast<char>(level);
    return level == 0 ? frame[3] : deep(level - 1) + frame[5];
}

void ctrl_c() { asm volatile("int $0x23" : : : "memory"); }

// As DOS calls the handler: AH what failed (a read from a disk), DI the
// error (2: the drive is not ready, as with no floppy in it).
unsigned critical_error() {
    std::uint16_t ax = 0x0000;
    const std::uint16_t di = 2;
    asm volatile("int $0x24" : "+a"(ax) : "D"(di) : "memory");
    return ax & 0xFFu;
}

char name_buffer[driver::MAX_NAME_LENGTH + 1];

} // namespace

int main(int argc, char** argv) {
    platform::init_process();
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "critical") == 0) {
        const unsigned answer = critical_error();
        std::printf("answer %u: %s\n", answer, answer == 3 ? "fail" : "not fail");
        errno = platform::dos::errno_for(static_cast<std::uint16_t>(19 + dos_critical_code));
        platform::print_system_error("A:NOTES.TXT");
        return 0;
    }
    char in[] = "INFILE=IN.TXT";
    char out[] = "OUTFILE=OUT.TXT";
    char* arguments[] = {in, out};
    driver::process_arguments(arguments, 2, name_buffer);
    if (platform::create_tempfile() == nullptr)
        return 2;
    if (std::strcmp(what, "break") == 0) {
        ctrl_c();
        failure::check_interrupt();
        std::printf("not interrupted\n");
    } else if (std::strcmp(what, "break-twice") == 0) {
        ctrl_c();
        ctrl_c();
        std::printf("went on\n");
    } else if (std::strcmp(what, "overrun") == 0) {
        deep(16); // the exit finds the stack's guard overwritten
    } else if (std::strcmp(what, "heap") == 0) {
        // A write past the end of a block, over the next block's header.
        auto* block = static_cast<volatile char*>(std::malloc(16));
        for (int i = 0; i < 24; ++i)
            block[i] = 'x';
        std::malloc(16);
        std::printf("not found\n");
    } else {
        return 3;
    }
    return 0;
}
