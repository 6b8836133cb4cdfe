/* The DOS program's first instructions, and the interrupt entries that DOS
 * calls. gcc's -m16 code takes one flat data space: data, strings and the
 * stack in one segment, addressed with 32-bit registers whose upper halves
 * are zero. So the start sets DS = ES = SS (the loader has put SS and SP on
 * the data segment), clears the upper halves of ESP and EBP, zeroes .bss,
 * which DOS does not, and leaves the rest (constructors, arguments, main) to
 * dos_start in C++. Calls into gcc's code push 32-bit return addresses
 * (calll), as its functions return with retl. */
#include "platform/dos/runtime.h"

    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    movw %ds, %bx               /* DOS starts a program with DS = ES = PSP */
    movw %ss, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %cs:data_segment  /* for the interrupt entries */
    movl $STACK_TOP, %esp
    xorl %ebp, %ebp
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %bx, dos_psp_segment
    movl $__stack_guard, %edi
    movl $DOS_GUARD_VALUE, (%edi)
    calll dos_start
    /* dos_start ends the process; should it return, end with status 1. */
    movw $0x4C01, %ax
    int $0x21

/* The data segment, kept in the code segment, where an interrupt entry finds
 * it whatever DS holds when DOS calls it. */
data_segment:
    .word 0

/* Int 23h, Ctrl-C: DOS calls it from inside one of its calls, with the
 * program's own registers and stack. dos_break_handler either ends the
 * process or returns, and then DOS goes on with its call: every register is
 * as it was. */
    .globl dos_break_entry
dos_break_entry:
    pushal
    pushw %ds
    pushw %es
    movw %cs:data_segment, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    cld
    calll dos_break_handler
    popw %es
    popw %ds
    popal
    iret

/* Int 24h, a critical error (a drive not ready, a write-protected disk): DOS
 * calls it on a stack of its own, where no C++ code may run, and allows only
 * a few of its calls. The entry keeps the error code (the low byte of DI) for
 * the failed call to report, and answers "fail": the call then returns an
 * error to the program instead of asking "Abort, Retry, Fail?". */
    .globl dos_critical_entry
dos_critical_entry:
    pushw %ds
    pushw %ax
    movw %cs:data_segment, %ax
    movw %ax, %ds
    movw %di, %ax
    movb %al, dos_critical_code
    movb $1, dos_critical_seen
    popw %ax
    popw %ds
    movb $3, %al
    iret

    .section .note.GNU-stack, "", @progbits
