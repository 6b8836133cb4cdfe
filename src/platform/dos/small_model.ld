/* A real-mode MS-DOS executable of the small memory model: one code segment
 * and one data segment (data, heap and stack) of at most 64 KiB each. The
 * linker writes the 32-byte MZ header itself; `objcopy -O binary` then gives
 * the file. No relocations are needed: the loader places SS from the header,
 * and the start file sets DS and ES from SS.
 *
 * File: header (2 paragraphs), code (padded to a paragraph), data. Memory
 * past the image: the rest of the 64 KiB data segment (.bss, heap, stack),
 * asked for as both the minimum and the maximum, so that a program that
 * starts others leaves them the rest of memory.
 *
 * Data segment, by offset:
 *   0                16 zero bytes, so that no object has the address 0
 *                    (a write through a null pointer lands there and is
 *                    found at exit)
 *   .data            constructors' table, read-only data, data
 *   .bss             zeroed by the start file
 *   heap             up to the guard word
 *   guard            4 bytes, checked at exit and at every allocation
 *   stack            STACK_RESERVE bytes to the end of the segment
 *
 * Set with --defsym (cmake/dos.cmake), and not given defaults here, which ld
 * would see in the checks below in place of the values set: HEAP_LARGEST, the
 * largest heap block the program asks for; STACK_RESERVE; BUDGET_ENFORCED, 1
 * to fail the link when the data segment can't hold them (0 only to measure
 * a program that can't fit). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

/* Block headers, alignment and the small blocks that live beside the largest
 * one (names, the marker). */
HEAP_OVERHEAD = 128;
SEGMENT_SIZE = 0x10000;
GUARD_SIZE = 4;
/* The first push lands below 0xFFF0, and frames addressed from ESP stay
 * inside the segment. */
STACK_TOP = 0xFFF0;

SECTIONS {
  .header 0 : AT(0) {
    SHORT(0x5A4D)                          /* "MZ" */
    SHORT(__image_size % 512)              /* bytes in the last page */
    SHORT((__image_size + 511) / 512)      /* pages */
    SHORT(0)                               /* relocations */
    SHORT(2)                               /* header paragraphs */
    SHORT(__extra_paragraphs)              /* minimum memory past the image */
    SHORT(__extra_paragraphs)              /* maximum */
    SHORT(__code_paragraphs)               /* SS, from the image's start */
    SHORT(STACK_TOP)                       /* SP */
    SHORT(0)                               /* checksum */
    SHORT(_start)                          /* IP */
    SHORT(0)                               /* CS */
    SHORT(0x1C)                            /* relocation table */
    SHORT(0)                               /* overlay */
    LONG(0)
  }

  .text 0 : AT(0x20) {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);
  __code_paragraphs = __code_size / 16;

  .data 0 : AT(0x20 + __code_size) {
    __null_area = .;
    LONG(0) LONG(0) LONG(0) LONG(0)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  __data_size = SIZEOF(.data);
  __image_size = 0x20 + __code_size + __data_size;

  .bss (ADDR(.data) + SIZEOF(.data)) (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __stack_limit = SEGMENT_SIZE - STACK_RESERVE;
  __stack_guard = __stack_limit - GUARD_SIZE;
  __heap_end = __stack_guard;
  __extra_paragraphs = (SEGMENT_SIZE - __data_size + 15) / 16;

  /* What a dynamic or position-independent link would fill: must stay empty. */
  .unused (NOLOAD) : { *(.got .got.* .igot .igot.* .plt .plt.* .iplt) *(.rel .rel.*) }

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.*) }
}

ASSERT(SIZEOF(.unused) == 0, "the program needs a dynamic or position-independent link")
ASSERT(__code_size <= SEGMENT_SIZE, "the code does not fit one 64 KiB segment")
ASSERT(__heap_start < __heap_end, "static data leaves no room for the heap and the stack")
ASSERT(!BUDGET_ENFORCED || __bss_end + HEAP_LARGEST + HEAP_OVERHEAD + GUARD_SIZE + STACK_RESERVE <= SEGMENT_SIZE,
       "the data segment can't hold static data, the largest heap block and the stack")
