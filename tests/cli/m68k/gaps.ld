/* Sections at addresses that are not page-aligned, with gaps between them. */
ENTRY(_start)
SECTIONS {
  .text 0x100402 : { *(.text.start) *(.text*) }
  .rodata 0x100A06 : { *(.rodata*) }
  .data 0x101236 : { *(.data*) }
  .bss : { *(.bss*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
