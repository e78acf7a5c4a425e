#pragma once

#include <utility>

namespace korvane::cli {

enum class Stream { Output, Error };

// What a standard stream is connected to, for what redraws a line in place.
struct Terminal {
  bool isTerminal = false;  // a console or terminal a person watches
  bool escapes = false;     // it understands ANSI escape sequences (erase to end of line)
  int columns = 0;          // its width in characters; 0 where it cannot be told
};

// On a Windows console this also switches on virtual-terminal processing where the
// console has it.
Terminal StandardTerminal(Stream stream);

// Columns and rows of the terminal behind the stream (its visible window on Windows); 0 and
// 0 when it is none.
std::pair<unsigned, unsigned> TerminalSize(Stream stream);

}  // namespace korvane::cli
