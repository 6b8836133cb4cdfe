// The buffered streams. Only the calls that move bytes to and from a file,
// and the system's own copy between files, are each system's own
// (platform/os.h); the buffering, the end-of-file and error indicators,
// what a short write means, and how the buffers are settled before a system
// copy are the same everywhere.
#include "platform/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

// A free stream is all zeros (no initialisers: they would put the pool's
// buffers into the executable's data).
struct stream {
    os::file file;
    bool in_use;
    bool eof;
    bool error;
    bool writing;        // buffer holds bytes not yet written
    std::size_t next;    // reading: next unread byte of buffer
    std::size_t filled;  // bytes of buffer in use
    unsigned char buffer[STREAM_BUFFER_SIZE];
};

namespace {

stream pool[MAX_STREAMS];

// Writes count bytes straight to the file; a failure sets the error flag.
bool write_all(stream* s, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const std::size_t n = os::write_some(s->file, bytes, count);
        if (n == 0) {
            s->error = true;
            return false;
        }
        bytes += n;
        count -= n;
    }
    return true;
}

bool flush_buffer(stream* s) {
    if (!write_all(s, s->buffer, s->filled))
        return false;
    s->filled = 0;
    return true;
}

// Leaves both buffers empty, each stream's file position at its stream
// position: the destination's pending bytes are written out, and bytes the
// source has read ahead but the program has not consumed go to the
// destination first.
bool settle_buffers(stream* source, stream* destination) {
    if (source->writing) {
        if (!flush(source)) {
            destination->error = true;
            return false;
        }
        source->writing = false;
    } else if (source->next < source->filled) {
        const std::size_t pending = source->filled - source->next;
        if (write(destination, source->buffer + source->next, pending) != pending)
            return false;
    }
    source->next = source->filled = 0;
    return flush(destination);
}

} // namespace

stream* adopt(os::file f) {
    for (stream& s : pool) {
        if (!s.in_use) {
            s.file = f;
            s.in_use = true;
            s.eof = s.error = s.writing = false;
            s.next = s.filled = 0;
            return &s;
        }
    }
    os::close_file(f);
    errno = ENOMEM;
    return nullptr;
}

os::file file_of(const stream* s) { return s->file; }

bool at_eof(const stream* s) { return s->eof; }
bool has_error(const stream* s) { return s->error; }

std::size_t read(stream* s, void* buffer, std::size_t count) {
    if (s->writing) {
        flush_buffer(s);
        s->writing = false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        if (s->next < s->filled) {
            const std::size_t take = std::min(count - done, s->filled - s->next);
            std::memcpy(out + done, s->buffer + s->next, take);
            s->next += take;
            done += take;
            continue;
        }
        if (s->eof || s->error)
            break;
        // Large requests bypass the buffer.
        const bool direct = count - done >= STREAM_BUFFER_SIZE;
        unsigned char* target = direct ? out + done : s->buffer;
        const std::size_t want = direct ? count - done : STREAM_BUFFER_SIZE;
        std::size_t got = 0;
        if (!os::read_some(s->file, target, want, &got)) {
            s->error = true;
            break;
        }
        if (got == 0) {
            s->eof = true;
            break;
        }
        if (direct) {
            done += got;
        } else {
            s->next = 0;
            s->filled = got;
        }
    }
    return done;
}

std::size_t write(stream* s, const void* buffer, std::size_t count) {
    if (s->error)
        return 0;
    if (!s->writing) {
        s->next = s->filled = 0;
        s->writing = true;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // Only an empty buffer may be bypassed; otherwise these bytes would overtake the ones
        // waiting in it.
        if (s->filled == 0 && count - done >= STREAM_BUFFER_SIZE)
            return write_all(s, in + done, count - done) ? count : done;
        // Never 0, since a buffer that fills up is flushed in the same round.
        const std::size_t take = std::min(count - done, STREAM_BUFFER_SIZE - s->filled);
        std::memcpy(s->buffer + s->filled, in + done, take);
        s->filled += take;
        done += take;
        if (s->filled == STREAM_BUFFER_SIZE && !flush_buffer(s))
            return done - take;
    }
    return done;
}

bool flush(stream* s) { return !s->error && (!s->writing || flush_buffer(s)); }

bool seek(stream* s, std::uint64_t offset) {
    bool ok = true;
    if (s->writing)
        ok = flush_buffer(s);
    s->writing = false;
    s->next = s->filled = 0;
    s->eof = false;
    return os::seek_to(s->file, offset) && ok;
}

bool close(stream* s) {
    bool ok = !s->error;
    int e = 0;
    if (s->writing && !flush_buffer(s)) {
        ok = false;
        e = errno;
    }
    if (!os::close_file(s->file) && ok) {
        ok = false;
        e = errno;
    }
    s->in_use = false;
    s->file = os::NO_FILE;
    if (!ok && e != 0)
        errno = e;
    return ok;
}

void close_all_streams() {
    for (stream& s : pool)
        if (s.in_use)
            close(&s);
}

void abandon_all_streams(void (*close_now)(os::file f)) {
    for (stream& s : pool) {
        if (s.in_use) {
            close_now(s.file);
            s.in_use = false;
        }
    }
}

system_copy_result system_copy(stream* source, stream* destination, std::uint64_t count,
                               std::uint64_t* moved) {
    *moved = 0;
    if (source->error || destination->error) { // a failure the caller has not seen
        destination->error = true;
        errno = EIO;
        return system_copy_result::failed;
    }
    const std::size_t buffered = source->writing ? 0 : source->filled - source->next;
    if (!settle_buffers(source, destination))
        return system_copy_result::failed;
    *moved = buffered;
    std::uint64_t copied = 0;
    const os::copy_outcome outcome = os::copy_range(source->file, destination->file, count, &copied);
    if (outcome == os::copy_outcome::copied) {
        *moved += copied;
        return system_copy_result::progress;
    }
    if (outcome == os::copy_outcome::failed) {
        destination->error = true;
        return system_copy_result::failed;
    }
    // Nothing copied: the end of the source, or no copy the system can make
    // between these files. The plain reads tell which, and meet the end.
    return outcome == os::copy_outcome::none && *moved > 0 ? system_copy_result::progress
                                                          : system_copy_result::fallback;
}

} // namespace platform
