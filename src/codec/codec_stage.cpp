#include "codec/codec_stage.h"

#include "driver/failure.h"
#include "platform/memory.h"

#include <cstdint>
#include <cstdio>

namespace codec {

platform::stream* codec_source = nullptr;
platform::stream* codec_sink = nullptr;

unsigned codec_read(char* buffer, unsigned* count) {
    driver::check_interrupt();
    const std::size_t n = platform::read(codec_source, buffer, *count);
    // A read error must not look like the end of the input: that would pack a
    // truncated file, or report a good payload as damaged.
    if (platform::has_error(codec_source))
        driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);
    return static_cast<unsigned>(n);
}

unsigned codec_write(char* buffer, unsigned* count) {
    driver::check_interrupt();
    const std::size_t n = platform::write(codec_sink, buffer, *count);
    // The library takes no result from its writer, so a full disk is caught here.
    if (n != *count)
        driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);
    return static_cast<unsigned>(n);
}

void run_codec(platform::stream* temp, platform::stream* other, int direction) {
    // Both streams must stand at their first byte, or the stage would read or
    // write only part of its data. INFILE has not been read yet, so it stands
    // there whatever its seek says, and a pipe can't seek at all.
    const bool other_ready = platform::seek(other, 0) || direction == CODEC_COMPRESS;
    if (!other_ready || !platform::seek(temp, 0))
        driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);
    implode::result result;
    if (direction == CODEC_COMPRESS) {
        codec_source = other;
        codec_sink = temp;
        platform::block<std::uint8_t> work = platform::allocate_block<std::uint8_t>(IMPLODE_WORK_SIZE);
        if (!work)
            driver::fatal_error(driver::MSG_NO_MEMORY);
        std::fputs("Compressing file ...\n", stdout);
        result = implode::implode(codec_read, codec_write, work.get(), CODEC_LITERAL_MODE,
                                  CODEC_DICTIONARY_SIZE);
        std::fputs("Done compressing.\n", stdout);
    } else if (direction == CODEC_EXPAND) {
        codec_source = temp;
        codec_sink = other;
        platform::block<std::uint8_t> work = platform::allocate_block<std::uint8_t>(EXPLODE_WORK_SIZE);
        if (!work)
            driver::fatal_error(driver::MSG_NO_MEMORY);
        std::fputs("Decompressing file ...\n", stdout);
        result = implode::explode(codec_read, codec_write, work.get());
        std::fputs("Done Decompressing.\n", stdout);
    } else {
        driver::fatal_error(driver::MSG_INTERNAL);
    }
    // The work area is gone with its scope. Closing TEMPFILE writes the last of
    // a compressed stream: losing it would make a damaged package.
    if (!platform::close(temp) && direction == CODEC_COMPRESS)
        driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);
    if (result != implode::result::ok) {
        std::printf("orbek: error code %d\n", static_cast<int>(result));
        driver::fatal_error(driver::MSG_LIBRARY);
    }
}

} // namespace codec
