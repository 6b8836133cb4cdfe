#include "package/own_file.h"

#include "failure/failure.h"
#include "package/trailer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace package {

bool own_file_is_cut(std::uint64_t program_end, std::uint64_t file_size, const unsigned char* tail,
                     std::size_t tail_length, const marker& m) {
    if (file_size < program_end)
        return true;
    const std::uint64_t behind = file_size - program_end;
    return behind >= 1 && behind < m.length && tail_length == behind &&
           std::memcmp(tail, m.text, tail_length) == 0;
}

bool damaged_marker(const unsigned char* behind, std::size_t behind_length, const marker& m,
                    bool ends_in_trailer) {
    if (behind_length == 0)
        return false;
    std::size_t changed = m.length - behind_length;
    for (std::size_t i = 0; i < behind_length; ++i)
        changed += behind[i] != static_cast<unsigned char>(m.text[i]);
    return ends_in_trailer || changed <= 2;
}

namespace {

// Reads count bytes of the own file at offset.
void read_own_bytes(platform::stream* own, std::uint64_t offset, unsigned char* to, std::size_t count) {
    if (platform::seek(own, offset) && platform::read(own, to, count) == count)
        return;
    if (platform::has_error(own))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    failure::fatal_error(failure::MSG_INTERNAL); // it shrank while it was looked at
}

} // namespace

void refuse_unfit_own_file(platform::stream* own) {
    std::uint64_t end = 0;
    std::uint64_t size = 0;
    std::uint64_t appended = 0;
    if (!platform::program_end(own, &end) || !platform::file_size(own, &size) ||
        !platform::appended_end(own, &appended))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    // What follows the program: its first bytes, and its end, up to a
    // signature added behind it.
    unsigned char behind[12];
    const std::size_t behind_length =
        end < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - end, sizeof behind)) : 0;
    const std::uint64_t appended_size = appended > end ? appended - end : 0;
    unsigned char tail[END_BYTES];
    const std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(appended_size, END_BYTES));
    read_own_bytes(own, end, behind, behind_length);
    read_own_bytes(own, appended - tail_length, tail, tail_length);
    if (!platform::seek(own, 0))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    const marker m = make_marker();
    const bool cut = own_file_is_cut(end, size, behind, behind_length, m);
    const trailer_state state = examine_payload_end(tail, appended_size).state;
    const bool damaged =
        damaged_marker(behind, behind_length, m, state == trailer_state::valid || state == trailer_state::unknown);
    std::free(m.text);
    if (cut)
        failure::fatal_error(failure::MSG_INTERNAL);
    if (damaged)
        failure::fatal_error(failure::MSG_DAMAGED);
}

} // namespace package
