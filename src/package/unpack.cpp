// Unpacking: the payload sits in the middle of the own file, and the
// compression stage reads its input from offset 0 to the end, so the payload
// is copied into TEMPFILE first and expanded from there.
#include "package/package.h"

#include "codec/codec_stage.h"
#include "failure/failure.h"
#include "failure/progress.h"
#include "package/copy.h"
#include "package/trailer.h"
#include "platform/memory.h"

namespace package {

void unpack_package(platform::stream* own, std::int32_t payload_offset, const run_files& files) {
    platform::stream* const output = files.output;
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
    // A payload that ends in a trailer (and padding) must expand to what the
    // trailer records; one without is of an earlier version and unpacks
    // unchecked. It runs to the end of the own file, or to a signature that
    // was added behind it.
    std::uint64_t payload_size = 0;
    std::uint64_t appended = 0;
    if (!platform::file_size(temp, &payload_size) || !platform::appended_end(own, &appended))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    const auto offset = static_cast<std::uint64_t>(payload_offset);
    if (appended < offset + payload_size)
        payload_size = appended > offset ? appended - offset : 0;
    unsigned char tail[END_BYTES];
    const std::size_t tail_length = payload_size < END_BYTES ? static_cast<std::size_t>(payload_size) : END_BYTES;
    if (!platform::seek(temp, payload_size - tail_length) || platform::read(temp, tail, tail_length) != tail_length)
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    const payload_end end = examine_payload_end(tail, payload_size);
    // A trailer that is damaged, or that this version cannot check: refusing
    // it is safer than unpacking unchecked.
    if (end.state == trailer_state::damaged || end.state == trailer_state::unknown)
        failure::fatal_error(failure::MSG_DAMAGED);
    // OUTFILE was created private. Before the first byte of data goes in it
    // gets the recorded read and write bits, and execute once it is whole;
    // without a trailer it stays private and then gets what any new file
    // gets. (OUTFILE's name in the lines, as for the permissions of a package.)
    unsigned mode = end.state == trailer_state::valid ? end.record.mode : 0600;
    if (!platform::set_permissions(output, mode & 0666))
        failure::system_failure(files.output_name, failure::MSG_INTERNAL);
    // The recorded length is checked only at the end: until then, a hint.
    progress::begin(end.record.length, end.state == trailer_state::valid);
    const codec::codec_totals totals = codec::run_codec(temp, output, codec::CODEC_EXPAND); // closes temp
    // Damage that still reaches an end code shows here even if the data
    // matched: the stream must end where the trailer begins, or be followed
    // by padding alone.
    if (!expansion_agrees(end, tail, payload_size, totals.stream_size, totals.plain_size, totals.plain_crc))
        failure::fatal_error(failure::MSG_DAMAGED);
    if (end.state != trailer_state::valid)
        mode = 0666;
    if (!platform::set_permissions(output, mode))
        failure::system_failure(files.output_name, failure::MSG_INTERNAL);
    if (!platform::close(output))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    platform::remove_tempfile();
}

} // namespace package
