// Packing: the compressed input is made in TEMPFILE first, because OUTFILE must
// receive the own file and the marker before the payload, and the compression
// stage always writes its output from offset 0.
#include "package/package.h"

#include "codec/codec_stage.h"
#include "failure/failure.h"
#include "failure/progress.h"
#include "package/copy.h"
#include "package/marker.h"
#include "package/own_file.h"
#include "package/trailer.h"
#include "platform/memory.h"

namespace package {
namespace {

// A package holds INFILE's data: it gets INFILE's read and write bits
// (input_mode) and no others, and, once it is complete, execute wherever it
// may be read.
bool give_package_mode(const platform::stream* output, unsigned input_mode, bool runnable) {
    unsigned mode = input_mode & 0666;
    if (runnable)
        mode |= (mode & 0444) >> 2;
    return platform::set_permissions(output, mode);
}

} // namespace

void pack_package(platform::stream* own, const run_files& files, const codec::packing& how) {
    platform::stream* const input = files.input;
    platform::stream* const output = files.output;
    refuse_unfit_own_file(own);
    // INFILE was opened without waiting; its content is wanted now.
    if (!platform::start_reading(input))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    // The trailer records INFILE's bits, for unpacking to give back; the
    // package's own are made from them.
    trailer record;
    if (!platform::permissions(input, &record.mode))
        failure::system_failure(files.input_name, failure::MSG_INTERNAL);
    // The package will hold INFILE's data: before any of it is written, no
    // one may open the package who may not read INFILE.
    if (!give_package_mode(output, record.mode, false))
        failure::system_failure(files.output_name, failure::MSG_INTERNAL);
    platform::stream* temp = platform::create_tempfile();
    if (temp == nullptr)
        failure::system_failure(failure::PREFIX_TEMPFILE, failure::MSG_TEMPFILE);
    // A file that another program writes while it is read would give a
    // package of neither version. Its version is taken before the first read
    // and after the last, before OUTFILE (which may be INFILE itself) is
    // written. A pipe or a device can't be compared and is taken as it comes.
    platform::file_version before;
    if (!platform::version_of(input, &before))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    progress::begin(before.size, before.regular); // a pipe's size is not known
    const codec::codec_totals totals = codec::run_codec(temp, input, codec::CODEC_COMPRESS, how); // closes temp
    record.crc = totals.plain_crc;
    record.length = totals.plain_size;
    platform::file_version after;
    if (!platform::version_of(input, &after))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    if (!platform::same_version(before, after))
        failure::fatal_error(failure::MSG_INFILE_CHANGED);

    temp = platform::reopen_tempfile(true);
    if (temp == nullptr)
        failure::system_failure(failure::PREFIX_TEMPFILE, failure::MSG_TEMPFILE);
    const marker m = make_marker();
    package_marker = m.text;
    {
        platform::block<unsigned char> buffer = platform::allocate_block<unsigned char>(BLOCK_SIZE);
        if (!buffer)
            failure::fatal_error(failure::MSG_NO_MEMORY);
        // The own stream stands at offset 0, where the marker search left it.
        // The own file and the marker are each written through to OUTFILE
        // before the next step, so a full disk is reported by the step whose
        // bytes it refused, not by a later one that merely flushed them.
        if (copy_stream(own, output, buffer.get()) != copy_result::complete ||
            !platform::flush(output)) {
            buffer.reset();
            failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
        }
        if (platform::write(output, m.text, m.length) != m.length || !platform::flush(output))
            failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_MARKER);
        if (copy_stream(temp, output, buffer.get()) != copy_result::complete) {
            buffer.reset();
            failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
        }
    }
    // The trailer last: the end of the file is where an unpacker looks for it.
    unsigned char bytes[TRAILER_SIZE];
    encode_trailer(record, bytes);
    if (platform::write(output, bytes, TRAILER_SIZE) != TRAILER_SIZE)
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    // A package is run directly, so it gets execute bits where it may be
    // read, as a linker gives its output. Closing writes the last buffered
    // bytes: a package that lost them must not count as written, and TEMPFILE
    // stays for inspection.
    if (!give_package_mode(output, record.mode, true))
        failure::system_failure(files.output_name, failure::MSG_INTERNAL);
    if (!platform::close(output))
        failure::system_failure(failure::PREFIX_TRANSFER, failure::MSG_INTERNAL);
    platform::close(temp); // only read through: a failed close loses nothing
    platform::remove_tempfile();
}

} // namespace package
