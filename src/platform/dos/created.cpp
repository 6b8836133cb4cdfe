// The files a run creates on DOS, OUTFILE and TEMPFILE: both created new
// (int 21h 5Bh, which fails on any existing name), the read-only attribute
// that stands for the other systems' permission bits, and the deletions.
//
// What DOS can tell of a stale TEMPFILE is its kind and its read-only
// attribute: it has no owners, links or locks. So a TEMPFILE that is a
// directory or read-only stays, and any other is replaced.
#include "platform/dos/files.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace dos {
namespace {

// OUTFILE's full name from its creation until it is deleted, for the ends
// that do not pass through the program's own clean-up.
char output_full[FULL_NAME_SIZE];

// TEMPFILE: a handle kept open from its creation to its deletion, of which
// the stages' streams are duplicates, so no reopen goes through the name.
std::uint16_t temp_handle = 0;
bool temp_open = false;
char temp_full[FULL_NAME_SIZE];

// The attributes DOS lets a program set (4301h refuses the others).
constexpr std::uint16_t SETTABLE =
    ATTRIBUTE_READ_ONLY | ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM | ATTRIBUTE_ARCHIVE;

// Whether an entry of that name exists; errno is left as it was.
bool exists(const char* name) {
    const int e = errno;
    std::uint16_t attributes = 0;
    const bool found = get_attributes(name, &attributes);
    errno = e;
    return found;
}

// Why a TEMPFILE with these attributes must stay as it is, or 0 when it may
// be replaced.
int stale_tempfile_refusal(std::uint16_t attributes) {
    if ((attributes & ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    if ((attributes & ATTRIBUTE_READ_ONLY) != 0)
        return EACCES;
    return 0;
}

// Deletes a TEMPFILE left by an earlier run when it may be replaced: 0 when
// no TEMPFILE is left, else why it stays.
int remove_stale_tempfile() {
    std::uint16_t attributes = 0;
    if (!get_attributes(TEMPFILE, &attributes))
        return errno == ENOENT ? 0 : errno;
    if (const int refusal = stale_tempfile_refusal(attributes))
        return refusal;
    return delete_file(TEMPFILE) ? 0 : errno;
}

// Undoes a creation that failed halfway, keeping the failure's errno: the
// handle is closed, and the new file deleted unless the name was a device's.
void undo_creation(std::uint16_t handle, const char* name, bool device, int failure) {
    close_file(handle);
    if (!device)
        delete_file(name);
    errno = failure;
}

} // namespace

bool set_read_only(const char* name, bool read_only) {
    std::uint16_t attributes = 0;
    if (!get_attributes(name, &attributes))
        return false;
    const auto wanted = static_cast<std::uint16_t>(
        read_only ? attributes | ATTRIBUTE_READ_ONLY : attributes & ~ATTRIBUTE_READ_ONLY);
    return wanted == attributes || set_attributes(name, wanted & SETTABLE);
}

bool remove_file(const char* name) {
    std::uint16_t attributes = 0;
    if (get_attributes(name, &attributes) && (attributes & ATTRIBUTE_READ_ONLY) != 0 &&
        !set_attributes(name, attributes & SETTABLE & ~ATTRIBUTE_READ_ONLY))
        return false;
    return delete_file(name);
}

void remove_output() {
    if (output_full[0] != '\0')
        remove_file(output_full);
    output_full[0] = '\0';
}

} // namespace dos

stream* create_output(const char* name, const char*, created_file* created) {
    *created = created_file{};
    std::uint16_t handle = 0;
    if (!dos::create_new_file(name, 0, &handle)) {
        // DOSBox refuses a directory's name as not found: it exists all the same.
        if (errno != EEXIST && dos::exists(name))
            errno = EEXIST;
        return nullptr;
    }
    // A device (NUL, CON, PRN ...) opens under any name it has: such a name
    // always exists.
    bool device = false;
    if (!dos::is_device(handle, &device) || device || !dos::full_name(name, created->path)) {
        dos::undo_creation(handle, name, device, device ? EEXIST : errno);
        return nullptr;
    }
    stream* s = dos::adopt(handle, created->path, false);
    if (s == nullptr) {
        dos::remove_file(created->path);
        errno = ENOMEM;
        return nullptr;
    }
    created->id.valid = true;
    std::strcpy(dos::output_full, created->path);
    return s;
}

void remove_created(const created_file& file) {
    if (!file.id.valid)
        return;
    dos::remove_file(file.path);
    dos::output_full[0] = '\0';
}

stream* create_tempfile() {
    // Never reused in place: a stale file is deleted and a new one made.
    if (const int refusal = dos::remove_stale_tempfile()) {
        errno = refusal;
        return nullptr;
    }
    std::uint16_t handle = 0;
    if (!dos::create_new_file(TEMPFILE, 0, &handle))
        return nullptr;
    bool device = false;
    std::uint16_t data = 0;
    if (!dos::is_device(handle, &device) || device || !dos::full_name(TEMPFILE, dos::temp_full) ||
        !dos::duplicate_handle(handle, &data)) {
        dos::undo_creation(handle, TEMPFILE, device, device ? EINVAL : errno);
        return nullptr;
    }
    stream* s = dos::adopt(data, dos::temp_full, false);
    if (s == nullptr) {
        dos::undo_creation(handle, TEMPFILE, false, ENOMEM);
        return nullptr;
    }
    dos::temp_handle = handle;
    dos::temp_open = true;
    return s;
}

stream* reopen_tempfile(bool) {
    if (!dos::temp_open) {
        errno = EBADF;
        return nullptr;
    }
    // A duplicate shares the kept handle's position.
    std::uint16_t data = 0;
    std::uint32_t position = 0;
    if (!dos::duplicate_handle(dos::temp_handle, &data))
        return nullptr;
    if (!dos::seek_file(data, 0, dos::seek_from::start, &position)) {
        const int e = errno;
        dos::close_file(data);
        errno = e;
        return nullptr;
    }
    return dos::adopt(data, dos::temp_full, false);
}

void remove_tempfile() {
    if (!dos::temp_open)
        return;
    dos::close_file(dos::temp_handle);
    dos::temp_open = false;
    dos::remove_file(dos::temp_full);
}

bool permissions(const stream* s, unsigned* mode) {
    // The read-only attribute is all DOS has: read-only is 0444, else 0666.
    const dos::file_record& r = dos::record_of(s);
    std::uint16_t attributes = 0;
    if (!r.device && !dos::get_attributes(r.full, &attributes))
        return false;
    *mode = (attributes & dos::ATTRIBUTE_READ_ONLY) != 0 ? 0444u : 0666u;
    return true;
}

bool set_permissions(const stream* s, unsigned mode) {
    // Without a write bit the file becomes read-only, once it is closed.
    dos::record_of(s).read_only_at_close = (mode & 0222u) == 0;
    return true;
}

} // namespace platform
