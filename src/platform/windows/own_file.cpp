// The program's own file on Windows: the module the process was started
// from, and where its program part ends by its PE headers, a signature's
// certificate table left out.
#include "platform/platform.h"
#include "platform/windows/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

// Reads count bytes at offset; fewer only at the end of the file.
bool read_at(HANDLE h, std::uint64_t offset, void* buffer, DWORD count, DWORD* got) {
    LARGE_INTEGER where;
    where.QuadPart = static_cast<LONGLONG>(offset);
    *got = 0;
    if (!SetFilePointerEx(h, where, nullptr, FILE_BEGIN)) {
        windows::set_errno_from_last_error();
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    while (*got < count) {
        DWORD n = 0;
        if (!ReadFile(h, out + *got, count - *got, &n, nullptr)) {
            windows::set_errno_from_last_error();
            return false;
        }
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Where a PE image's file content ends: the largest end of the headers, the
// section table, every section's raw data, a COFF symbol table with its
// strings, and the certificate table (which has a file offset, not an
// address). A table that the file is too short to hold ends past the file's
// size. Signing puts the certificate table behind everything else, up to the
// end of the file: such a table was appended, like a payload before it, so
// it is not counted, and *signature is where it begins (else the size).
bool pe_end(HANDLE h, std::uint64_t size, std::uint64_t* end, std::uint64_t* signature) {
    unsigned char dos[64];
    DWORD got = 0;
    if (!read_at(h, 0, dos, sizeof dos, &got))
        return false;
    if (got < sizeof dos || dos[0] != 'M' || dos[1] != 'Z') {
        errno = ENOEXEC;
        return false;
    }
    const std::uint64_t pe = le32(dos + 0x3c);
    // Signature, file header, and the optional header's fields read here.
    unsigned char head[24 + 240];
    if (!read_at(h, pe, head, sizeof head, &got))
        return false;
    if (got < 24 + 64 || std::memcmp(head, "PE\0\0", 4) != 0) {
        errno = ENOEXEC;
        return false;
    }
    const unsigned sections = le16(head + 6);
    const std::uint64_t symbols = le32(head + 12);
    const std::uint64_t symbol_count = le32(head + 16);
    const unsigned optional_size = le16(head + 20);
    const unsigned char* optional = head + 24;
    const unsigned magic = le16(optional);
    if (magic != 0x10b && magic != 0x20b) {
        errno = ENOEXEC;
        return false;
    }
    std::uint64_t last = std::max<std::uint64_t>(le32(optional + 60), 64); // SizeOfHeaders
    const std::uint64_t table = pe + 24 + optional_size;
    last = std::max(last, table + 40ull * sections);
    // Data directory 4, the certificate table, where the header holds it.
    const unsigned directories_at = magic == 0x20b ? 112 : 96;
    const unsigned count_at = magic == 0x20b ? 108 : 92;
    std::uint64_t certificates_at = 0;
    std::uint64_t certificates_end = 0;
    if (got >= 24 + directories_at + 5 * 8 && optional_size >= directories_at + 5 * 8 &&
        le32(optional + count_at) > 4) {
        const unsigned char* certificates = optional + directories_at + 4 * 8;
        if (le32(certificates + 4) != 0) {
            certificates_at = le32(certificates);
            certificates_end = certificates_at + le32(certificates + 4);
        }
    }
    for (unsigned i = 0; i < sections; ++i) {
        unsigned char section[40];
        if (!read_at(h, table + 40ull * i, section, sizeof section, &got))
            return false;
        if (got < sizeof section)
            break; // the table is cut: its end is already past the file
        const std::uint64_t raw_size = le32(section + 16);
        if (raw_size != 0)
            last = std::max<std::uint64_t>(last, std::uint64_t{le32(section + 20)} + raw_size);
    }
    if (symbols != 0) {
        const std::uint64_t strings = symbols + 18 * symbol_count;
        unsigned char length[4];
        if (!read_at(h, strings, length, sizeof length, &got))
            return false;
        last = std::max(last, strings + (got == 4 ? std::max<std::uint64_t>(le32(length), 4) : 4));
    }
    const bool appended = certificates_end == size && certificates_at >= last;
    *end = appended ? last : std::max(last, certificates_end);
    *signature = appended ? certificates_at : size;
    return true;
}

// pe_end for a stream, whose position it keeps.
bool image_ends(const stream* s, std::uint64_t* end, std::uint64_t* signature) {
    const HANDLE h = windows::handle_of(s);
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    std::uint64_t size = 0;
    if (!file_size(s, &size))
        return false;
    if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
        windows::set_errno_from_last_error();
        return false;
    }
    const bool ok = pe_end(h, size, end, signature);
    const int e = errno;
    if (!SetFilePointerEx(h, position, nullptr, FILE_BEGIN)) {
        windows::set_errno_from_last_error();
        return false;
    }
    errno = e;
    return ok;
}

} // namespace

stream* open_own_executable() {
    static wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (n == 0 || n >= std::size(path)) {
        errno = n == 0 ? windows::errno_for(GetLastError()) : ENAMETOOLONG;
        return nullptr;
    }
    const HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        windows::set_errno_from_last_error();
        return nullptr;
    }
    return windows::adopt(h);
}

bool program_end(const stream* s, std::uint64_t* end) {
    std::uint64_t signature = 0;
    return image_ends(s, end, &signature);
}

bool appended_end(const stream* s, std::uint64_t* end) {
    std::uint64_t program = 0;
    return image_ends(s, &program, end);
}

} // namespace platform
