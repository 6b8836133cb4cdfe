// pklib, the implode/explode inside libstorm, called in process. This header
// declares only wrappers; pklib's own entry points are declared in
// pklib_peer.cpp, which does not see our implode.h (pklib's C function
// `implode` and our namespace `implode` can't share one translation unit).
#ifndef ZORBEK_INTEROP_PKLIB_PEER_H
#define ZORBEK_INTEROP_PKLIB_PEER_H

#include "interop.h"

namespace interop {

struct pklib_coded {
    unsigned result = 0xFFFF; // pklib's own result code
    bytes data;
};

// pklib's implode of `input`: type 0 = binary, 1 = ASCII; dsize 1024, 2048 or
// 4096. Each call gets a fresh cleared 64 KiB work buffer, so the output is
// reproducible.
pklib_coded pklib_implode(const bytes& input, unsigned type, unsigned dsize);

// pklib's explode of `stream`; each read is given as many bytes as it asks
// for while they last.
pklib_coded pklib_explode(const bytes& stream);

} // namespace interop

#endif
