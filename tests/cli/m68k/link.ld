/* A small program in work RAM: code and constants from 0x100000, initial data stored right
   after them and copied to 0x10C000 by the start-up, zeroed data after that. */
ENTRY(_start)
MEMORY {
  wram (rwx) : ORIGIN = 0x100000, LENGTH = 0xC000
  data (rw)  : ORIGIN = 0x10C000, LENGTH = 0x4000
}
SECTIONS {
  .text : { *(.text.start) *(.text*) *(.rodata*) . = ALIGN(2); } > wram
  .data : { _data = .; *(.data*) . = ALIGN(2); _edata = .; } > data AT > wram
  _data_load = LOADADDR(.data);
  .bss (NOLOAD) : { _bss = .; *(.bss*) *(COMMON) . = ALIGN(2); _ebss = .; } > data
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
