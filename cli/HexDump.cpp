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

// One line of the dump, for the 16 bytes (or fewer, at the end) from line.
void AppendLine(std::string& text, uint32_t address, std::span<const uint8_t> data, size_t line,
                uint32_t group, std::span<const uint8_t> previous) {
  size_t fullWidth = 0;
  for (size_t i = 0; i < kPerLine; ++i) fullWidth += Separator(i, group) + 2;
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

}  // namespace

std::string HexDump(uint32_t address, std::span<const uint8_t> data, uint32_t group,
                    std::span<const uint8_t> previous) {
  std::string text;
  for (size_t line = 0; line < data.size(); line += kPerLine)
    AppendLine(text, address, data, line, group, previous);
  return text;
}

void WriteHexDump(std::ostream& out, uint32_t address, std::span<const uint8_t> data,
                  uint32_t group) {
  // A few lines at a time: the whole dump of 16 MiB would be some 80 MB of text.
  std::string text;
  for (size_t line = 0; line < data.size() && out; line += kPerLine) {
    AppendLine(text, address, data, line, group, {});
    if (text.size() >= 0x10000) {
      out << text;
      text.clear();
    }
  }
  out << text;
}

}  // namespace korvane::cli
