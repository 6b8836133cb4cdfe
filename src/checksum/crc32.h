// CRC-32 with the polynomial of gzip and zip (0x04C11DB7, bit-reflected,
// register preset to all ones and inverted at the end), the check value that
// packages carry for their data.
//
// Three ways to compute the same value: eight tables of 256 entries (a
// table lookup per input byte, eight bytes a step), portable; and, on x86-64
// CPUs that have it, folding with carry-less multiplication, 64 bytes a step
// with PCLMULQDQ (about five times as fast) or 128 bytes a step with the
// 256-bit VPCLMULQDQ (about twice as fast again). crc32() picks the fastest
// on first use. The tables are built then, into zero-initialised memory, so they cost
// no file size. Not for use by two threads before the first call returns.
#ifndef ZORBEK_CHECKSUM_CRC32_H
#define ZORBEK_CHECKSUM_CRC32_H

#include <cstddef>
#include <cstdint>

namespace checksum {

// The CRC-32 of the bytes already covered by `crc` followed by data[0, size).
// Start with crc = 0 (the CRC of no bytes); the result of one call goes into
// the next, so data may come in pieces of any size and alignment.
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

// The same with the table method, whatever the CPU.
std::uint32_t crc32_portable(std::uint32_t crc, const void* data, std::size_t size);
// True where crc32_folded() can run (an x86-64 CPU with PCLMULQDQ).
bool crc32_folded_available();
// The same with carry-less multiplication; only where crc32_folded_available().
std::uint32_t crc32_folded(std::uint32_t crc, const void* data, std::size_t size);
// True where crc32_folded_wide() can run (VPCLMULQDQ with AVX2, and an OS that
// keeps the 256-bit registers).
bool crc32_folded_wide_available();
// The same 128 bytes a step; only where crc32_folded_wide_available().
std::uint32_t crc32_folded_wide(std::uint32_t crc, const void* data, std::size_t size);

} // namespace checksum

#endif
