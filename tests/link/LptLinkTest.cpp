/*
 * Checks the parallel-port link one port byte at a time against an in-memory port that logs
 * writes, counts reads and answers from a script or a callback. Each test sets lines through
 * DrivenLink, calls WriteLines, ReadLines or Reset, then compares the log or In and Out. Lines are
 * active low in both directions. Construction itself writes a byte, so a test of later writes
 * clears the log first.
 */
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/LptPorts.h"
#include "tests/support/ConsoleFixture.h"

namespace korvane::test {
namespace {

using Write = MemoryPortIo::Write;

struct LptLinkTest : ::testing::Test {
  uint32_t clock = 0;
  MemoryPortIo port;
};

TEST_F(LptLinkTest, ConstructionWritesTheIdleByteOnceAndClearsTheLines) {
  DrivenLink link(port, clock);
  EXPECT_EQ(port.Writes(), (std::vector<Write>{{kDataPort, 0xF7}}));
  EXPECT_EQ(port.Reads(), 0u);
  EXPECT_EQ(link.In(), 0);
  EXPECT_EQ(link.Out(), 0);
}

TEST_F(LptLinkTest, DestructionWritesNothing) {
  std::optional<DrivenLink> link(std::in_place, port, clock);
  // Both outputs are raised first, so a destructor that put the port back to idle would show as a
  // write.
  link->SetLines(0x30, 0x03);
  link->WriteLines();
  port.ClearWrites();
  link.reset();
  EXPECT_TRUE(port.Writes().empty());
}

// Each raised output clears its bit in the idle byte: 0x02 gives 0xF7 ^ 0x02 = 0xF5. The inputs
// stay at 0x30 and must not leak into the byte.
TEST_F(LptLinkTest, WriteLinesComposesOneDataPortByte) {
  struct Case {
    uint8_t out;
    uint8_t byte;
  };
  for (const Case c : {Case{0x00, 0xF7}, {0x01, 0xF6}, {0x02, 0xF5}, {0x03, 0xF4}}) {
    SCOPED_TRACE(c.out);
    DrivenLink link(port, clock);
    port.ClearWrites();
    link.SetLines(0x30, c.out);
    link.WriteLines();
    EXPECT_EQ(port.Writes(), (std::vector<Write>{{kDataPort, c.byte}}));
    EXPECT_EQ(CLptLink::PortByte(c.out), c.byte);
  }
}

TEST_F(LptLinkTest, ResetWritesAllHighThenIdleAndForgetsTheLines) {
  for (const uint8_t in : {0x00, 0x10, 0x20, 0x30}) {
    for (const uint8_t out : {0x00, 0x01, 0x02, 0x03}) {
      SCOPED_TRACE(testing::Message() << "in " << int{in} << " out " << int{out});
      DrivenLink link(port, clock);
      link.SetLines(in, out);
      link.WriteLines();
      port.ClearWrites();
      link.Reset();
      // The two bytes differ only in bit 0x08, which goes high and then low; comparing the whole
      // log checks that order too.
      EXPECT_EQ(port.Writes(), (std::vector<Write>{{kDataPort, 0xFF}, {kDataPort, 0xF7}}));
      EXPECT_EQ(port.Reads(), 0u) << "Reset must not sample the inputs";
      EXPECT_EQ(link.In(), 0);
      EXPECT_EQ(link.Out(), 0);
    }
  }
}

TEST_F(LptLinkTest, BaseResetClearsTheLinesWithoutPortIo) {
  DrivenLink link(port, clock);
  link.SetLines(0x30, 0x03);
  port.ClearWrites();
  // The qualified name bypasses the derived Reset, which is where the two port writes come from.
  link.CLink::Reset();
  EXPECT_TRUE(port.Writes().empty());
  EXPECT_EQ(link.In(), 0);
  EXPECT_EQ(link.Out(), 0);
}

TEST_F(LptLinkTest, ReadLinesMapsActiveLowStatusBits) {
  struct Case {
    uint8_t status;
    uint8_t in;
  };
  // The first row has the other status bits clear, the second has them set: 0x20 and 0xEF both
  // leave bit 0x10 low and give 0x10.
  const Case cases[] = {{0x00, 0x30}, {0x10, 0x20}, {0x20, 0x10}, {0x30, 0x00},
                        {0xCF, 0x30}, {0xFF, 0x00}, {0xEF, 0x10}, {0xDF, 0x20}};
  for (const Case c : cases) {
    SCOPED_TRACE(int{c.status});
    DrivenLink link(port, clock);
    port.Script({c.status}, true);
    link.ReadLines();
    EXPECT_EQ(link.In(), c.in);
  }
}

// A value is accepted once it has been read four times in a row; any bit of the status
// byte that differs starts the count again.
TEST_F(LptLinkTest, ReadLinesDebouncesOnTheWholeStatusByte) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reads;
    uint8_t in;
  };
  // The length of reads is also the expected read count. In the glitch case 0x30 discards three
  // reads of 0x20, so acceptance comes at the eighth read.
  const Case cases[] = {
      {"steady", {0x30, 0x30, 0x30, 0x30}, 0x00},
      {"A A B B B B", {0x00, 0x00, 0x30, 0x30, 0x30, 0x30}, 0x00},
      {"B A A A A", {0x30, 0x00, 0x00, 0x00, 0x00}, 0x30},
      {"bit 6 differs", {0x40, 0x00, 0x00, 0x00, 0x00}, 0x30},
      {"bit 7 differs twice", {0x80, 0x80, 0x00, 0x00, 0x00, 0x00}, 0x30},
      {"three then a glitch", {0x20, 0x20, 0x20, 0x30, 0x20, 0x20, 0x20, 0x20}, 0x10},
      {"alternating", {0x10, 0x20, 0x10, 0x20, 0x10, 0x10, 0x10, 0x10}, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrivenLink link(port, clock);
    std::vector<uint8_t> script = c.reads;
    // A different value after the script shows any read beyond the accepted one.
    script.push_back(static_cast<uint8_t>(c.reads.back() ^ 0x30));
    port.Script(script, true);
    const uint64_t before = port.Reads();
    link.ReadLines();
    EXPECT_EQ(port.Reads() - before, c.reads.size());
    EXPECT_EQ(link.In(), c.in);
  }
}

TEST_F(LptLinkTest, ReadLinesReadsOnlyTheStatusPort) {
  DrivenLink link(port, clock);
  std::vector<uint16_t> ports;
  port.OnRead([&](uint16_t p) -> uint16_t {
    ports.push_back(p);
    return 0xFF;
  });
  link.ReadLines();
  // The parentheses matter: this is four copies of kStatusPort, where braces would make a list of
  // two numbers.
  EXPECT_EQ(ports, (std::vector<uint16_t>(4, kStatusPort)));
}

}  // namespace
}  // namespace korvane::test
