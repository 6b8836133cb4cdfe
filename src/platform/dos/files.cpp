// Files and streams on DOS: the table of open files, INFILE's open, sizes and
// versions, and the calls that move bytes (int 21h 3Fh, 40h, 42h, 3Eh)
// beneath the buffered streams that every system shares
// (platform/stream.cpp).
#include "platform/dos/files.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace dos {
namespace {

// The own file, INFILE, OUTFILE and TEMPFILE's streams, and the handle that
// TEMPFILE is kept open by from its creation to its deletion.
file_record files[MAX_STREAMS + 1];

// DOS counts bytes in 16 bits, and every buffer lies in the one data segment.
constexpr std::size_t MAX_PIECE = 0x8000;

std::uint16_t piece(std::size_t count) { return static_cast<std::uint16_t>(count < MAX_PIECE ? count : MAX_PIECE); }

void close_keeping_errno(std::uint16_t handle) {
    const int e = errno;
    close_file(handle);
    errno = e;
}

// The access-denied code, which DOS also gives for a directory opened as a file.
constexpr std::uint16_t ACCESS_DENIED = 5;

} // namespace

os::file enter_file(std::uint16_t handle, const char* full, bool device) {
    for (std::size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        file_record& r = files[i];
        if (r.open)
            continue;
        r.open = true;
        r.handle = handle;
        r.full[0] = '\0';
        if (full != nullptr)
            std::strcpy(r.full, full);
        r.device = device;
        r.disk_full = false;
        r.read_only_at_close = false;
        return static_cast<os::file>(i);
    }
    close_file(handle);
    errno = ENOMEM;
    return os::NO_FILE;
}

file_record& record(os::file f) { return files[static_cast<std::size_t>(f)]; }

void release_file(os::file f) {
    close_file(record(f).handle);
    record(f).open = false;
}

stream* adopt(std::uint16_t handle, const char* full, bool device) {
    const os::file f = enter_file(handle, full, device);
    return f == os::NO_FILE ? nullptr : platform::adopt(f);
}

} // namespace dos

stream* open_input(const char* name, const char*) {
    // DOS finds a name without regard to case, and cuts it to 8.3 itself.
    std::uint16_t handle = 0;
    if (!dos::open_file(name, dos::ACCESS_READ, &handle)) {
        // A directory can't be opened as a file: say so, as the other
        // systems do, rather than that access was denied.
        const int e = errno;
        std::uint16_t attributes = 0;
        const bool directory = dos::last_error() == dos::ACCESS_DENIED && dos::get_attributes(name, &attributes) &&
                               (attributes & dos::ATTRIBUTE_DIRECTORY) != 0;
        errno = directory ? EISDIR : e;
        return nullptr;
    }
    bool device = false;
    char full[dos::FULL_NAME_SIZE];
    if (!dos::is_device(handle, &device) || !dos::full_name(name, full)) {
        dos::close_keeping_errno(handle);
        return nullptr;
    }
    return dos::adopt(handle, full, device);
}

bool start_reading(stream*) {
    // Opening never waits on DOS.
    return true;
}

namespace os {

bool read_some(file f, void* buffer, std::size_t count, std::size_t* got) {
    std::uint16_t n = 0;
    if (!dos::read_file(dos::record(f).handle, buffer, dos::piece(count), &n))
        return false;
    *got = n;
    return true;
}

std::size_t write_some(file f, const void* buffer, std::size_t count) {
    // A full disk shows only as a write that stores less than it was given.
    // No further write is tried: one would store nothing, and DOSBox then
    // counts a byte more in the file's size than it holds.
    dos::file_record& r = dos::record(f);
    if (r.disk_full) {
        errno = ENOSPC;
        return 0;
    }
    const std::uint16_t want = dos::piece(count);
    std::uint16_t written = 0;
    if (!dos::write_file(r.handle, buffer, want, &written))
        return 0;
    if (written < want)
        r.disk_full = true;
    if (written == 0)
        errno = ENOSPC;
    return written;
}

bool seek_to(file f, std::uint64_t offset) {
    if (offset > 0xFFFFFFFFu) {
        errno = EINVAL; // beyond any DOS file
        return false;
    }
    std::uint32_t position = 0;
    return dos::seek_file(dos::record(f).handle, static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)),
                          dos::seek_from::start, &position);
}

bool close_file(file f) {
    dos::file_record& r = dos::record(f);
    bool ok = dos::close_file(r.handle);
    r.open = false;
    // The read-only attribute once the last byte is in (see set_read_only).
    if (ok && r.read_only_at_close)
        ok = dos::set_read_only(r.full, true);
    return ok;
}

copy_outcome copy_range(file, file, std::uint64_t, std::uint64_t* copied) {
    // DOS has no copy between files.
    *copied = 0;
    return copy_outcome::unsupported;
}

} // namespace os

bool file_size(const stream* s, std::uint64_t* size) {
    const std::uint16_t handle = dos::handle_of(s);
    std::uint32_t here = 0;
    std::uint32_t end = 0;
    std::uint32_t back = 0;
    if (!dos::seek_file(handle, 0, dos::seek_from::current, &here) ||
        !dos::seek_file(handle, 0, dos::seek_from::end, &end) ||
        !dos::seek_file(handle, static_cast<std::int32_t>(here), dos::seek_from::start, &back))
        return false;
    *size = end;
    return true;
}

bool version_of(const stream* s, file_version* version) {
    *version = file_version{};
    if (dos::record_of(s).device)
        return true; // nothing to compare
    // DOS keeps one time per file, in two-second steps, and no change time.
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    if (!file_size(s, &version->size) || !dos::file_time(dos::handle_of(s), &date, &time))
        return false;
    version->regular = true;
    version->modified_seconds = static_cast<std::int64_t>(std::uint32_t{date} << 16 | time);
    version->changed_seconds = version->modified_seconds;
    return true;
}

} // namespace platform
