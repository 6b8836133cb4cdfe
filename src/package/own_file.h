// Whether the own file may be packed. A plain copy packs, with whatever was
// appended behind its program; a file cut inside its program or its marker,
// or a package whose marker was damaged, must not: its package would not
// run, or a damaged package would pack itself instead of unpacking. Where
// the program part ends comes from the executable's own headers.
#ifndef ZORBEK_PACKAGE_OWN_FILE_H
#define ZORBEK_PACKAGE_OWN_FILE_H

#include "package/marker.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace package {

// Whether an own file of file_size bytes, whose program part ends at
// program_end and is followed by the tail bytes (the first tail_length of
// what lies behind it, at most 12), is cut: shorter than its program, or
// followed by 1 to 11 bytes that begin the marker, as a package cut inside
// its marker is. Such a file must not be packed: the package would not run,
// or would take the cut marker's remains for part of its program.
bool own_file_is_cut(std::uint64_t program_end, std::uint64_t file_size, const unsigned char* tail,
                     std::size_t tail_length, const marker& m);
// Whether an own file without the marker is a package whose marker was
// damaged rather than a plain copy with bytes appended: bytes follow its
// program (behind: the first behind_length of them, at most 12), and either
// they are the marker with at most 2 bytes changed (a byte missing at the
// end counts as changed), or the file ends in an intact trailer. Unpacked
// as a plain copy, such a package would pack itself instead.
bool damaged_marker(const unsigned char* behind, std::size_t behind_length, const marker& m,
                    bool ends_in_trailer);
// Ends the run when the own file must not be packed: with "Internal error"
// when it is cut, with the damaged line when it is a package whose marker
// was damaged. Leaves the own stream at offset 0.
void refuse_unfit_own_file(platform::stream* own);

} // namespace package

#endif
