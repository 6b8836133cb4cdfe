// The compression stage: runs the implode library between the TEMPFILE
// stream (always the compressed side) and a plain stream, and takes the
// CRC-32 of the plain bytes as they pass.
#ifndef ZORBEK_CODEC_STAGE_H
#define ZORBEK_CODEC_STAGE_H

#include "implode/implode.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace codec {

inline constexpr int CODEC_COMPRESS = 0; // plain stream -> TEMPFILE
inline constexpr int CODEC_EXPAND = 1;   // TEMPFILE -> plain stream
// Every payload is written with binary literals and the largest dictionary.
inline constexpr unsigned CODEC_LITERAL_MODE = implode::LITERALS_BINARY;
inline constexpr unsigned CODEC_DICTIONARY_SIZE = 4096;

// What one run_codec saw of its data.
struct codec_totals {
    std::uint32_t plain_crc = 0;     // CRC-32 of the plain bytes read or written
    std::uint64_t plain_size = 0;    // their number
    std::uint64_t stream_size = 0;   // expanding: bytes of the implode stream, up to its end code
};

// The two streams of one run, handed to the library's callbacks as their
// context.
struct codec_io {
    platform::stream* source = nullptr;
    platform::stream* sink = nullptr;
    bool plain_is_source = false; // compressing: the CRC is taken of what is read
    codec_totals totals;
    // Packing on threads: a failed read or write, or an interrupt, is recorded
    // here and stops the coder, and the run fails once no other thread runs.
    bool deferring = false;
    bool stop = false;  // a failure was recorded
    int stop_errno = 0; // with the system's error number
};

std::size_t codec_read(void* context, void* buffer, std::size_t count);
void codec_write(void* context, const void* buffer, std::size_t count);

// The levels a user picks the coder by (ZORBEK_LEVEL): each is a trade of
// size, speed and memory.
enum class level : unsigned {
    compact = 1,  // for small memory; larger streams than standard
    standard = 2, // the library's default coder
    smallest = 3, // the shortest stream, slower
};

// How packing codes, as the driver read it from the environment.
struct packing {
    level coder_level = level::standard;
    // 1: the serial coder, one work area; more: that many coding threads
    // beside the one that reads and writes, of which the stage runs at most
    // platform::MAX_THREADS - 1, so that every job has a thread.
    unsigned threads = 1;
};

// Compresses other into temp as `how` says, or expands temp into other; both
// are rewound first. Returns only on success, with temp closed and other
// still open.
codec_totals run_codec(platform::stream* temp, platform::stream* other, int direction, const packing& how = {});

} // namespace codec

#endif
