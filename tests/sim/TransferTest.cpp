#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/Crc32.h"
#include "platform/LptPorts.h"
#include "platform/Tick.h"
#include "tests/support/SimTestSupport.h"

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
  static bool PeekWorks(CLink& on) {
    uint8_t out = 0;
    try {
      on.Peek(0x0ABCDE, 1, &out);
    } catch (CLink::LinkException) {
      on.Reset();
      return false;
    }
    on.Reset();
    return out == SimConsole::InitialByte(0x0ABCDE);
  }
  bool PeekWorks() { return PeekWorks(link); }
};

// Until the quiet time has passed, the console still counts the PC's changes as part of
// the aborted transaction and answers none of them. A link that knows of the failure
// waits for that; a second one (another program started at once) does not. The console's
// handshake-in is still active from the aborted command, which that PC takes for the
// answer to its first bit, so its second change comes before any answer: the one break of
// the rule of turns expected.
TEST_F(Resync, AfterAnAbortTheConsoleWaitsForTheQuietTime) {
  AbortOne();
  expectedTurnViolations = 1;
  CLptLink unaware(console.Port());
  const uint32_t peekStart = korvane::TickCount();
  EXPECT_FALSE(PeekWorks(unaware));
  console.AwaitIdle();
  EXPECT_GE(korvane::TickCount() - peekStart, CLink::kQuietTimeMs);
  EXPECT_TRUE(PeekWorks(unaware));
}

// The lines carry no framing: a command begun while the console still counts the PC's
// changes as part of the failed one would be read as the rest of it. The same link keeps
// the quiet time after its failure, so what follows is carried out as sent.
TEST_F(Resync, CommandsRightAfterAFailureAreCarriedOutAsSent) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::function<void()> call;
    CLink::LinkException failure;
  };
  std::vector<uint8_t> block = simtest::RandomBytes(4096, 99);
  uint8_t peeked[4];
  const Case cases[] = {
      {"parity error in a peek",
       [&] { console.WrongParityOnReplyByte(1, FaultScope::NextTransaction()); },
       [&] { link.Peek(0x100000, 4, peeked); }, CLink::LINK_DATA_ERROR},
      {"time-out in a peek", [&] { console.StopAnsweringAfter(30, FaultScope::NextTransaction()); },
       [&] { link.Peek(0x100000, 4, peeked); }, CLink::LINK_TIMEOUT},
      {"an answer 550 ms late inside an upload",
       [&] { console.SlowAnswers(550ms, FaultScope::FromChange(console.ChangeCount() + 900)); },
       [&] { link.WriteMemory(0x300000, 0x300FFF, block.data()); }, CLink::LINK_TIMEOUT},
  };
  uint32_t round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (CLink::LinkException e) {
      EXPECT_EQ(e, c.failure);
    }
    link.Reset();
    console.ClearFaults();

    const uint8_t value[2] = {0xC0, static_cast<uint8_t>(round)};
    const uint32_t address = 0x200000 + 2 * round++;
    uint8_t out[4] = {};
    EXPECT_NO_THROW(link.Poke(address, 2, value));
    link.Reset();
    EXPECT_NO_THROW(link.Execute(address));
    link.Reset();
    EXPECT_NO_THROW(link.Peek(0x100000, 4, out));
    link.Reset();
    EXPECT_EQ(console.Read(address, 2), std::vector<uint8_t>(value, value + 2));
    ASSERT_FALSE(console.ExecutedAddresses().empty());
    EXPECT_EQ(console.ExecutedAddresses().back(), address);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), InitialBytes(0x100000, 4));
  }
}

// The PC held up in the middle of an upload for longer than the console's quiet time (here
// by its own progress observer): the console has gone back to its start, so the rest of
// the file would be taken as commands. This file goes on with a Poke frame.
TEST_F(Resync, APauseOfThePcsOwnInAnUploadSendsNothingMore) {
  std::vector<uint8_t> data(300, 0x00);
  const uint8_t poke[] = {0x0B, 0x00, 0x20, 0x00, 0x00, 0x02, 0xAB, 0xCD};
  std::copy(std::begin(poke), std::end(poke), data.begin() + 101);
  struct Pause : CLink::ProgressObserver {
    void OnProgress(uint64_t done, uint64_t) override {
      // The command, the two addresses and 101 bytes of data have crossed: an even count of
      // changes, so the next one makes clock-out active, as a command's first bit does.
      if (done == 9 + 101) korvane::SleepMs(700);
    }
  } pause;
  const uint32_t changesBefore = console.ChangeCount();
  link.SetProgressObserver(&pause);
  EXPECT_THROW(link.WriteMemory(0x300000, 0x300000 + 299, data.data()), CLink::LinkException);
  link.SetProgressObserver(nullptr);
  // Nothing after the 110 bytes that crossed before the pause.
  EXPECT_EQ(console.ChangeCount() - changesBefore, 9u * 110);
  link.Reset();
  console.AwaitIdle();
  EXPECT_EQ(console.Read(0x200000, 2), InitialBytes(0x200000, 2));
  EXPECT_EQ(console.CompletedTransactions(), 0u);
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
