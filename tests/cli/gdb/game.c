/* A game's globals as gdb sees them through the stub: a struct and arrays in .data, a
   counter in .bss that only the console can give a value to. */
struct player {
  unsigned long score;
  unsigned short lives;
  char name[6];
};

struct player player = {1234, 3, "KORV"};
unsigned char buf[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                         0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
short table[4] = {-1, 2, -3, 4};
unsigned long frames; /* .bss */

void step(void) {
  ++frames;
  player.score += buf[frames & 15];
}

/* After step in .text, so that the entry point is not address 0. */
__attribute__((section(".text.start"), noreturn)) void _start(void) {
  for (;;) step();
}
