// What the interop tests share: their byte buffers and whole files in and
// out. Peer programs run through the test support's child runner
// (cli_harness.h), each in a scratch directory of its own, with standard
// input from /dev/null, their output captured, a limit on the size of any
// file they write and a time limit after which the whole process group is
// killed: some peers never stop on a damaged or cut-off stream.
#ifndef ZORBEK_INTEROP_INTEROP_H
#define ZORBEK_INTEROP_INTEROP_H

#include "files.h"

#include <cstdint>
#include <vector>

namespace interop {

using bytes = std::vector<std::uint8_t>;

using test::read_file; // throws if it can't be opened
using test::write_file;

} // namespace interop

#endif
