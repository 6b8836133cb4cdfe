// CRC-32, table-driven and folded. Every path works on the raw register (the
// CRC before its final inversion), and the folded ones end with the tables.
//
// The folding, in the bit-reflected order in which the CRC takes its bits: a
// 128-bit lane X of the message, D bits before the lane it is added to, is
// X * x^D modulo P as far as the CRC is concerned. Split X into its first
// 64 bits H (the register's low half) and its last 64 bits L: X * x^D =
// H * x^(D+64) + L * x^D, and each power may be taken modulo P, leaving two
// 64 x 32-bit carry-less products of at most 96 bits that fit the lane they
// are added to. With reflected operands a carry-less product comes out one
// bit short of the lane's order, and the constant is placed to make up for
// it, so a constant for x^n is the 32-bit remainder of x^(n-32) reflected
// and shifted left by one.
#include "checksum/crc32.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define ZORBEK_CRC32_FOLD 1
#else
#define ZORBEK_CRC32_FOLD 0
#endif

namespace checksum {
namespace {

inline constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u; // 0x04C11DB7 bit-reflected

// Table k, entry i: the register after byte i and k zero bytes; built on first
// use into zeroed memory (8 KiB that the file does not carry).
std::uint32_t slice[8][256];
bool tables_built = false;
using crc_fn = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);
crc_fn fastest = nullptr;

void build_tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (POLYNOMIAL & (0u - (c & 1u)));
        slice[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i)
            slice[k][i] = (slice[k - 1][i] >> 8) ^ slice[0][slice[k - 1][i] & 0xFFu];
    tables_built = true;
}

inline std::uint32_t load32_le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The register after data[0, size), eight bytes a step.
std::uint32_t raw_by_table(std::uint32_t r, const std::uint8_t* p, std::size_t size) {
    for (; size >= 8; size -= 8, p += 8) {
        const std::uint32_t lo = r ^ load32_le(p);
        const std::uint32_t hi = load32_le(p + 4);
        r = slice[7][lo & 0xFFu] ^ slice[6][(lo >> 8) & 0xFFu] ^ slice[5][(lo >> 16) & 0xFFu] ^
            slice[4][lo >> 24] ^ slice[3][hi & 0xFFu] ^ slice[2][(hi >> 8) & 0xFFu] ^
            slice[1][(hi >> 16) & 0xFFu] ^ slice[0][hi >> 24];
    }
    for (; size > 0; --size, ++p)
        r = slice[0][(r ^ *p) & 0xFFu] ^ (r >> 8);
    return r;
}

#if ZORBEK_CRC32_FOLD

// x^n modulo P (P with its x^32 term, in normal bit order).
constexpr std::uint32_t power_mod(unsigned n) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if ((r >> 32) & 1u)
            r ^= 0x104C11DB7ull;
    }
    return static_cast<std::uint32_t>(r);
}
constexpr std::uint64_t reflect32(std::uint32_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 32; ++i)
        r |= std::uint64_t{(v >> i) & 1u} << (31 - i);
    return r;
}
// The constant that moves a lane's half forward by x^n (see the file comment).
constexpr std::uint64_t fold_constant(unsigned n) { return reflect32(power_mod(n - 32)) << 1; }

// Four lanes of 128 bits fold 512 bits ahead; the last four fold into one
// 128 bits at a time.
constexpr std::uint64_t FOLD512_FIRST = fold_constant(512 + 64); // for H
constexpr std::uint64_t FOLD512_LAST = fold_constant(512);       // for L
constexpr std::uint64_t FOLD128_FIRST = fold_constant(128 + 64);
constexpr std::uint64_t FOLD128_LAST = fold_constant(128);
constexpr std::uint64_t FOLD1024_FIRST = fold_constant(1024 + 64);
constexpr std::uint64_t FOLD1024_LAST = fold_constant(1024);
constexpr std::uint64_t FOLD256_FIRST = fold_constant(256 + 64);
constexpr std::uint64_t FOLD256_LAST = fold_constant(256);
constexpr std::size_t FOLD_FROM = 64;       // shorter data goes by the tables
constexpr std::size_t WIDE_FOLD_FROM = 256; // shorter data goes by 128-bit folding

__attribute__((target("pclmul"))) inline __m128i fold(__m128i lane, __m128i constants, __m128i next) {
    const __m128i first = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i last = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, last), next);
}

// Folds the rest of the data, 16 bytes at a time, into the lane `x` that
// holds everything before `p`, and reduces it.
__attribute__((target("pclmul"))) std::uint32_t finish_folding(__m128i x, const std::uint8_t* p, std::size_t size) {
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FOLD128_LAST), static_cast<long long>(FOLD128_FIRST));
    for (; size >= 16; size -= 16, p += 16)
        x = fold(x, by128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    // What is left to reduce is these 16 bytes on an empty register, then the
    // tail: the tables do both.
    std::uint8_t lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
    return raw_by_table(raw_by_table(0, lane, 16), p, size);
}

__attribute__((target("pclmul"))) std::uint32_t raw_by_folding(std::uint32_t r, const std::uint8_t* p,
                                                               std::size_t size) {
    if (size < FOLD_FROM)
        return raw_by_table(r, p, size);
    const auto load = [](const std::uint8_t* at) __attribute__((always_inline)) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // The register goes into the message's first 32 bits: what the register
    // holds is owed by the bits that follow it.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(r)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    size -= 64;
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(FOLD512_LAST), static_cast<long long>(FOLD512_FIRST));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FOLD128_LAST), static_cast<long long>(FOLD128_FIRST));
    for (; size >= 64; size -= 64, p += 64) {
        x0 = fold(x0, by512, load(p));
        x1 = fold(x1, by512, load(p + 16));
        x2 = fold(x2, by512, load(p + 32));
        x3 = fold(x3, by512, load(p + 48));
    }
    __m128i x = fold(x0, by128, x1);
    x = fold(x, by128, x2);
    x = fold(x, by128, x3);
    return finish_folding(x, p, size);
}

// The same with 256-bit registers, two lanes each (VPCLMULQDQ): twice the
// products per instruction, which is what limits the 128-bit loop.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i wide_fold(__m256i lanes, __m256i constants,
                                                                          __m256i next) {
    const __m256i first = _mm256_clmulepi64_epi128(lanes, constants, 0x00);
    const __m256i last = _mm256_clmulepi64_epi128(lanes, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(first, last), next);
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i load256(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The constants for both lanes of a register.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i both(std::uint64_t first, std::uint64_t last) {
    return _mm256_set_epi64x(static_cast<long long>(last), static_cast<long long>(first),
                             static_cast<long long>(last), static_cast<long long>(first));
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) std::uint32_t raw_by_wide_folding(std::uint32_t r,
                                                                                   const std::uint8_t* p,
                                                                                   std::size_t size) {
    if (size < WIDE_FOLD_FROM)
        return raw_by_folding(r, p, size);
    __m256i y0 = _mm256_xor_si256(load256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(r)));
    __m256i y1 = load256(p + 32);
    __m256i y2 = load256(p + 64);
    __m256i y3 = load256(p + 96);
    p += 128;
    size -= 128;
    const __m256i by1024 = both(FOLD1024_FIRST, FOLD1024_LAST);
    for (; size >= 128; size -= 128, p += 128) {
        y0 = wide_fold(y0, by1024, load256(p));
        y1 = wide_fold(y1, by1024, load256(p + 32));
        y2 = wide_fold(y2, by1024, load256(p + 64));
        y3 = wide_fold(y3, by1024, load256(p + 96));
    }
    // Each register's lanes lie 256 bits before the next register's.
    const __m256i by256 = both(FOLD256_FIRST, FOLD256_LAST);
    __m256i y = wide_fold(y0, by256, y1);
    y = wide_fold(y, by256, y2);
    y = wide_fold(y, by256, y3);
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(FOLD128_LAST), static_cast<long long>(FOLD128_FIRST));
    const __m128i x = fold(_mm256_castsi256_si128(y), by128, _mm256_extracti128_si256(y, 1));
    // Clear the upper halves before any code without VEX encoding runs, the
    // rest of this CRC and the caller's: with them dirty, such code runs at
    // half speed on some CPUs. The compiler leaves it out before the tail call.
    _mm256_zeroupper();
    return finish_folding(x, p, size);
}

// CPUID leaf 1, ECX bit 1. Asked directly: the compiler's CPU model support
// would bring several KiB of detection code into every package.
bool cpu_has_pclmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0;
}

// VPCLMULQDQ and AVX2 (leaf 7), and an OS that saves the 256-bit registers
// (XCR0 bits 1 and 2, readable when leaf 1 reports OSXSAVE).
bool cpu_has_wide_clmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!cpu_has_pclmul() || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 ||
        (ecx & bit_AVX) == 0)
        return false;
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6u) != 6u)
        return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0 &&
           (ecx & bit_VPCLMULQDQ) != 0;
}

#else

bool cpu_has_pclmul() { return false; }
bool cpu_has_wide_clmul() { return false; }

#endif

void init() {
    if (!tables_built)
        build_tables();
#if ZORBEK_CRC32_FOLD
    fastest = cpu_has_wide_clmul() ? raw_by_wide_folding : cpu_has_pclmul() ? raw_by_folding : raw_by_table;
#else
    fastest = raw_by_table;
#endif
}

} // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size) {
    if (fastest == nullptr)
        init();
    return ~fastest(~crc, static_cast<const std::uint8_t*>(data), size);
}

std::uint32_t crc32_portable(std::uint32_t crc, const void* data, std::size_t size) {
    if (!tables_built)
        build_tables();
    return ~raw_by_table(~crc, static_cast<const std::uint8_t*>(data), size);
}

bool crc32_folded_available() { return cpu_has_pclmul(); }
bool crc32_folded_wide_available() { return cpu_has_wide_clmul(); }

std::uint32_t crc32_folded(std::uint32_t crc, const void* data, std::size_t size) {
#if ZORBEK_CRC32_FOLD
    if (!tables_built)
        build_tables();
    return ~raw_by_folding(~crc, static_cast<const std::uint8_t*>(data), size);
#else
    return crc32_portable(crc, data, size);
#endif
}

std::uint32_t crc32_folded_wide(std::uint32_t crc, const void* data, std::size_t size) {
#if ZORBEK_CRC32_FOLD
    if (!tables_built)
        build_tables();
    return ~raw_by_wide_folding(~crc, static_cast<const std::uint8_t*>(data), size);
#else
    return crc32_portable(crc, data, size);
#endif
}

} // namespace checksum
