/* A cartridge's program ROM: vectors at 0, code from 0x400, the initial data stored in ROM
   after the code and run in work RAM, a bank at 0x200000. */
ENTRY(_start)
MEMORY {
  rom (rx)   : ORIGIN = 0x000000, LENGTH = 0x100000
  wram (rwx) : ORIGIN = 0x100000, LENGTH = 0x10000
  bank (r)   : ORIGIN = 0x200000, LENGTH = 0x100000
}
SECTIONS {
  .vectors 0 : { KEEP(*(.vectors)) } > rom
  .text 0x400 : { *(.text.start) *(.text*) *(.rodata*) } > rom
  .data : { *(.data*) } > wram AT > rom
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > wram
  .bank : { KEEP(*(.bank)) } > bank
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
