// The helpers gcc calls for 64-bit arithmetic that a 386 has no instruction
// for. The host's libgcc has them only as 32-bit code, which links and then
// fails in real mode, so the DOS build links no libgcc at all: these are
// built -m16 like the rest, and a reference to any helper not here fails
// the link. Written with 32-bit divisions only, never a 64-bit one, which
// would call back into them.
#include <cstdint>

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// high:low / divisor with high < divisor: one 386 division.
u32 divide_step(u32 high, u32 low, u32 divisor, u32* remainder) {
    u32 quotient = 0;
    u32 rest = 0;
    asm("divl %4" : "=a"(quotient), "=d"(rest) : "a"(low), "d"(high), "rm"(divisor));
    *remainder = rest;
    return quotient;
}

u64 divide(u64 n, u64 d, u64* remainder) {
    const auto d_high = static_cast<u32>(d >> 32);
    const auto d_low = static_cast<u32>(d);
    if (d_high == 0) {
        // A divisor of 32 bits: two long divisions, high word first.
        const auto n_high = static_cast<u32>(n >> 32);
        u32 rest = 0;
        const u32 q_high = n_high >= d_low ? divide_step(0, n_high, d_low, &rest) : 0;
        const u32 q_low = divide_step(n_high >= d_low ? rest : n_high, static_cast<u32>(n), d_low, &rest);
        *remainder = rest;
        return u64{q_high} << 32 | q_low;
    }
    // A divisor above 32 bits: the quotient has at most 32 bits; shift and
    // subtract from the highest bit it can have.
    int shift = __builtin_clz(d_high) - __builtin_clz(static_cast<u32>(n >> 32) | 1);
    u64 quotient = 0;
    if (n >= d && shift >= 0) {
        for (d <<= shift; shift >= 0; --shift, d >>= 1) {
            quotient <<= 1;
            if (n >= d) {
                n -= d;
                quotient |= 1;
            }
        }
    }
    *remainder = n;
    return quotient;
}

} // namespace

extern "C" {

u64 __udivdi3(u64 n, u64 d);
u64 __umoddi3(u64 n, u64 d);
u64 __udivmoddi4(u64 n, u64 d, u64* remainder);
std::int64_t __divdi3(std::int64_t n, std::int64_t d);
std::int64_t __moddi3(std::int64_t n, std::int64_t d);
int __ctzdi2(u64 x);
int __clzdi2(u64 x);

u64 __udivdi3(u64 n, u64 d) {
    u64 rest = 0;
    return divide(n, d, &rest);
}

u64 __umoddi3(u64 n, u64 d) {
    u64 rest = 0;
    divide(n, d, &rest);
    return rest;
}

// Quotient and remainder at once, where a caller wants both.
u64 __udivmoddi4(u64 n, u64 d, u64* remainder) {
    u64 rest = 0;
    const u64 q = divide(n, d, &rest);
    if (remainder != nullptr)
        *remainder = rest;
    return q;
}

// Signed: the magnitudes divided, the quotient negative when the signs
// differ, the remainder with the sign of n (rounding towards zero).
std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
    const u64 a = n < 0 ? 0 - static_cast<u64>(n) : static_cast<u64>(n);
    const u64 b = d < 0 ? 0 - static_cast<u64>(d) : static_cast<u64>(d);
    u64 rest = 0;
    const u64 q = divide(a, b, &rest);
    return static_cast<std::int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
    const u64 a = n < 0 ? 0 - static_cast<u64>(n) : static_cast<u64>(n);
    const u64 b = d < 0 ? 0 - static_cast<u64>(d) : static_cast<u64>(d);
    u64 rest = 0;
    divide(a, b, &rest);
    return static_cast<std::int64_t>(n < 0 ? 0 - rest : rest);
}

int __ctzdi2(u64 x) {
    const auto low = static_cast<u32>(x);
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<u32>(x >> 32));
}

int __clzdi2(u64 x) {
    const auto high = static_cast<u32>(x >> 32);
    return high != 0 ? __builtin_clz(high) : 32 + __builtin_clz(static_cast<u32>(x));
}

} // extern "C"
