// The steps of creating, checking and deleting the files a run makes, on DOS
// (platform/created.cpp puts them in order): OUTFILE and TEMPFILE are
// created new (int 21h 5Bh, which fails on any existing name); the read-only
// attribute stands for the other systems' permission bits; files are deleted
// by their full names.
//
// What DOS can tell of a stale TEMPFILE is its kind and its read-only
// attribute: it has no owners, links or locks, and one program runs at a
// time. So a TEMPFILE that is a directory or read-only stays, and any other
// is replaced; and a file has no identity beyond its full name, which
// nothing else can take while the run holds it.
#include "platform/dos/files.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace dos {
namespace {

// OUTFILE's full name from its creation until it is deleted, for the ends
// that do not pass through the program's own clean-up.
char output_full[FULL_NAME_SIZE];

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

// Undoes a creation that failed before the file was entered, keeping the
// failure's errno: the handle is closed, and the new file deleted unless the
// name was a device's.
void undo_creation(std::uint16_t handle, const char* name, bool device, int failure) {
    close_file(handle);
    if (!device)
        delete_file(name);
    errno = failure;
}

// What every file of this run is known by: nothing can take its name while
// the run holds it.
constexpr file_id ANY_FILE{0, 0, true};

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

namespace os {

bool hold_directory(char*, directory* dir, std::size_t* name_at) {
    // DOS looks every name up whole.
    *dir = HERE;
    *name_at = 0;
    return true;
}

void release_directory(directory) {}

bool create_new(directory, const char* name, new_file kind, file* created) {
    std::uint16_t handle = 0;
    if (!dos::create_new_file(name, 0, &handle)) {
        // DOSBox refuses a directory's name as not found: it exists all the same.
        if (kind == new_file::output && errno != EEXIST && dos::exists(name))
            errno = EEXIST;
        return false;
    }
    // A device (NUL, CON, PRN ...) opens under any name it has: such a name
    // always exists, and is no TEMPFILE.
    bool device = false;
    char full[dos::FULL_NAME_SIZE];
    if (!dos::is_device(handle, &device) || device || !dos::full_name(name, full)) {
        dos::undo_creation(handle, name, device, !device ? errno : kind == new_file::output ? EEXIST : EINVAL);
        return false;
    }
    *created = dos::enter_file(handle, full, false);
    if (*created == NO_FILE) {
        dos::remove_file(full);
        errno = ENOMEM;
        return false;
    }
    return true;
}

bool lock(file) { return true; } // one program at a time

bool settle_new(file, new_file, file_id* id) {
    *id = dos::ANY_FILE;
    return true;
}

int still_named(directory, const char*, file, const file_id*) { return 1; }

bool delete_named(directory, const char* name, file* f) {
    // DOS can't delete a file that is open: the handle goes first.
    char full[dos::FULL_NAME_SIZE];
    if (*f != NO_FILE) {
        std::strcpy(full, dos::record(*f).full);
        dos::release_file(*f);
        *f = NO_FILE;
        name = full;
    }
    return dos::remove_file(name);
}

bool duplicate(file f, access, file* copy) {
    const dos::file_record& r = dos::record(f);
    std::uint16_t handle = 0;
    if (!dos::duplicate_handle(r.handle, &handle))
        return false;
    *copy = dos::enter_file(handle, r.full, r.device);
    return *copy != NO_FILE;
}

bool keep_created(file f, const file_id&) {
    std::strcpy(dos::output_full, dos::record(f).full);
    return true;
}

void close_quietly(file f) {
    if (f == NO_FILE)
        return;
    const int e = errno;
    dos::release_file(f);
    errno = e;
}

lookup open_stale(const char* name, stale_entry* entry) {
    std::uint16_t attributes = 0;
    if (!dos::get_attributes(name, &attributes))
        return errno == ENOENT ? lookup::absent : lookup::failed;
    entry->kind = (attributes & dos::ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::dir : entry_kind::regular;
    entry->f = NO_FILE; // nothing needs it open
    entry->id = dos::ANY_FILE;
    return lookup::found;
}

bool examine(const stale_entry& entry, const char* name, stale_facts* facts) {
    std::uint16_t attributes = 0;
    if (!dos::get_attributes(name, &attributes))
        return false;
    facts->id = entry.id;
    facts->exact_name = true;
    facts->owned = true;
    facts->links = 1;
    facts->read_only = (attributes & dos::ATTRIBUTE_READ_ONLY) != 0;
    return true;
}

} // namespace os

void remove_created(const created_file& file) {
    if (file.id.valid)
        dos::remove_output();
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
