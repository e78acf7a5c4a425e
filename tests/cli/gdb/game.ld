/* Code from address 0 (the entry point after the first function), the data in work RAM at 0x100000, loaded where it runs. */
ENTRY(_start)
SECTIONS {
  .text 0 : { *(.text) *(.text.start) *(.rodata*) . = ALIGN(2); }
  .data 0x100000 : { *(.data*) . = ALIGN(2); }
  .bss (NOLOAD) : { *(.bss*) *(COMMON) . = ALIGN(2); }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
