/*
 * Works a byte at a time through a compile-time table; the inversions on entry and exit cancel
 * between calls, so one result seeds the next block.
 */
#include "link/Crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u && kTable[128] == 0xEDB88320u && kTable[255] == 0x2D02EF8Du);

}  // namespace

uint32_t Crc32(uint32_t seed, const uint8_t* data, int32_t lastIndex) {
  if (data == nullptr) return 0;
  uint32_t r = ~seed;
  // A 64-bit index can pass a lastIndex of INT32_MAX, where int32_t would overflow.
  for (int64_t i = 0; i <= lastIndex; ++i) r = (r >> 8) ^ kTable[(r ^ data[i]) & 0xFF];
  return ~r;
}
