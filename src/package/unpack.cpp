// Unpacking: the payload sits in the middle of the own file, and the
// compression stage reads its input from offset 0 to the end, so the payload
// is copied into TEMPFILE first and expanded from there.
#include "package/package.h"

#include "codec/codec_stage.h"
#include "failure/failure.h"
#include "package/layout.h"
#include "package/trailer.h"
#include "platform/memory.h"

namespace package {

void unpack_package(platform::stream* own, std::int32_t payload_offset, platform::stream*,
                    platform::stream* output) {
    platform::stream* temp = platform::create_tempfile();
    if (temp == nullptr)
        failure::system_failure(failure::PREFIX_TEMPFILE, failure::MSG_TEMPFILE);
    {
        platform::block<unsigned char> buffer = platform::allocate_block<unsigned char>(BLOCK_SIZE);
        if (!buffer)
            failure::fatal_error(failure::MSG_NO_MEMORY);
        // Copied from anywhere else, the own file's bytes would pass for a payload.
        if (!platform::seek(own, static_cast<std::uint64_t>(payload_offset))) {
            buffer.reset();
            failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
        }
        if (copy_stream(own, temp, buffer.get()) != copy_result::complete) {
            buffer.reset();
            failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
        }
    }
    // A close that loses the payload's last bytes would be met as a damaged
    // payload; report the write failure itself instead.
    if (!platform::close(temp))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);

    temp = platform::reopen_tempfile(false);
    if (temp == nullptr)
        failure::system_failure(failure::PREFIX_TEMPFILE, failure::MSG_TEMPFILE);
    // A payload that ends in a trailer must expand to what the trailer
    // records; one without is of an earlier version and unpacks unchecked.
    std::uint64_t payload_size = 0;
    if (!platform::file_size(temp, &payload_size))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    trailer record;
    trailer_state state = trailer_state::absent;
    if (payload_size >= TRAILER_SIZE) {
        unsigned char bytes[TRAILER_SIZE];
        if (!platform::seek(temp, payload_size - TRAILER_SIZE) ||
            platform::read(temp, bytes, TRAILER_SIZE) != TRAILER_SIZE)
            failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
        state = decode_trailer(bytes, &record);
    }
    if (state == trailer_state::damaged)
        failure::fatal_error(failure::MSG_DAMAGED);
    // OUTFILE was created private. Before the first byte of data goes in it
    // gets the recorded read and write bits, and execute once it is whole;
    // without a trailer it stays private and then gets what any new file
    // gets. (OUTFILE's name in the lines, as for the permissions of a package.)
    unsigned mode = state == trailer_state::valid ? record.mode : 0600;
    if (!platform::set_permissions(output, mode & 0666))
        failure::system_failure(failure::output_path, failure::MSG_INTERNAL);
    const codec::codec_totals totals = codec::run_codec(temp, output, codec::CODEC_EXPAND); // closes temp
    if (state == trailer_state::valid) {
        // The stream must end where the trailer begins: damage that still
        // reaches an end code elsewhere shows here even if the data matched.
        if (totals.stream_size != payload_size - TRAILER_SIZE || totals.plain_size != record.length ||
            totals.plain_crc != record.crc)
            failure::fatal_error(failure::MSG_DAMAGED);
    } else {
        mode = 0666;
    }
    if (!platform::set_permissions(output, mode))
        failure::system_failure(failure::output_path, failure::MSG_INTERNAL);
    if (!platform::close(output))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    platform::remove_tempfile();
}

} // namespace package
