/* Code, constants, initial data and zeroed data, for the loader's layout tests. The ROM
   layouts add a vector table and a bank of constants at 0x200000. */
extern char _data[], _edata[], _data_load[], _bss[], _ebss[];

static const char kBanner[] = "Korvane layout";
volatile unsigned short counter = 0x1234;
volatile unsigned long total = 0xCAFEF00D;
volatile unsigned char scratch[64];

__attribute__((section(".text.start"), noreturn)) void _start(void) {
  for (;;) {
    for (unsigned i = 0; i < sizeof kBanner; ++i) scratch[i] = (unsigned char)kBanner[i];
    ++counter;
    total += counter;
  }
}

#ifdef KORVANE_ROM
__attribute__((section(".vectors"), used)) void (*const vectors[4])(void) = {
    (void (*)(void))0x10F300, _start, _start, _start};
__attribute__((section(".bank"), used)) const char bank[] = "bank one, at 0x200000";
#endif
