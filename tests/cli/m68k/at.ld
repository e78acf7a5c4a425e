/* .data runs at 0x10C000 and is loaded at 0x100800, apart from the code. */
ENTRY(_start)
SECTIONS {
  .text 0x100000 : { *(.text.start) *(.text*) *(.rodata*) }
  .data 0x10C000 : AT(0x100800) { *(.data*) }
  .bss : { *(.bss*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
