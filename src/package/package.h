// The two modes: a plain copy packs, a package unpacks.
#ifndef ZORBEK_PACKAGE_PACKAGE_H
#define ZORBEK_PACKAGE_PACKAGE_H

#include "codec/codec_stage.h"
#include "platform/platform.h"

#include <cstdint>

namespace package {

// INFILE and OUTFILE as the command line opened them, with their names (in
// upper case, as they were opened), which the system error lines about them
// print. The names live until the process ends.
struct run_files {
    platform::stream* input = nullptr;  // at offset 0
    platform::stream* output = nullptr; // new and empty
    const char* input_name = nullptr;
    const char* output_name = nullptr;
};

// Writes OUTFILE = own file + marker + INFILE compressed as `how` says, made
// executable and closed. Returns only on success.
void pack_package(platform::stream* own, const run_files& files, const codec::packing& how);
// Expands the payload behind the marker into OUTFILE and closes it. INFILE is
// not read. Returns only on success.
void unpack_package(platform::stream* own, std::int32_t payload_offset, const run_files& files);

} // namespace package

#endif
