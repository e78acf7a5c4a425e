#pragma once

#include "console/ConsoleDlg.h"

// The shared globals as a fresh start has them; the program never resets them, but each
// test starts from a fresh start.
inline void ResetGlobals() {
  g_dumpStart = 0;
  g_dumpEnd = 0xFF;
  g_uploadStart = 0x100000;
  g_address = 0x100000;
  g_pokeValue = 0;
  g_pokeWidth = 1;
  g_peekWidth = 1;
  g_peekResult = 0;
}
