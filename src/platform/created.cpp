// The files a run creates, on every system: OUTFILE and TEMPFILE are created
// new, locked before anything else, checked to be what their names refer
// to, and deleted only while they still are; a stale TEMPFILE is replaced
// only when it is plainly a leftover of this user's. Each system gives the
// steps (platform/os.h); the order and the refusals are the same everywhere.
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/stream.h"

#include <cerrno>

namespace platform {
namespace {

// What a file fails with that changed while it was examined. The Windows C
// runtime has no ESTALE, and nothing there can change a file that the run
// holds open.
#ifdef ESTALE
constexpr int CHANGED = ESTALE;
#else
constexpr int CHANGED = EAGAIN;
#endif

// TEMPFILE as this run created it (while temp_id is valid): the file that
// holds it, and its lock, until it is deleted (the stages' streams are
// duplicates of it, so no reopen goes through the name again), and its
// identity.
os::file temp_file;
file_id temp_id;

// Deletes a TEMPFILE left by an earlier run when it may be replaced: 0 when
// no TEMPFILE is left, else the reason it stays (and it stays untouched).
int remove_stale_tempfile() {
    os::stale_entry stale;
    const os::lookup seen = os::open_stale(TEMPFILE, &stale);
    if (seen != os::lookup::found)
        return seen == os::lookup::absent ? 0 : errno;
    if (stale.kind == os::entry_kind::link)
        return ELOOP;
    if (stale.kind == os::entry_kind::dir)
        return EISDIR;
    if (stale.kind != os::entry_kind::regular)
        return EINVAL;
    // The lock first: a file that another run holds is busy, whatever else.
    int failure = 0;
    os::stale_facts facts;
    if (!os::lock(stale.f) || !os::examine(stale, TEMPFILE, &facts))
        failure = errno;
    else if (!os::same_file(facts.id, stale.id))
        failure = CHANGED;
    else if (!facts.exact_name)
        failure = EEXIST; // a name differing in case, or a link to elsewhere
    else if (!facts.owned)
        failure = EPERM; // another user's: it may hold a handle on the file
    else if (facts.links != 1)
        failure = EMLINK; // its other name would be destroyed with it
    else if (facts.read_only)
        failure = EACCES; // read-only: kept, even where root could write it
    else if (os::still_named(os::HERE, TEMPFILE, stale.f, &facts.id) != 1)
        failure = CHANGED;
    else if (!os::delete_named(os::HERE, TEMPFILE, &stale.f))
        failure = errno;
    os::close_quietly(stale.f);
    return failure;
}

// The checks of a file just created as `name` in dir, open as f: locked at
// once, so that no other run takes it for its own (a stale TEMPFILE of its
// own, say), and still what the name refers to. 0 or the reason it fails.
int claim_new(os::directory dir, const char* name, os::file f, os::new_file kind, file_id* id) {
    if (!os::lock(f) || !os::settle_new(f, kind, id))
        return errno;
    const int named = os::still_named(dir, name, f, id);
    if (named < 0)
        return errno;
    return named == 0 ? CHANGED : 0; // replaced before it was locked: not ours to delete
}

} // namespace

void os::delete_if_named(directory dir, const char* name, file f, const file_id* id) {
    const int e = errno;
    if (os::still_named(dir, name, f, id) == 1)
        os::delete_named(dir, name, &f);
    os::close_quietly(f);
    errno = e;
}

stream* create_output(const char* name, const char* typed, created_file* created) {
    // The name goes straight into *created: until its identity is filled in
    // at the end, nothing is deleted by it.
    *created = created_file{};
    char* const path = created->path;
    if (!resolve_name(name, path, sizeof created->path, typed))
        return nullptr;
    // Where the system has directory handles, the directory is held from
    // here on, and the file is created, checked and deleted only through it.
    os::directory dir = os::HERE;
    std::size_t at = 0;
    if (!os::hold_directory(path, &dir, &at))
        return nullptr;
    const char* file = path + at;
    os::file f = os::NO_FILE;
    file_id id;
    int failure = 0;
    stream* s = nullptr;
    if (!os::create_new(dir, file, os::new_file::output, &f))
        failure = errno;
    else if ((failure = claim_new(dir, file, f, os::new_file::output, &id)) == 0 && !os::keep_created(f, id))
        failure = errno;
    if (failure != 0) {
        if (f != os::NO_FILE) {
            errno = failure;
            if (failure != CHANGED)
                os::delete_if_named(dir, file, f, nullptr);
            else
                os::close_quietly(f);
        }
    } else {
        created->id = id;
        created->directory = static_cast<int>(dir);
        created->name_at = at;
        if ((s = adopt(f)) == nullptr) {
            failure = ENOMEM;
            remove_created(*created);
        }
    }
    if (failure != 0) {
        os::release_directory(dir);
        *created = created_file{};
        errno = failure;
        return nullptr;
    }
    return s;
}

stream* create_tempfile() {
    // Never reused in place: a stale file is deleted and a new one made.
    if (const int refusal = remove_stale_tempfile()) {
        errno = refusal;
        return nullptr;
    }
    os::file f = os::NO_FILE;
    if (!os::create_new(os::HERE, TEMPFILE, os::new_file::tempfile, &f))
        return nullptr;
    file_id id;
    os::file data = os::NO_FILE;
    int failure = claim_new(os::HERE, TEMPFILE, f, os::new_file::tempfile, &id);
    if (failure == 0 && !os::duplicate(f, os::access::same, &data))
        failure = errno;
    stream* s = failure == 0 ? adopt(data) : nullptr;
    if (failure == 0 && s == nullptr)
        failure = errno;
    if (failure != 0) {
        errno = failure;
        if (failure != CHANGED)
            os::delete_if_named(os::HERE, TEMPFILE, f, nullptr);
        else
            os::close_quietly(f);
        return nullptr;
    }
    temp_file = f;
    temp_id = id;
    return s;
}

stream* reopen_tempfile(bool writable) {
    // Through the file that holds the lock, never by name: whatever stands
    // under the name now (a FIFO that would hang the open, another user's
    // file), the run goes on with the file it made.
    if (!temp_id.valid) {
        errno = EBADF;
        return nullptr;
    }
    os::file f = os::NO_FILE;
    if (!os::duplicate(temp_file, writable ? os::access::read_write : os::access::read, &f))
        return nullptr;
    // A duplicate shares the file position with the lock's file.
    if (!os::seek_to(f, 0)) {
        os::close_quietly(f);
        return nullptr;
    }
    return adopt(f);
}

void remove_tempfile() {
    if (!temp_id.valid)
        return;
    os::delete_if_named(os::HERE, TEMPFILE, temp_file, &temp_id);
    temp_id = file_id{};
}

} // namespace platform
