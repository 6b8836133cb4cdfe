// The program's own file on DOS: the path that DOS 3.0 and later put behind
// the environment block, and where the program ends by its MZ header (the
// loader reads no more of the file: whatever follows was appended).
#include "platform/dos/files.h"

#include <cerrno>

namespace platform {

stream* open_own_executable() {
    char path[dos::FULL_NAME_SIZE];
    std::uint16_t handle = 0;
    if (!dos::own_path(path, sizeof path) || !dos::open_file(path, dos::ACCESS_READ, &handle))
        return nullptr;
    return dos::adopt(handle, nullptr, false);
}

bool program_end(const stream* s, std::uint64_t* end) {
    const std::uint16_t handle = dos::handle_of(s);
    std::uint32_t here = 0;
    std::uint32_t position = 0;
    if (!dos::seek_file(handle, 0, dos::seek_from::current, &here))
        return false;
    unsigned char header[6];
    std::uint16_t got = 0;
    const bool read = dos::seek_file(handle, 0, dos::seek_from::start, &position) &&
                      dos::read_file(handle, header, sizeof header, &got);
    const int e = errno;
    if (!dos::seek_file(handle, static_cast<std::int32_t>(here), dos::seek_from::start, &position))
        return false;
    if (!read) {
        errno = e;
        return false;
    }
    if (got < sizeof header || header[0] != 'M' || header[1] != 'Z') {
        errno = ENOEXEC;
        return false;
    }
    // The image: 512-byte pages (offset 4), of which the last holds the
    // bytes at offset 2, or a whole page when that is 0.
    const std::uint64_t last = header[2] | std::uint64_t{header[3]} << 8;
    const std::uint64_t pages = header[4] | std::uint64_t{header[5]} << 8;
    *end = last == 0 || pages == 0 ? pages * 512 : (pages - 1) * 512 + last;
    return true;
}

bool appended_end(const stream* s, std::uint64_t* end) {
    // DOS programs carry no signature behind what was appended.
    return file_size(s, end);
}

} // namespace platform
