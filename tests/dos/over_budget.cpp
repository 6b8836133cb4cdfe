// 24 KiB of static data beside the compressor's work area and the stack: more
// than the data segment holds, so its link must fail.
#include "platform/dos/runtime.h"

unsigned char table[24576];

int main(int argc, char**) { return table[argc]; }
