#include "codec/codec_stage.h"

#include "checksum/crc32.h"
#include "failure/failure.h"
#include "failure/progress.h"
#include "platform/memory.h"

#include <cerrno>
#include <cstdint>

namespace codec {

namespace {

// A failed read or write, or an interrupt, ends the run; on threads it is
// recorded instead and stops the coder (see compress_parallel).
void fail_transfer(codec_io& io) {
    if (!io.deferring)
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    io.stop_errno = errno;
    io.stop = true;
}

} // namespace

std::size_t codec_read(void* context, void* buffer, std::size_t count) {
    auto& io = *static_cast<codec_io*>(context);
    if (io.stop)
        return 0;
    if (platform::interrupted()) {
        fail_transfer(io); // reported as the interrupt
        return 0;
    }
    const std::size_t n = platform::read(io.source, buffer, count);
    // A read error must not look like the end of the input: that would pack a
    // truncated file, or report a good payload as damaged.
    if (platform::has_error(io.source)) {
        fail_transfer(io);
        return 0;
    }
    if (io.plain_is_source) {
        io.totals.plain_crc = checksum::crc32(io.totals.plain_crc, buffer, n);
        io.totals.plain_size += n;
    }
    // Plain bytes: read so far when packing (ahead of the coder on threads),
    // written so far when unpacking.
    progress::update(io.totals.plain_size);
    return n;
}

void codec_write(void* context, const void* buffer, std::size_t count) {
    auto& io = *static_cast<codec_io*>(context);
    if (io.stop)
        return;
    if (platform::interrupted()) {
        fail_transfer(io);
        return;
    }
    // The library takes no result from its writer, so a full disk is caught here.
    if (platform::write(io.sink, buffer, count) != count) {
        fail_transfer(io);
        return;
    }
    // While the bytes are at hand: a second pass over OUTFILE would cost a
    // read of the whole file.
    if (!io.plain_is_source) {
        io.totals.plain_crc = checksum::crc32(io.totals.plain_crc, buffer, count);
        io.totals.plain_size += count;
    }
}

namespace {

// The library's coder of a level. A library built for small memory
// (IMPLODE_SMALL_MEMORY: the DOS build, whose 64 KiB data segment holds the
// compact pair's work areas beside the program) has the compact pair as its
// standard coder and its decoder, and no room for the smallest coder's work
// area: every level is the standard coder there.
implode::coder coder_of(level l) {
#ifdef IMPLODE_SMALL_MEMORY
    static_cast<void>(l);
    return implode::coder::standard;
#else
    switch (l) {
    case level::compact:
        return implode::coder::compact;
    case level::smallest:
        return implode::coder::smallest;
    case level::standard:
        break;
    }
    return implode::coder::standard;
#endif
}

// Packs on one thread, with the one work area of the serial coder.
implode::result compress_serial(codec_io& io, implode::coder coder) {
    platform::block<std::uint8_t> work = platform::allocate_block<std::uint8_t>(implode::implode_work_size(coder));
    if (!work)
        failure::fatal_error(failure::MSG_NO_MEMORY);
    failure::print_line(failure::MSG_COMPRESSING);
    const auto implode_serial = coder == implode::coder::smallest ? implode::implode_smallest_with_context
                                : coder == implode::coder::compact  ? implode::implode_compact_with_context
                                                                    : implode::implode_with_context;
    const implode::result result =
        implode_serial(codec_read, codec_write, &io, work.get(), CODEC_LITERAL_MODE, CODEC_DICTIONARY_SIZE);
    failure::print_line(failure::MSG_COMPRESSED);
    return result;
}

// Packs with `threads` coding threads beside this one. The coder reads and
// writes only on this thread, and a failed read or write, or an interrupt,
// only stops it: the run fails here, once run_jobs has returned and every
// worker thread is gone, so the clean-up meets no running job and no worker
// ever touches a file.
implode::result compress_parallel(codec_io& io, unsigned threads, implode::coder coder) {
    if (threads > platform::MAX_THREADS - 1)
        threads = platform::MAX_THREADS - 1; // and this thread: every job has a thread
    // The stream is the same on any number of threads, so memory for fewer
    // work areas means fewer threads, down to the serial coder: a run on
    // threads ends as a serial run with the same memory would.
    const std::size_t area_size = implode::implode_pipeline_work_size(coder);
    platform::block<std::uint8_t> work;
    while (threads > 1) {
        work = platform::allocate_block<std::uint8_t>(threads * area_size);
        if (work)
            break;
        threads /= 2;
    }
    if (!work)
        return compress_serial(io, coder);
    void* areas[platform::MAX_THREADS];
    for (unsigned i = 0; i < threads; ++i)
        areas[i] = work.get() + i * area_size;
    const implode::parallel_sync sync{nullptr, platform::jobs_lock, platform::jobs_unlock, platform::jobs_wait,
                                      platform::jobs_wake};
    failure::print_line(failure::MSG_COMPRESSING);
    io.deferring = true;
    const implode::result result =
        implode::implode_pipelined(coder, codec_read, codec_write, &io, areas, threads, platform::run_jobs, sync,
                                   &io.stop, CODEC_LITERAL_MODE, CODEC_DICTIONARY_SIZE);
    io.deferring = false;
    if (io.stop) {
        errno = io.stop_errno;
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL); // or the interrupt
    }
    failure::print_line(failure::MSG_COMPRESSED);
    return result;
}

} // namespace

codec_totals run_codec(platform::stream* temp, platform::stream* other, int direction, const packing& how) {
    // Both streams must stand at their first byte, or the stage would read or
    // write only part of its data. INFILE has not been read yet, so it stands
    // there whatever its seek says, and a pipe can't seek at all.
    const bool other_ready = platform::seek(other, 0) || direction == CODEC_COMPRESS;
    if (!other_ready || !platform::seek(temp, 0))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    implode::result result;
    codec_io io;
    if (direction == CODEC_COMPRESS) {
        io.source = other;
        io.sink = temp;
        io.plain_is_source = true;
        const implode::coder coder = coder_of(how.coder_level);
        // A system of one thread has no coder on threads to link.
        const bool on_threads = platform::MAX_THREADS > 1 && how.threads > 1;
        result = on_threads ? compress_parallel(io, how.threads, coder) : compress_serial(io, coder);
    } else if (direction == CODEC_EXPAND) {
        io.source = temp;
        io.sink = other;
        platform::block<std::uint8_t> work = platform::allocate_block<std::uint8_t>(implode::EXPLODE_WORK_SIZE);
        if (!work)
            failure::fatal_error(failure::MSG_NO_MEMORY);
        failure::print_line(failure::MSG_EXPANDING);
        implode::explode_totals totals;
        result = implode::explode_with_context(codec_read, codec_write, &io, work.get(), &totals);
        io.totals.stream_size = totals.input_used;
        failure::print_line(failure::MSG_EXPANDED);
    } else {
        failure::fatal_error(failure::MSG_INTERNAL);
    }
    // The work area is gone with its scope. Closing TEMPFILE writes the last of
    // a compressed stream: losing it would make a damaged package.
    if (!platform::close(temp) && direction == CODEC_COMPRESS)
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    if (result != implode::result::ok)
        failure::library_failure(static_cast<int>(result));
    return io.totals;
}

} // namespace codec
