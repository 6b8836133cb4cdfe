// What the fuzz targets share: the aborting check (so libFuzzer and the
// replay program both report it as a crash) and the callback adapter of the
// test support, which checks the callback contract on every call.
#ifndef ZORBEK_FUZZ_SUPPORT_H
#define ZORBEK_FUZZ_SUPPORT_H

#include "byte_callbacks.h"
#include "check.h"
#include "datagen.h"

#include <cstddef>
#include <cstdint>

#define FUZZ_CHECK TEST_CHECK
#define FUZZ_UNTRACED TEST_UNTRACED

// The entry point of every target, for libFuzzer and for the replay program.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#endif
