#include <gtest/gtest.h>

#include <cstdint>

#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "sim/SimConsole.h"

// Linked with korvane_port_sim and korvane_the_link, as a program on the simulated
// console is.
namespace {

TEST(SystemPortSim, TheLinkTalksToTheProcessConsole) {
  korvane::SimConsole& console = korvane::SystemSimConsole();
  EXPECT_EQ(&SystemPortIo(), &console.Port());
  // theLink's constructor put the idle byte on the port.
  EXPECT_EQ(SystemPortIo().ReadPort(korvane::kDataPort) & 0xFF, 0xF7);

  const uint8_t value[] = {0xC3, 0x3C};
  theLink.Poke(0x10FFFE, 2, value);
  theLink.Reset();
  uint8_t out[2] = {};
  theLink.Peek(0xFF10FFFE, 2, out);
  theLink.Reset();
  EXPECT_EQ(out[0], 0xC3);
  EXPECT_EQ(out[1], 0x3C);
  EXPECT_EQ(console.TurnViolations(), 0u);
}

}  // namespace
