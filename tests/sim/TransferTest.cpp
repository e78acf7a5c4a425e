#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/Crc32.h"
#include "platform/LptPorts.h"
#include "platform/Tick.h"
#include "tests/sim/SimTestSupport.h"

namespace {

using korvane::FaultScope;
using korvane::SimConsole;
using simtest::BigEndian32;
using simtest::InitialBytes;
using namespace std::chrono_literals;

class Transfer : public ::testing::Test, protected simtest::LinkFixture {};

TEST_F(Transfer, OneMebibyteUpAndDownAcrossThe24BitWrap) {
  constexpr uint32_t kSize = 1u << 20;
  constexpr uint32_t kStart = 0xF80000;  // half below 0xFFFFFF, half from 0 on
  constexpr uint32_t kEnd = kStart + kSize - 1;
  const std::vector<uint8_t> data = simtest::RandomBytes(kSize, 20240601);
  const uint32_t crc = Crc32(0, data.data(), kSize - 1);

  std::vector<uint8_t> upload = data;
  link.WriteMemory(kStart, kEnd, upload.data());
  link.Reset();
  EXPECT_EQ(BigEndian32(upload.data()), crc);
  EXPECT_EQ(console.Read(kStart, kSize), data);
  EXPECT_EQ(console.Read(kStart - 1, 1), InitialBytes(kStart - 1, 1));
  EXPECT_EQ(console.Read(kEnd + 1, 1), InitialBytes(kEnd + 1, 1));

  std::vector<uint8_t> download(kSize + 4);
  link.ReadMemory(kStart, kEnd, download.data());
  link.Reset();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), download.begin()));
  EXPECT_EQ(BigEndian32(download.data() + kSize), crc);
}

class Resync : public ::testing::Test, protected simtest::LinkFixture {
 protected:
  // A command the console gives up on after its first byte, reset as the window does.
  void AbortOne() {
    console.StopAnsweringAfter(9, FaultScope::NextTransaction());
    EXPECT_THROW(link.Execute(0x100000), CLink::LinkException);
    link.Reset();
  }
  bool PeekWorks() {
    uint8_t out = 0;
    try {
      link.Peek(0x0ABCDE, 1, &out);
    } catch (CLink::LinkException) {
      link.Reset();
      return false;
    }
    link.Reset();
    return out == SimConsole::InitialByte(0x0ABCDE);
  }
};

// Until the quiet time has passed, the console still counts the PC's changes as part of
// the aborted transaction and answers none of them. Its handshake-in is still active from
// the aborted command, which the PC takes for the answer to its first bit, so the PC's
// second change comes before any answer: the one break of the rule of turns expected.
TEST_F(Resync, AfterAnAbortTheConsoleWaitsForTheQuietTime) {
  AbortOne();
  expectedTurnViolations = 1;
  const uint32_t peekStart = korvane::TickCount();
  EXPECT_FALSE(PeekWorks());
  console.AwaitIdle();
  EXPECT_GE(korvane::TickCount() - peekStart, 600u);
  EXPECT_TRUE(PeekWorks());
}

TEST_F(Resync, OnRequestTheConsoleReturnsAtOnce) {
  console.SetQuietTime(1h);
  AbortOne();
  console.ReturnToStart();
  EXPECT_TRUE(PeekWorks());
  EXPECT_EQ(console.ExecutedAddresses().size(), 0u);
}

// Handshake-in is inactive whenever a transaction may begin, whatever the parity of the
// last one's change count.
TEST_F(Resync, HandshakeInIsReleasedAfterEveryTransaction) {
  for (uint32_t count = 1; count <= 4; ++count) {
    uint8_t out[4];
    link.Peek(0x1000, count, out);  // 9 * (6 + count) + 1 changes
    link.Reset();
    EXPECT_EQ(console.Port().ReadPort(korvane::kStatusPort) & 0x30, 0x30) << count;
    link.Poke(0x1000, count, out);  // 9 * (6 + count) changes
    link.Reset();
    EXPECT_EQ(console.Port().ReadPort(korvane::kStatusPort) & 0x30, 0x30) << count;
  }
}

// The line test holds one output low for a second and then writes 0xFF, outside the link.
class LinePulse : public ::testing::TestWithParam<uint8_t>, protected simtest::LinkFixture {};

TEST_P(LinePulse, LeavesTheConsoleInStepForTheNextOperation) {
  console.Port().WritePort(korvane::kDataPort, GetParam());
  korvane::SleepMs(1000);
  console.Port().WritePort(korvane::kDataPort, 0xFF);
  const uint8_t value[2] = {0x5A, 0xA5};
  link.Poke(0x200000, 2, value);
  link.Reset();
  EXPECT_EQ(console.Read(0x200000, 2), (std::vector<uint8_t>{0x5A, 0xA5}));
}

INSTANTIATE_TEST_SUITE_P(DataOutAndClockOut, LinePulse, ::testing::Values(0xFE, 0xFD),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == 0xFE ? std::string("DataOut")
                                                     : std::string("ClockOut");
                         });

TEST(TurnRule, AChangeBeforeTheAnswerIsCountedAndAPatientOneIsNot) {
  SimConsole console;
  PortIo& port = console.Port();
  console.SlowAnswers(100ms, FaultScope::NextTransaction());
  port.WritePort(korvane::kDataPort, 0xF5);  // bit 7 of a command: clock-out active
  port.WritePort(korvane::kDataPort, 0xF7);  // bit 6, before the answer
  EXPECT_EQ(console.TurnViolations(), 1u);

  console.ReturnToStart();
  port.WritePort(korvane::kDataPort, 0xF5);
  while (port.ReadPort(korvane::kStatusPort) & 0x20) {
  }
  port.WritePort(korvane::kDataPort, 0xF7);
  while (!(port.ReadPort(korvane::kStatusPort) & 0x20)) {
  }
  EXPECT_EQ(console.TurnViolations(), 1u);
}

}  // namespace
