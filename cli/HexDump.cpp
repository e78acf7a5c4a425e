#include "cli/HexDump.h"

#include <cstdio>

namespace korvane::cli {

namespace {

constexpr uint32_t kPerLine = 16;

// The hex column of a byte at index i of its line: its separator, then two digits.
size_t Separator(size_t i, uint32_t group, size_t perLine) {
  if (i == 0) return 0;
  if (group == 1 && perLine >= 8 && i == perLine / 2) return 2;
  return i % group == 0 ? 1 : 0;
}

size_t HexWidth(uint32_t perLine, uint32_t group) {
  size_t width = 0;
  for (size_t i = 0; i < perLine; ++i) width += Separator(i, group, perLine) + 2;
  return width;
}

// One line of the dump, for the perLine bytes (or fewer, at the end) from line.
void AppendLine(std::string& text, uint32_t address, std::span<const uint8_t> data, size_t line,
                uint32_t group, std::span<const uint8_t> previous, uint32_t perLine) {
  const size_t fullWidth = HexWidth(perLine, group);
  char head[16];
  std::snprintf(head, sizeof head, "%08X  ",
                static_cast<unsigned>(address + static_cast<uint32_t>(line)));
  std::string hex, chars;
  size_t width = 0;
  for (size_t i = 0; i < perLine && line + i < data.size(); ++i) {
    const uint8_t byte = data[line + i];
    const bool changed = line + i < previous.size() && previous[line + i] != byte;
    const size_t gap = Separator(i, group, perLine);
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

size_t HexDumpWidth(uint32_t perLine, uint32_t group) {
  // "00100000  ", the bytes, "  |", the characters, "|"
  return 10 + HexWidth(perLine, group) + 3 + perLine + 1;
}

std::string HexDump(uint32_t address, std::span<const uint8_t> data, uint32_t group,
                    std::span<const uint8_t> previous, uint32_t perLine) {
  std::string text;
  for (size_t line = 0; line < data.size(); line += perLine)
    AppendLine(text, address, data, line, group, previous, perLine);
  return text;
}

void WriteHexDump(std::ostream& out, uint32_t address, std::span<const uint8_t> data,
                  uint32_t group) {
  // A few lines at a time: the whole dump of 16 MiB would be some 80 MB of text.
  std::string text;
  for (size_t line = 0; line < data.size() && out; line += kPerLine) {
    AppendLine(text, address, data, line, group, {}, kPerLine);
    if (text.size() >= 0x10000) {
      out << text;
      text.clear();
    }
  }
  out << text;
}

}  // namespace korvane::cli
