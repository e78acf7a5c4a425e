// Freestanding: the start-up copies the initial data and clears the rest, then the program
// counts in work RAM for ever.
extern char _data[], _edata[], _data_load[], _bss[], _ebss[];

static const char kBanner[] = "Korvane test program";
volatile unsigned short counter = 7;
volatile unsigned char scratch[256];

__attribute__((section(".text.start"), noreturn)) void _start(void) {
  for (char *to = _data, *from = _data_load; to < _edata;) *to++ = *from++;
  for (char* to = _bss; to < _ebss;) *to++ = 0;
  for (;;) {
    for (unsigned i = 0; i < sizeof kBanner; ++i) scratch[i] = (unsigned char)kBanner[i];
    ++counter;
  }
}
