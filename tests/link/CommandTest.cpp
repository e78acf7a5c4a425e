#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link/Crc32.h"
#include "platform/LptPorts.h"
#include "tests/support/ConsoleFixture.h"

namespace korvane::test {
namespace {

using Commands = LinkTest;
using Bytes = std::vector<uint8_t>;

Bytes BigEndian(uint32_t word) {
  return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
          static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A caller's buffer, filled with a mark so that untouched bytes show.
struct Buffer {
  static constexpr uint8_t kMark = 0xEE;
  explicit Buffer(size_t size, uint8_t mark = kMark) : bytes(size, mark) {}
  uint8_t* data() { return bytes.data(); }
  Bytes bytes;
};

struct FrameCase {
  const char* name;
  std::function<void(CLink&, Buffer&)> call;
  size_t bufferSize;
  Bytes sent;
  size_t replyLength;
};

Bytes Ascending(uint8_t first, size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

std::vector<FrameCase> FrameCases() {
  const Bytes two{0x11, 0x22};
  return {
      {"ReadMemory 0 to 0xFF",
       [](CLink& l, Buffer& b) { l.ReadMemory(0, 0xFF, b.data()); },
       260,
       {0x08, 0, 0, 0, 0, 0, 0, 0, 0xFF},
       260},
      {"ReadMemory start = end",
       [](CLink& l, Buffer& b) { l.ReadMemory(0x12345678, 0x12345678, b.data()); },
       5,
       {0x08, 0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78},
       5},
      {"WriteMemory two bytes",
       [](CLink& l, Buffer& b) {
         b.bytes = {0x11, 0x22, 0x33, 0x44, 0x55};
         l.WriteMemory(0x100000, 0x100001, b.data());
       },
       5,
       {0x09, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x01, 0x11, 0x22},
       4},
      {"WriteMemory empty",
       [](CLink& l, Buffer& b) { l.WriteMemory(0x100000, 0x0FFFFF, b.data()); },
       4,
       {0x09, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xFF},
       4},
      {"WriteMemory 300 bytes",
       [](CLink& l, Buffer& b) {
         b.bytes = Ascending(0x40, 300);
         l.WriteMemory(0xFF00, 0xFF00 + 299, b.data());
       },
       300, Concat({0x09, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x2B}, Ascending(0x40, 300)),
       4},
      {"Execute 0x100000",
       [](CLink& l, Buffer&) { l.Execute(0x100000); },
       0,
       {0x0A, 0x00, 0x10, 0x00, 0x00},
       0},
      {"Poke 12 34",
       [](CLink& l, Buffer&) {
         const uint8_t bytes[] = {0x12, 0x34};
         l.Poke(0x100000, 2, bytes);
       },
       0,
       {0x0B, 0x00, 0x10, 0x00, 0x00, 0x02, 0x12, 0x34},
       0},
      {"Peek odd address",
       [](CLink& l, Buffer& b) { l.Peek(0x100001, 1, b.data()); },
       1,
       {0x0C, 0x00, 0x10, 0x00, 0x01, 0x01},
       1},
      {"Peek four",
       [](CLink& l, Buffer& b) { l.Peek(0xDEADBEEF, 4, b.data()); },
       4,
       {0x0C, 0xDE, 0xAD, 0xBE, 0xEF, 0x04},
       4},
  };
}

// Every frame byte by byte, with parity on each, and the changes counted on both sides:
// 9 per byte sent, and with a reply 9 per byte received plus the closing change.
TEST_F(Commands, FramesCrossByteByByteInStrictTurns) {
  for (const FrameCase& c : FrameCases()) {
    SCOPED_TRACE(c.name);
    ResetBoth();
    port.ClearWrites();
    Buffer buffer(c.bufferSize);
    ASSERT_FALSE(Failure([&] { c.call(link, buffer); }).has_value());
    EXPECT_EQ(console.Received(), c.sent);
    EXPECT_EQ(console.Reply().size(), c.replyLength);
    EXPECT_EQ(console.ParityErrors(), 0u);
    EXPECT_EQ(console.TurnViolations(), 0u);
    const uint32_t n = static_cast<uint32_t>(c.sent.size());
    const uint32_t m = static_cast<uint32_t>(c.replyLength);
    const uint32_t changes = m == 0 ? 9 * n : 9 * n + 9 * m + 1;
    EXPECT_EQ(console.ClockChanges(), changes);
    EXPECT_EQ(console.HandshakeChanges(), changes);
    EXPECT_EQ(DataPortBytes().size(), changes);
    // Where the console has answered, handshake-in is active exactly when clock-out is.
    EXPECT_EQ((link.In() & 0x20) != 0, (link.Out() & 0x02) != 0);
  }
}

TEST_F(Commands, ReadMemoryFillsDataThenTheConsolesCrc) {
  Buffer buffer(260);
  link.ReadMemory(0, 0xFF, buffer.data());
  EXPECT_EQ(buffer.bytes, console.Reply());
  for (uint32_t a = 0; a <= 0xFF; ++a) ASSERT_EQ(buffer.bytes[a], console.Memory(a)) << a;
  const uint32_t crc = Crc32(0, buffer.data(), 0xFF);
  EXPECT_EQ(Bytes(buffer.bytes.begin() + 256, buffer.bytes.end()), BigEndian(crc));
}

TEST_F(Commands, ReadMemoryOfOneByteLeavesTheRestOfTheBuffer) {
  Buffer buffer(8);
  link.ReadMemory(0x42, 0x42, buffer.data());
  EXPECT_EQ(buffer.bytes[0], console.Memory(0x42));
  EXPECT_EQ(Bytes(buffer.bytes.begin() + 1, buffer.bytes.begin() + 5),
            BigEndian(Crc32(0, buffer.data(), 0)));
  EXPECT_EQ(Bytes(buffer.bytes.begin() + 5, buffer.bytes.end()), Bytes(3, Buffer::kMark));
}

TEST_F(Commands, WriteMemoryStoresTheBlockAndPutsTheCrcOverTheCallersData) {
  Bytes data{0x11, 0x22, 0x33, 0x44, 0x55};
  link.WriteMemory(0x100000, 0x100001, data.data());
  EXPECT_EQ(console.Memory(0x100000), 0x11);
  EXPECT_EQ(console.Memory(0x100001), 0x22);
  const uint8_t sent[] = {0x11, 0x22};
  EXPECT_EQ(data, Concat(BigEndian(Crc32(0, sent, 1)), {0x55}));
}

TEST_F(Commands, EmptyWriteMemoryStillReceivesTheCrcOfNothing) {
  Bytes data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  link.WriteMemory(0x100000, 0x0FFFFF, data.data());
  EXPECT_EQ(data, (Bytes{0, 0, 0, 0, 0xEE}));
}

TEST_F(Commands, ExecuteEndsAtTheLastParityAcknowledgement) {
  link.Execute(0x100000);
  EXPECT_EQ(console.Executed(), 0x100000u);
  // No turnaround: the last write is the fifth byte's parity bit (0x00, clock active).
  EXPECT_EQ(DataPortBytes().back(), 0xF5);
  EXPECT_EQ(console.ClockChanges(), 45u);
}

TEST_F(Commands, PokeWritesTheBytesInOrder) {
  const uint8_t bytes[] = {0x12, 0x34};
  link.Poke(0x100000, 2, bytes);
  EXPECT_EQ(console.Memory(0x100000), 0x12);
  EXPECT_EQ(console.Memory(0x100001), 0x34);
}

TEST_F(Commands, PeekReturnsBytesInAscendingOrder) {
  for (uint32_t i = 0; i < 4; ++i)
    console.SetMemory(0xFFFFFFFE + i, static_cast<uint8_t>(0xC0 + i));
  Buffer out(6);
  link.Peek(0xFFFFFFFE, 4, out.data());
  EXPECT_EQ(out.bytes, (Bytes{0xC0, 0xC1, 0xC2, 0xC3, Buffer::kMark, Buffer::kMark}));
}

TEST_F(Commands, CommandsFollowOneAnotherAfterReset) {
  const uint8_t bytes[] = {0xBE, 0xEF};
  link.Poke(0x2000, 2, bytes);
  ResetBoth();
  Buffer out(2);
  link.Peek(0x2000, 2, out.data());
  EXPECT_EQ(out.bytes, (Bytes{0xBE, 0xEF}));
  ResetBoth();
  link.Execute(0x2000);
  EXPECT_EQ(console.Executed(), 0x2000u);
}

// Reply bytes that arrived before a failure stay; the rest of the buffer is untouched.
TEST_F(Commands, FailureMidReplyKeepsWhatArrived) {
  struct Case {
    const char* name;
    uint32_t silentFrom;  // 0: none
    int corruptParityOf;  // -1: none
    CLink::LinkException error;
    size_t kept;
  };
  // ReadMemory of 16 bytes: 81 changes send the frame, 82 is the turnaround, and the
  // acknowledgement of reply bit k (counted from 0) is change 83 + k.
  const Case cases[] = {
      {"first reply bit never comes", 82, -1, CLink::LINK_TIMEOUT, 0},
      {"silent inside byte 5", 83 + 9 * 5 + 3, -1, CLink::LINK_TIMEOUT, 5},
      {"silent before the parity of byte 7", 83 + 9 * 7 + 7, -1, CLink::LINK_TIMEOUT, 7},
      {"bad parity on byte 9", 0, 9, CLink::LINK_DATA_ERROR, 9},
      {"bad parity on the last CRC byte", 0, 19, CLink::LINK_DATA_ERROR, 19},
      {"closing change never comes", 83 + 9 * 20 - 1, -1, CLink::LINK_TIMEOUT, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBoth();
    if (c.silentFrom != 0) console.SetFault(c.silentFrom, {Fault::kSilent});
    if (c.corruptParityOf >= 0) console.CorruptReplyParity(static_cast<size_t>(c.corruptParityOf));
    Buffer buffer(24);
    EXPECT_EQ(Failure([&] { link.ReadMemory(0x400, 0x40F, buffer.data()); }), c.error);
    const Bytes& reply = console.Reply();
    EXPECT_EQ(Bytes(buffer.bytes.begin(), buffer.bytes.begin() + c.kept),
              Bytes(reply.begin(), reply.begin() + c.kept));
    EXPECT_EQ(Bytes(buffer.bytes.begin() + c.kept, buffer.bytes.end()),
              Bytes(24 - c.kept, Buffer::kMark));
  }
}

TEST_F(Commands, WriteMemoryFailingInTheReplyLeavesPartOfTheCrcOverTheData) {
  Bytes data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  // 15 bytes sent (changes 1 to 135), the turnaround (136); reply byte 2 is cut off.
  console.SetFault(137 + 9 * 2, {Fault::kSilent});
  EXPECT_EQ(Failure([&] { link.WriteMemory(0x10, 0x15, data.data()); }), CLink::LINK_TIMEOUT);
  const Bytes crc = BigEndian(Crc32(0, Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}.data(), 5));
  EXPECT_EQ(data, (Bytes{crc[0], crc[1], 0x33, 0x44, 0x55, 0x66}));
}

// Nothing is resent and the frame buffers go on every path; the sanitizer build checks
// that no temporary frame outlives its command.
TEST_F(Commands, FailureWhileSendingEndsTheCommandAtThatByte) {
  struct Case {
    const char* name;
    std::function<void(CLink&)> call;
    uint32_t silentFrom;
    size_t bytesSent;
  };
  const Case cases[] = {
      {"WriteMemory in its data",
       [](CLink& l) {
         Bytes data(64, 0x3C);
         l.WriteMemory(0x500, 0x53F, data.data());
       },
       9 * 20 + 4, 20},
      {"WriteMemory in its header",
       [](CLink& l) {
         Bytes data(4, 0x3C);
         l.WriteMemory(0x500, 0x503, data.data());
       },
       9 * 3 + 1, 3},
      {"Poke in its bytes",
       [](CLink& l) {
         const Bytes bytes(100, 0x5E);
         l.Poke(0x600, 100, bytes.data());
       },
       9 * 50 + 9, 50},
      {"Execute on its command byte", [](CLink& l) { l.Execute(0x700); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBoth();
    console.SetFault(c.silentFrom, {Fault::kSilent});
    EXPECT_EQ(Failure([&] { c.call(link); }), CLink::LINK_TIMEOUT);
    EXPECT_EQ(console.Received().size(), c.bytesSent);
    EXPECT_EQ(console.ClockChanges(), c.silentFrom);
  }
}

struct Recorder : CLink::ProgressObserver {
  void OnProgress(uint64_t done, uint64_t total) override { calls.emplace_back(done, total); }
  std::vector<std::pair<uint64_t, uint64_t>> calls;
};

TEST_F(Commands, ProgressObserverIsToldEveryByteWithoutChangingTheWire) {
  struct Case {
    const char* name;
    std::function<void(CLink&)> call;
    uint64_t total;
  };
  const Case cases[] = {
      {"ReadMemory",
       [](CLink& l) {
         Bytes buffer(36);
         l.ReadMemory(0x800, 0x81F, buffer.data());
       },
       9 + 36},
      {"Poke",
       [](CLink& l) {
         const uint8_t bytes[] = {1, 2, 3};
         l.Poke(0x900, 3, bytes);
       },
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBoth();
    port.ClearWrites();
    c.call(link);
    const Bytes plain = DataPortBytes();

    Recorder recorder;
    link.SetProgressObserver(&recorder);
    ResetBoth();
    port.ClearWrites();
    c.call(link);
    link.SetProgressObserver(nullptr);
    EXPECT_EQ(DataPortBytes(), plain);
    ASSERT_EQ(recorder.calls.size(), c.total);
    for (uint64_t i = 0; i < c.total; ++i) {
      EXPECT_EQ(recorder.calls[i], std::make_pair(i + 1, c.total));
    }
  }
}

TEST_F(Commands, ProgressStopsAtTheByteThatFailed) {
  Recorder recorder;
  link.SetProgressObserver(&recorder);
  // Silent from the acknowledgement of bit 3 of reply byte 2 of a 4-byte peek.
  console.SetFault(55 + 9 * 2 + 4, {Fault::kSilent});
  Bytes out(4);
  EXPECT_EQ(Failure([&] { link.Peek(0xA00, 4, out.data()); }), CLink::LINK_TIMEOUT);
  ASSERT_EQ(recorder.calls.size(), 6u + 2u);
  EXPECT_EQ(recorder.calls.back(), std::make_pair(uint64_t{8}, uint64_t{10}));
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// Blocks whose frame length no longer fits 32 bits: the head and then the caller's bytes
// go out as they are, read from the caller's buffer only as far as the console takes them.
TEST_F(Commands, WriteMemoryOfNearlyFourGiBSendsItsHeadThenTheCallersBytes) {
  for (const uint64_t count : {0xFFFFFFF7ull, 0xFFFFFFF8ull, 0xFFFFFFFCull, 0xFFFFFFFFull}) {
    SCOPED_TRACE(count);
    ResetBoth();
    const Bytes data = Ascending(0x40, 64);
    Bytes buffer = data;
    const uint32_t start = 0x1000;
    const auto end = static_cast<uint32_t>(start + count - 1);
    // The command, the head and 16 data bytes get through; then the console falls silent.
    console.SetFault(9 * (9 + 16) + 1, {Fault::kSilent});
    EXPECT_EQ(Failure([&] { link.WriteMemory(start, end, buffer.data()); }), CLink::LINK_TIMEOUT);
    const Bytes head = Concat(Concat(Bytes{0x09}, BigEndian(start)), BigEndian(end));
    EXPECT_EQ(console.Received(), Concat(head, Bytes(data.begin(), data.begin() + 16)));
    EXPECT_EQ(buffer, data);
  }
}

TEST_F(Commands, CountsBeyondTheOneByteFieldAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::function<void(CLink&, uint8_t*)> call;
  };
  const Case cases[] = {
      {"Poke of 256", [](CLink& l, uint8_t* b) { l.Poke(0x100, 256, b); }},
      {"Poke whose frame length wraps", [](CLink& l, uint8_t* b) { l.Poke(0x100, 0xFFFFFFFB, b); }},
      {"Poke of 2^32 - 1", [](CLink& l, uint8_t* b) { l.Poke(0x100, 0xFFFFFFFF, b); }},
      {"Peek of 256", [](CLink& l, uint8_t* b) { l.Peek(0x100, 256, b); }},
      {"Peek of 2^32 - 1", [](CLink& l, uint8_t* b) { l.Peek(0x100, 0xFFFFFFFF, b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBoth();
    port.ClearWrites();
    Buffer buffer(16);
    EXPECT_THROW(c.call(link, buffer.data()), std::length_error);
    EXPECT_TRUE(DataPortBytes().empty());
    EXPECT_EQ(buffer.bytes, Bytes(16, Buffer::kMark));
  }
  // The largest count the field carries still goes.
  ResetBoth();
  const Bytes bytes = Ascending(0, 255);
  link.Poke(0x2000, 255, bytes.data());
  EXPECT_EQ(console.Received().size(), 6u + 255u);
  EXPECT_EQ(console.Received()[5], 0xFF);
  EXPECT_EQ(console.Memory(0x2000 + 254), 254);
}

// The fake clock at every write that changed clock-out.
struct ClockChangeLog {
  ClockChangeLog(ScriptedConsole& console, MemoryPortIo& port, const uint32_t& clock) {
    port.OnWrite([&console, &clock, this](uint16_t p, uint8_t value) {
      if (p != kDataPort) return;
      const bool active = (value & 0x02) == 0;
      if (active != clockActive) ticks.push_back(clock);
      clockActive = active;
      console.OnDataPort(value);
    });
  }
  bool clockActive = false;
  std::vector<uint32_t> ticks;
};

// After a failure the console waits for clock-out to be quiet before it takes a new
// command; the next command waits for that, counted from the PC's last change of
// clock-out, the caller's Reset included.
TEST_F(Commands, AfterAFailureTheNextCommandWaitsForTheQuietTime) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    CLink::LinkException failure;
    // Between the failure and the caller's Reset; clock-out is active at failures after
    // an odd number of changes, and the Reset then changes it once more.
    uint32_t beforeReset;
    // A change answered after the PC gave up, and how late: the quiet time runs from
    // that answer if it is the latest activity.
    uint32_t lateChange;
    uint32_t lateMs;
  };
  const Case cases[] = {
      {"parity error", [&] { console.CorruptReplyParity(1); }, CLink::LINK_DATA_ERROR, 0, 0, 0},
      {"silent console while sending", [&] { console.SetFault(30, {Fault::kSilent}); },
       CLink::LINK_TIMEOUT, 0, 0, 0},
      {"silent console in the reply", [&] { console.SetFault(60, {Fault::kSilent}); },
       CLink::LINK_TIMEOUT, 0, 0, 0},
      {"answer 501 ms late, reset later",
       [&] {
         console.SetFault(7, {Fault::kDelay, 501});
       },
       CLink::LINK_TIMEOUT, 200, 0, 0},
      {"answer 550 ms late",
       [&] {
         console.SetFault(20, {Fault::kDelay, 550});
       },
       CLink::LINK_TIMEOUT, 0, 20, 550},
      {"answer 600 ms late, odd change",
       [&] {
         console.SetFault(21, {Fault::kDelay, 600});
       },
       CLink::LINK_TIMEOUT, 0, 21, 600},
  };
  ClockChangeLog log(console, port, clock);
  Bytes out(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBoth();
    const uint64_t sleptBefore = link.Slept();
    c.fault();
    EXPECT_EQ(Failure([&] { link.Peek(0x100000, 2, out.data()); }), c.failure);
    // A console that is silent or late is no pause of the PC's.
    EXPECT_EQ(link.LastTimeoutCause(), CLink::TimeoutCause::Console);
    clock += c.beforeReset;
    const uint32_t lastAnswer = c.lateChange ? log.ticks[c.lateChange - 1] + c.lateMs : 0;
    // Only the link is reset: the console is left to find its start by itself.
    link.Reset();
    const uint32_t quietFrom =
        c.lateChange ? std::max(lastAnswer, log.ticks.back()) : log.ticks.back();
    log.ticks.clear();
    EXPECT_EQ(Failure([&] { link.Peek(0x100000, 2, out.data()); }), std::nullopt);
    ASSERT_FALSE(log.ticks.empty());
    EXPECT_GT(log.ticks.front() - quietFrom, CLink::kQuietTimeMs + CLink::kQuietMarginMs);
    EXPECT_GT(link.Slept(), sleptBefore);
    EXPECT_EQ(out, (Bytes{console.Memory(0x100000), console.Memory(0x100001)}));

    // Once a command has gone through, the next one starts at once.
    ResetBoth();
    const uint64_t sleptAfter = link.Slept();
    link.Peek(0x100000, 2, out.data());
    EXPECT_EQ(link.Slept(), sleptAfter);
  }
}

TEST_F(Commands, HealthyCommandsNeverWait) {
  Bytes buffer(260);
  link.ReadMemory(0, 0xFF, buffer.data());
  ResetBoth();
  link.WriteMemory(0x100, 0x1FF, buffer.data());
  ResetBoth();
  link.Execute(0x100000);
  ResetBoth();
  // A refused count is not a failure on the wire.
  EXPECT_THROW(link.Poke(0, 300, buffer.data()), std::length_error);
  link.Peek(0x100000, 4, buffer.data());
  EXPECT_EQ(link.Slept(), 0u);
}

// The PC held up between two of its changes (descheduled, suspended) for longer than the
// console's quiet time less the margin: the console has gone back to its start, so the
// PC gives up rather than send a change it would take for a new command.
TEST_F(Commands, APauseOfThePcsOwnInsideATransactionEndsIt) {
  struct Case {
    const char* name;
    uint32_t afterChange;
    uint32_t pauseMs;
    bool fails;
  };
  // A WriteMemory of 8 bytes: 17 bytes out (changes 1 to 153), the turnaround (154),
  // the CRC reply (155 to 190).
  const Case cases[] = {
      {"in the data, just short", 100, 540, false},     {"in the data", 100, 560, true},
      {"before the turnaround", 153, 700, true},        {"acknowledging the reply", 160, 600, true},
      {"the console's own 500 ms answer", 0, 0, false},
  };
  // The hook outlives each case: it sees the next case's Reset too.
  const Case* current = nullptr;
  uint32_t writes = 0;
  port.OnWrite([&](uint16_t p, uint8_t value) {
    if (p != kDataPort) return;
    console.OnDataPort(value);
    if (current != nullptr && ++writes == current->afterChange) clock += current->pauseMs;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = nullptr;
    ResetBoth();
    writes = 0;
    current = &c;
    if (c.afterChange == 0) console.SetFault(100, {Fault::kDelay, CLink::kTimeoutMs});
    Bytes data = Ascending(0x70, 8);
    const auto failure = Failure([&] { link.WriteMemory(0x3000, 0x3007, data.data()); });
    if (c.fails) {
      EXPECT_EQ(failure, CLink::LINK_TIMEOUT);
      EXPECT_EQ(console.ClockChanges(), c.afterChange);
      EXPECT_EQ(link.LastTimeoutCause(), CLink::TimeoutCause::PcPaused);
      EXPECT_GE(link.PcPauseMs(), c.pauseMs);
      EXPECT_LE(link.PcPauseMs(), c.pauseMs + 5);
    } else {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(console.ClockChanges(), 190u);
    }
  }
}

// The PC held up while it waits for an answer: the sample that finds the wait overdue comes
// after a gap of the PC's own. Charged to the PC when that gap alone is longer than the
// limit, or when it is longer than the margin and the console's answer is there; a console
// that never answers is the console's, however the PC was held up meanwhile.
TEST_F(Commands, APauseOfThePcsOwnInsideAWaitIsNamedAsSuch) {
  struct Case {
    const char* name;
    uint32_t atRead;  // the status read after which the clock jumps
    uint32_t pauseMs;
    bool silent;   // the console stops answering at change 30
    bool flicker;  // an unused status bit changes on the reads after the pause
    CLink::TimeoutCause cause;
  };
  const Case cases[] = {
      {"answer waiting, 600 ms away", 200, 600, false, false, CLink::TimeoutCause::PcPaused},
      {"answer waiting, 505 ms away", 200, 505, false, false, CLink::TimeoutCause::PcPaused},
      {"silent console, 2 s away", 200, 2000, true, false, CLink::TimeoutCause::PcPaused},
      {"silent console, 300 ms away", 200, 300, true, false, CLink::TimeoutCause::Console},
      // Stopped inside the debounce, resumed to a status that is still moving.
      {"status moving as the PC resumes", 201, 600, false, true, CLink::TimeoutCause::PcPaused},
      {"a status that never settles", 1, 0, false, true, CLink::TimeoutCause::Console},
  };
  uint32_t reads = 0;
  const Case* current = nullptr;
  port.OnRead([&](uint16_t p) -> uint16_t {
    if (p != kStatusPort) return 0;
    if (current != nullptr && ++reads == current->atRead) clock += current->pauseMs;
    const bool moving = current != nullptr && current->flicker && reads > current->atRead &&
                        (current->pauseMs == 0 || reads < current->atRead + 8);
    // Each read of a moving status takes the fake clock on, as time passes on a real one.
    if (moving) ++clock;
    return static_cast<uint16_t>(console.StatusPort() ^ (moving && (reads & 1) ? 0x08 : 0));
  });
  Bytes out(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = nullptr;
    ResetBoth();
    clock += 1000;  // past any quiet time
    reads = 0;
    current = &c;
    if (c.silent) console.SetFault(30, {Fault::kSilent});
    EXPECT_EQ(Failure([&] { link.Peek(0x100000, 2, out.data()); }), CLink::LINK_TIMEOUT);
    EXPECT_EQ(link.LastTimeoutCause(), c.cause);
    if (c.cause == CLink::TimeoutCause::PcPaused) {
      EXPECT_GE(link.PcPauseMs(), c.pauseMs);
    }
  }
}

// A stop request ends the transaction at the PC's next change of clock-out and keeps any
// new one from starting; the console then gets its quiet time as after a failure. A link
// told that another run may have left the console inside a frame waits the same, less
// what has passed already.
TEST_F(Commands, AStopRequestEndsTheTransactionAndTheQuietTimeFollows) {
  volatile std::sig_atomic_t stop = 0;
  link.StopWhen(&stop);
  uint32_t changes = 0;
  port.OnWrite([&](uint16_t p, uint8_t value) {
    if (p != kDataPort) return;
    console.OnDataPort(value);
    if (++changes == 40) stop = 1;
  });
  Bytes buffer(0x104);
  EXPECT_THROW(link.ReadMemory(0, 0xFF, buffer.data()), CLink::Stopped);
  EXPECT_EQ(console.ClockChanges(), 40u);
  EXPECT_TRUE(link.QuietPending());
  EXPECT_THROW(link.Peek(0x100000, 2, buffer.data()), CLink::Stopped);
  EXPECT_EQ(console.ClockChanges(), 40u);

  stop = 0;
  link.Reset();
  const uint32_t stoppedAt = clock;
  link.Peek(0x100000, 2, buffer.data());
  EXPECT_GE(clock - stoppedAt, CLink::kQuietTimeMs);
  EXPECT_FALSE(link.QuietPending());

  struct Case {
    uint32_t quietFor;
    uint32_t minimumWait;
  };
  for (const Case& c : {Case{0, CLink::kQuietTimeMs}, Case{400, 200}, Case{5000, 0}}) {
    SCOPED_TRACE(c.quietFor);
    ResetBoth();
    link.AssumeMidFrame(c.quietFor);
    EXPECT_TRUE(link.QuietPending());
    const uint32_t from = clock;
    link.Peek(0x100000, 2, buffer.data());
    // A peek of its own takes some 80 fake milliseconds (one a sample).
    EXPECT_GE(clock - from, c.minimumWait);
    if (c.minimumWait == 0) {
      EXPECT_LT(clock - from, 200u);
    }
    EXPECT_FALSE(link.QuietPending());
  }
}

}  // namespace
}  // namespace korvane::test
