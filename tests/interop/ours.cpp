#include "ours.h"

#include <implode/implode.h>

#include <algorithm>
#include <cstring>

namespace interop {
namespace {

// The callbacks carry no context, so the buffers of the one call in progress
// live here.
const bytes* current_input = nullptr;
std::size_t current_position = 0;
bytes* current_output = nullptr;

unsigned read_cb(char* buffer, unsigned* count) {
    const std::size_t left = current_input->size() - current_position;
    const std::size_t n = std::min<std::size_t>(*count, left);
    if (n != 0)
        std::memcpy(buffer, current_input->data() + current_position, n);
    current_position += n;
    return static_cast<unsigned>(n);
}

unsigned write_cb(char* buffer, unsigned* count) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(buffer);
    current_output->insert(current_output->end(), first, first + *count);
    return *count;
}

// The work area need not be cleared; give it stale bytes rather than zeros.
std::vector<unsigned char> stale_work(std::size_t size) {
    return std::vector<unsigned char>(size, 0xA5);
}

} // namespace

our_coded our_implode(const bytes& input, unsigned literal_mode, unsigned dictionary_size) {
    our_coded coded;
    auto work = stale_work(implode::IMPLODE_WORK_SIZE);
    current_input = &input;
    current_position = 0;
    current_output = &coded.data;
    coded.result = static_cast<int>(
        implode::implode(read_cb, write_cb, work.data(), literal_mode, dictionary_size));
    current_input = nullptr;
    current_output = nullptr;
    return coded;
}

our_coded our_explode(const bytes& stream) {
    our_coded coded;
    auto work = stale_work(implode::EXPLODE_WORK_SIZE);
    current_input = &stream;
    current_position = 0;
    current_output = &coded.data;
    coded.result = static_cast<int>(implode::explode(read_cb, write_cb, work.data()));
    current_input = nullptr;
    current_output = nullptr;
    return coded;
}

} // namespace interop
