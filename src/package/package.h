// The two modes: a plain copy packs, a package unpacks.
#ifndef ZORBEK_PACKAGE_PACKAGE_H
#define ZORBEK_PACKAGE_PACKAGE_H

#include "codec/codec_stage.h"
#include "platform/platform.h"

#include <cstdint>

namespace package {

// Writes OUTFILE = own file + marker + INFILE compressed as `how` says, made
// executable and closed. Returns only on success.
void pack_package(platform::stream* own, platform::stream* input, platform::stream* output,
                  const codec::packing& how);
// Expands the payload behind the marker into OUTFILE and closes it. INFILE is
// not read. Returns only on success.
void unpack_package(platform::stream* own, std::int32_t payload_offset, platform::stream* input,
                    platform::stream* output);

} // namespace package

#endif
