/* int 21h 4B00h, load and execute a program, for the test runner. DOS 2
 * loses every register but CS:IP in this call, so the stack and the segment
 * registers are kept where the code segment can find them again.
 *
 * std::uint16_t runner_exec(const char* path, void* parameter_block):
 * 0 on success, else the DOS error code. */
    .code16
    .text
    .globl runner_exec
runner_exec:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %edx
    movl 12(%ebp), %ebx
    pushw %ds
    pushw %es
    movw %ss, %cs:saved_ss
    movl %esp, %cs:saved_esp
    movw $0x4B00, %ax
    int $0x21
    cli
    movw %cs:saved_ss, %ss
    movl %cs:saved_esp, %esp
    sti
    popw %es
    popw %ds
    jc 1f
    xorl %eax, %eax
    jmp 2f
1:  movzwl %ax, %eax
2:  cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

saved_ss:
    .word 0
saved_esp:
    .long 0

    .section .note.GNU-stack, "", @progbits
