#include "cli/HexDump.h"

#include <cstdio>

namespace korvane::cli {

namespace {

constexpr size_t kPerLine = 16;

// The hex column of a byte at index i of its line: its separator, then two digits.
size_t Separator(size_t i, uint32_t group) {
  if (i == 0) return 0;
  if (group == 1 && i == kPerLine / 2) return 2;
  return i % group == 0 ? 1 : 0;
}

}  // namespace

std::string HexDump(uint32_t address, std::span<const uint8_t> data, uint32_t group,
                    std::span<const uint8_t> previous) {
  std::string text;
  size_t fullWidth = 0;
  for (size_t i = 0; i < kPerLine; ++i) fullWidth += Separator(i, group) + 2;
  for (size_t line = 0; line < data.size(); line += kPerLine) {
    char head[16];
    std::snprintf(head, sizeof head, "%08X  ",
                  static_cast<unsigned>(address + static_cast<uint32_t>(line)));
    std::string hex, chars;
    size_t width = 0;
    for (size_t i = 0; i < kPerLine && line + i < data.size(); ++i) {
      const uint8_t byte = data[line + i];
      const bool changed = line + i < previous.size() && previous[line + i] != byte;
      const size_t gap = Separator(i, group);
      hex.append(gap, ' ');
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
      const char shown = byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
      if (changed) {
        hex += kHighlightOn + std::string(digits) + kHighlightOff;
        chars += kHighlightOn + std::string(1, shown) + kHighlightOff;
      } else {
        hex += digits;
        chars += shown;
      }
      width += gap + 2;
    }
    hex.append(fullWidth - width, ' ');
    text += head + hex + "  |" + chars + "|\n";
  }
  return text;
}

}  // namespace korvane::cli
