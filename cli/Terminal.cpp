#include "cli/Terminal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korvane::cli {

Terminal StandardTerminal(Stream stream) {
#ifdef _WIN32
  // msvcrt's isatty is true for any character device, NUL included, and returns 64 rather
  // than 1: only a console has a console mode.
  HANDLE h = GetStdHandle(stream == Stream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return {};
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return {true, true};
  // Consoles before Windows 10 refuse the flag; they get the bar redrawn with spaces.
  const bool vt = SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  return {true, vt};
#else
  const bool tty = ::isatty(stream == Stream::Error ? STDERR_FILENO : STDOUT_FILENO) == 1;
  return {tty, tty};
#endif
}

}  // namespace korvane::cli
