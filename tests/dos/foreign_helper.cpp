// Needs a libgcc helper that the DOS run-time support does not have
// (__popcountdi2, for a 64-bit population count on a 386): its link must fail.
#include "platform/dos/runtime.h"

volatile unsigned long long bits = 0xF0F0u;

int main(int, char**) { return __builtin_popcountll(bits); }
