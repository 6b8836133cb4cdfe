// EXPLODE.EXE: standard input's implode stream expanded to standard output,
// the library's decoder as a DOS filter. Exit status: the library's result.
#include "implode/implode.h"
#include "platform/dos/runtime.h"
#include "platform/dos/services.h"

#include <cstdlib>

namespace {

namespace dos = platform::dos;

std::size_t read_input(void*, void* buffer, std::size_t count) {
    std::uint16_t got = 0;
    return dos::read_file(dos::STANDARD_INPUT, buffer, static_cast<std::uint16_t>(count), &got) ? got : 0;
}

void write_output(void*, const void* buffer, std::size_t count) {
    std::uint16_t written = 0;
    if (!dos::write_file(dos::STANDARD_OUTPUT, buffer, static_cast<std::uint16_t>(count), &written) ||
        written != count)
        dos::exit_process(9);
}

} // namespace

int main(int, char**) {
    void* work = std::malloc(implode::EXPLODE_WORK_SIZE);
    if (work == nullptr)
        return 8;
    const implode::result r = implode::explode_with_context(read_input, write_output, nullptr, work, nullptr);
    return static_cast<int>(r);
}
