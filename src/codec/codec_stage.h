// The compression stage: runs the implode library between the TEMPFILE
// stream (always the compressed side) and a plain stream.
#ifndef ZORBEK_CODEC_STAGE_H
#define ZORBEK_CODEC_STAGE_H

#include "implode/implode.h"
#include "platform/platform.h"

#include <cstddef>

namespace codec {

inline constexpr int CODEC_COMPRESS = 0; // plain stream -> TEMPFILE
inline constexpr int CODEC_EXPAND = 1;   // TEMPFILE -> plain stream
inline constexpr std::size_t IMPLODE_WORK_SIZE = implode::IMPLODE_WORK_SIZE;
inline constexpr std::size_t EXPLODE_WORK_SIZE = implode::EXPLODE_WORK_SIZE;
// Every payload is written with binary literals and the largest dictionary.
inline constexpr unsigned CODEC_LITERAL_MODE = implode::LITERALS_BINARY;
inline constexpr unsigned CODEC_DICTIONARY_SIZE = 4096;

// The library's callbacks carry no context, so the streams they work on are
// process-wide; they mean something only during run_codec.
extern platform::stream* codec_source;
extern platform::stream* codec_sink;

unsigned codec_read(char* buffer, unsigned* count);
unsigned codec_write(char* buffer, unsigned* count);

// Compresses other into temp, or expands temp into other; both are rewound
// first. Returns only on success, with temp closed and other still open.
void run_codec(platform::stream* temp, platform::stream* other, int direction);

} // namespace codec

#endif
