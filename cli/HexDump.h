#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace korvane::cli {

inline constexpr const char* kHighlightOn = "\x1b[7m";
inline constexpr const char* kHighlightOff = "\x1b[27m";

// Lines of 16 bytes: the address, the bytes in values of group bytes (1, 2 or 4, most
// significant first, as the console holds them) and the printable characters:
//   00100000  10 11 12 13 14 15 16 17  18 19 1A 1B 1C 1D 1E 1F  |................|
// With previous (the same range read before) the bytes that differ from it are highlighted
// in both columns. data.size() is a multiple of group. perLine (a multiple of group, at most
// 16) makes narrower lines, for a narrow terminal.
std::string HexDump(uint32_t address, std::span<const uint8_t> data, uint32_t group,
                    std::span<const uint8_t> previous = {}, uint32_t perLine = 16);
// The columns a line of HexDump takes, highlights aside.
size_t HexDumpWidth(uint32_t perLine, uint32_t group);

// The same, without highlights, written to out as it is made: memory for a few lines only,
// whatever the size of data.
void WriteHexDump(std::ostream& out, uint32_t address, std::span<const uint8_t> data,
                  uint32_t group);

}  // namespace korvane::cli
