/*
 * Gives tests a simulated console wired to a link, with turn violations checked at teardown, and
 * byte patterns that can be reproduced.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "link/LptLink.h"
#include "sim/SimConsole.h"

namespace simtest {

// The bytes 0x10, 0x11, 0x12, 0x13 give 0x10111213.
inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(count);
  // The standard fixes mt19937's sequence, so a seed gives the same bytes everywhere.
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

inline std::vector<uint8_t> InitialBytes(uint32_t address, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = korvane::SimConsole::InitialByte(address + i);
  return bytes;
}

// A console with a link on its cable; every test must keep the rule of turns.
class LinkFixture {
 protected:
  ~LinkFixture() { EXPECT_EQ(console.TurnViolations(), expectedTurnViolations); }

  uint64_t expectedTurnViolations = 0;

  // Must stay declared before link, which is built from its port and destroyed first.
  korvane::SimConsole console;
  CLptLink link{console.Port()};
};

}  // namespace simtest
