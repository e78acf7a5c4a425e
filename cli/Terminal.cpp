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
// Columns and rows: what a line may fill before the console wraps it (the window, or a
// narrower buffer), and the window's height.
std::pair<unsigned, unsigned> Size(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info))
    return {0, 0};
  const int window = info.srWindow.Right - info.srWindow.Left + 1;
  const int columns = window > 0 && window < info.dwSize.X ? window : info.dwSize.X;
  return {static_cast<unsigned>(columns),
          static_cast<unsigned>(info.srWindow.Bottom - info.srWindow.Top + 1)};
}
HANDLE Handle(Stream stream) {
  return GetStdHandle(stream == Stream::Error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}
#else
std::pair<unsigned, unsigned> Size(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {0, 0};
  return {size.ws_col, size.ws_row};
}
int Handle(Stream stream) {
  return stream == Stream::Error ? STDERR_FILENO : STDOUT_FILENO;
}
#endif

template <class H>
int Columns(H h) {
  return static_cast<int>(Size(h).first);
}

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

std::pair<unsigned, unsigned> TerminalSize(Stream stream) {
  return Size(Handle(stream));
}

}  // namespace korvane::cli
