#include "package/layout.h"

#include "failure/failure.h"
#include "package/trailer.h"
#include "platform/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace package {
namespace {

// The marker is this word twice. Reading the halves through volatile pointers
// keeps the compiler from joining them into one constant in the executable,
// which would then find a marker in itself and take its own code for a payload.
const char* volatile marker_first = "ZORBEK";
const char* volatile marker_second = "ZORBEK";

} // namespace

// The marker written into a package lives until the process ends.
char* package_marker = nullptr;

marker make_marker() {
    char* text = static_cast<char*>(std::malloc(14));
    if (text == nullptr)
        failure::fatal_error(failure::MSG_NO_MEMORY);
    std::strcpy(text, marker_first);
    std::strcat(text, marker_second);
    return marker{text, static_cast<std::uint16_t>(std::strlen(text))};
}

std::int32_t search_block(const unsigned char* buffer, std::int32_t length,
                          const unsigned char* pattern, std::int32_t pattern_length) {
    const std::int32_t count = length - pattern_length + 1; // start positions that fit
    if (count <= 0)
        return -1;
    const auto size = static_cast<std::size_t>(pattern_length);
    const unsigned char* at = buffer;
    const unsigned char* const end = buffer + count;
    while (at < end) {
        at = static_cast<const unsigned char*>(
            std::memchr(at, pattern[0], static_cast<std::size_t>(end - at)));
        if (at == nullptr)
            return -1;
        if (std::memcmp(at, pattern, size) == 0)
            return static_cast<std::int32_t>(at - buffer);
        ++at;
    }
    return -1;
}

search_result find_pattern(platform::stream* file, const char* pattern) {
    const auto pattern_length = static_cast<std::int32_t>(std::strlen(pattern));
    const auto* bytes = reinterpret_cast<const unsigned char*>(pattern);
    std::int32_t carry = 0;
    std::int32_t request = BLOCK_SIZE;
    platform::block<unsigned char> buffer = platform::allocate_block<unsigned char>(BLOCK_SIZE);
    if (!buffer)
        failure::fatal_error(failure::MSG_NO_MEMORY);
    search_result result;
    // A failed seek leaves the position unknown: searching or copying from
    // there would miss the marker, or make a package without its program.
    if (!platform::seek(file, 0))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    std::int32_t consumed = 0;
    for (;;) {
        const auto n = static_cast<std::int32_t>(platform::read(
            file, buffer.get() + carry, static_cast<std::size_t>(request)));
        // A read error is not the end of the file: a package that took it for
        // one would find no marker and start packing instead of unpacking.
        if (platform::has_error(file))
            failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
        if (n == 0)
            break;
        const std::int32_t p = search_block(buffer.get(), carry + n, bytes, pattern_length);
        if (p >= 0) {
            result.found = 1;
            result.offset = consumed - carry + p;
            break;
        }
        // Offsets are 32-bit; a file that long holds no marker of ours.
        if (consumed > std::numeric_limits<std::int32_t>::max() - BLOCK_SIZE)
            break;
        consumed += n;
        carry = pattern_length - 1;
        request = BLOCK_SIZE - carry;
        // The tail of the whole buffer: every window but the last filled it.
        std::memmove(buffer.get(), buffer.get() + request, static_cast<std::size_t>(carry));
    }
    buffer.reset();
    if (!platform::seek(file, 0))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    return result;
}

search_result locate_payload(platform::stream* own) {
    const marker m = make_marker();
    search_result result = find_pattern(own, m.text);
    if (result.found == 1)
        result.offset += m.length;
    std::free(m.text); // needed only for the search
    return result;
}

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

copy_result copy_stream(platform::stream* source, platform::stream* destination,
                        unsigned char* buffer) {
    // The system copies between files without the bytes passing through the
    // buffer; where it can't, the rest goes block by block as before. Either
    // way the end of the file is met by a read, as the plain loop meets it.
    bool by_system = true;
    while (!platform::at_eof(source)) {
        failure::check_interrupt();
        if (by_system) {
            std::uint64_t moved = 0;
            switch (platform::system_copy(source, destination, SYSTEM_COPY_STEP, &moved)) {
            case platform::system_copy_result::progress: continue;
            case platform::system_copy_result::failed:
                return platform::has_error(source) ? copy_result::read_error : copy_result::short_write;
            case platform::system_copy_result::fallback: by_system = false; break;
            }
        }
        const std::size_t n = platform::read(source, buffer, BLOCK_SIZE);
        if (platform::has_error(source))
            return copy_result::read_error; // never taken for the end of the file
        if (platform::write(destination, buffer, n) != n)
            return copy_result::short_write;
    }
    return copy_result::complete;
}

} // namespace package
