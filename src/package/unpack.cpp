// Unpacking: the payload sits in the middle of the own file, and the
// compression stage reads its input from offset 0 to the end, so the payload
// is copied into TEMPFILE first and expanded from there.
#include "package/package.h"

#include "codec/codec_stage.h"
#include "driver/failure.h"
#include "package/layout.h"
#include "platform/memory.h"

namespace package {

void unpack_package(platform::stream* own, std::int32_t payload_offset, platform::stream*,
                    platform::stream* output) {
    platform::stream* temp = platform::create_tempfile();
    if (temp == nullptr)
        driver::system_failure(driver::PREFIX_TEMPFILE, driver::MSG_TEMPFILE);
    {
        platform::block<unsigned char> buffer = platform::allocate_block<unsigned char>(BLOCK_SIZE);
        if (!buffer)
            driver::fatal_error(driver::MSG_NO_MEMORY);
        // Copied from anywhere else, the own file's bytes would pass for a payload.
        if (!platform::seek(own, static_cast<std::uint64_t>(payload_offset))) {
            buffer.reset();
            driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);
        }
        if (copy_stream(own, temp, buffer.get()) != copy_result::complete) {
            buffer.reset();
            driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);
        }
    }
    // A close that loses the payload's last bytes would be met as a damaged
    // payload; report the write failure itself instead.
    if (!platform::close(temp))
        driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);

    temp = platform::reopen_tempfile(false);
    if (temp == nullptr)
        driver::system_failure(driver::PREFIX_TEMPFILE, driver::MSG_TEMPFILE);
    codec::run_codec(temp, output, codec::CODEC_EXPAND); // closes temp
    if (!platform::close(output))
        driver::system_failure(driver::PREFIX_TRANSFER, driver::MSG_INTERNAL);
    platform::remove_tempfile();
}

} // namespace package
