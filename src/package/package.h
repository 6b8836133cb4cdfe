// The two modes: a plain copy packs, a package unpacks.
#ifndef ZORBEK_PACKAGE_PACKAGE_H
#define ZORBEK_PACKAGE_PACKAGE_H

#include "platform/platform.h"

#include <cstdint>

namespace package {

// Writes OUTFILE = own file + marker + INFILE compressed, made executable and
// closed. Returns only on success.
void pack_package(platform::stream* own, platform::stream* input, platform::stream* output);
// Expands the payload behind the marker into OUTFILE and closes it. INFILE is
// not read. Returns only on success.
void unpack_package(platform::stream* own, std::int32_t payload_offset, platform::stream* input,
                    platform::stream* output);

} // namespace package

#endif
