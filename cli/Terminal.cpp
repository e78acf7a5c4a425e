#include "cli/Terminal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace korvane::cli {

namespace {

#ifdef _WIN32
// What a line may fill before the console wraps it: the window, or a narrower buffer.
int Columns(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(h, &info)) return 0;
  const int window = info.srWindow.Right - info.srWindow.Left + 1;
  return window > 0 && window < info.dwSize.X ? window : info.dwSize.X;
}
#else
int Columns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}
#endif

}  // namespace

Terminal StandardTerminal(Stream stream) {
#ifdef _WIN32
  // msvcrt's isatty is true for any character device, NUL included, and returns 64 rather
  // than 1: only a console has a console mode.
  HANDLE h = GetStdHandle(stream == Stream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return {};
  // Consoles before Windows 10 refuse the flag.
  const int columns = Columns(h);
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      !SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return {true, false, columns};
  // Some take the flag and still print sequences as text (wine's printed "[K"). Erasing to
  // the end of the line shows nothing where it is understood; where it is not, the cursor
  // has moved, and the three cells are blanked again.
  CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
  DWORD written = 0;
  if (!GetConsoleScreenBufferInfo(h, &before) ||
      !WriteConsoleA(h, "\x1b[K", 3, &written, nullptr) || !GetConsoleScreenBufferInfo(h, &after))
    return {true, false, columns};
  if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
      after.dwCursorPosition.Y == before.dwCursorPosition.Y)
    return {true, true, columns};
  SetConsoleCursorPosition(h, before.dwCursorPosition);
  WriteConsoleA(h, "   ", 3, &written, nullptr);
  SetConsoleCursorPosition(h, before.dwCursorPosition);
  return {true, false, columns};
#else
  const int fd = stream == Stream::Error ? STDERR_FILENO : STDOUT_FILENO;
  const bool tty = ::isatty(fd) == 1;
  return {tty, tty, tty ? Columns(fd) : 0};
#endif
}

}  // namespace korvane::cli
