#include "package/marker.h"

#include "failure/failure.h"
#include "package/copy.h"
#include "platform/memory.h"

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

} // namespace package
