// The buffered streams. Only the calls that move bytes to and from a file are
// each system's own (platform/os_file.h); the buffering, the end-of-file and
// error indicators, and what a short write means are the same everywhere.
#include "platform/os_file.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Writes count bytes straight to the file; a failure sets the error flag.
bool write_all(stream* s, const unsigned char* bytes, std::size_t count) {
    // The system may take fewer bytes than offered, so the loop offers the rest again: of 10
    // bytes, 6 may go first and 4 next. A count of 0 is a failure, which also keeps the loop from
    // spinning.
    while (count > 0) {
        const std::size_t n = os::write_some(s, bytes, count);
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

} // namespace

std::size_t read(stream* s, void* buffer, std::size_t count) {
    // The one buffer serves both directions: filled counts bytes read ahead while reading, and
    // bytes not yet written while writing.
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
        // Tested only once the buffer is used up, so bytes that arrived before the end or an error
        // are still handed out.
        if (s->eof || s->error)
            break;
        // Large requests bypass the buffer.
        const bool direct = count - done >= STREAM_BUFFER_SIZE;
        // The buffer is empty here, so reading past it keeps the bytes in order.
        unsigned char* target = direct ? out + done : s->buffer;
        const std::size_t want = direct ? count - done : STREAM_BUFFER_SIZE;
        std::size_t got = 0;
        if (!os::read_some(s, target, want, &got)) {
            s->error = true;
            break;
        }
        // A successful read of nothing marks the end; eof then stops further reads until a seek
        // clears it.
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
    // Pending bytes belong at the old position, so they go out before the move. The error flag,
    // unlike eof, survives a seek.
    if (s->writing)
        ok = flush_buffer(s);
    s->writing = false;
    s->next = s->filled = 0;
    s->eof = false;
    return os::seek_to(s, offset) && ok;
}

bool close(stream* s) {
    bool ok = !s->error;
    int e = 0;
    // The flush's errno is saved because closing the file, which happens in either case, may
    // overwrite it; the first failure is the one reported.
    if (s->writing && !flush_buffer(s)) {
        ok = false;
        e = errno;
    }
    if (!os::close_file(s) && ok) {
        ok = false;
        e = errno;
    }
    if (!ok && e != 0)
        errno = e;
    return ok;
}

} // namespace platform
