#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/LptPorts.h"
#include "tests/support/ConsoleFixture.h"

namespace korvane::test {
namespace {

using ByteTransfer = LinkTest;

TEST_F(ByteTransfer, SendByteTracesOnTheDataPort) {
  struct Case {
    uint8_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0xA5, {0xF4, 0xF7, 0xF4, 0xF7, 0xF5, 0xF6, 0xF5, 0xF6, 0xF5}},
      {0x00, {0xF5, 0xF7, 0xF5, 0xF7, 0xF5, 0xF7, 0xF5, 0xF7, 0xF5}},
      {0x01, {0xF5, 0xF7, 0xF5, 0xF7, 0xF5, 0xF7, 0xF5, 0xF6, 0xF4}},
      {0xFF, {0xF4, 0xF6, 0xF4, 0xF6, 0xF4, 0xF6, 0xF4, 0xF6, 0xF5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.value});
    ResetBoth();
    port.ClearWrites();
    link.SendByte(c.value, true);
    EXPECT_EQ(DataPortBytes(), c.bytes);
    EXPECT_EQ(console.ClockChanges(), 9u);
    EXPECT_EQ(console.HandshakeChanges(), 9u);
    EXPECT_EQ(console.ParityErrors(), 0u);
    ASSERT_EQ(console.Received().size(), 1u);
    EXPECT_EQ(console.Received()[0], c.value);
  }
}

TEST_F(ByteTransfer, SendByteWithoutParityEndsWithTheEighthAcknowledgement) {
  link.SendByte(0xA5, false);
  EXPECT_EQ(DataPortBytes(),
            (std::vector<uint8_t>{0xF4, 0xF7, 0xF4, 0xF7, 0xF5, 0xF6, 0xF5, 0xF6}));
  EXPECT_EQ(console.HandshakeChanges(), 8u);
}

// A peek of one byte: 6 bytes out (changes 1 to 54), the turnaround (55) answered with
// reply bit 7, acknowledgements of bits 7 to 1 (56 to 62), of bit 0 (63, answered with the
// parity bit) and of the parity bit (64, answered by the change WaitAck awaits).
TEST_F(ByteTransfer, AnswerAtExactly500MsIsInTimeAt501MsIsLate) {
  struct Case {
    const char* wait;
    uint32_t change;
  };
  const Case cases[] = {{"bit 7 sent", 1},       {"parity bit sent", 9},
                        {"last byte sent", 54},  {"first bit received", 55},
                        {"parity received", 63}, {"closing change", 64}};
  for (const uint32_t startClock : {1000u, 0xFFFFFFF0u}) {
    for (const Case& c : cases) {
      for (const uint32_t delay : {500u, 501u}) {
        SCOPED_TRACE(testing::Message() << c.wait << ", " << delay << " ms, clock " << startClock);
        ResetBoth();
        clock = startClock;
        console.SetMemory(0x100001, 0x5A);
        console.SetFault(c.change, {Fault::kDelay, delay});
        uint8_t out = 0;
        if (delay <= CLink::kTimeoutMs) {
          EXPECT_NO_THROW(link.Peek(0x100001, 1, &out));
          EXPECT_EQ(out, 0x5A);
          EXPECT_EQ(console.ClockChanges(), 64u);
        } else {
          EXPECT_EQ(Failure([&] { link.Peek(0x100001, 1, &out); }), CLink::LINK_TIMEOUT);
          // The late sample did show the change; the time test came first.
          EXPECT_EQ(console.HandshakeChanges(), c.change);
          EXPECT_EQ(console.ClockChanges(), c.change);
        }
      }
    }
  }
}

TEST_F(ByteTransfer, SilentConsoleFailsOnBit7WithItsLevelsLeft) {
  struct Case {
    uint8_t value;
    uint8_t out;
    uint8_t byte;
  };
  for (const Case c : {Case{0x80, 0x03, 0xF4}, {0x7F, 0x02, 0xF5}}) {
    SCOPED_TRACE(int{c.value});
    ResetBoth();
    port.ClearWrites();
    console.SetFault(1, {Fault::kSilent});
    const uint32_t writtenAt = clock;
    EXPECT_EQ(Failure([&] { link.SendByte(c.value, true); }), CLink::LINK_TIMEOUT);
    EXPECT_EQ(DataPortBytes(), std::vector<uint8_t>{c.byte});
    EXPECT_EQ(link.Out(), c.out);
    EXPECT_EQ(link.LastTick() - writtenAt, CLink::kTimeoutMs + 1);
  }
}

TEST_F(ByteTransfer, DataInChangesAloneNeverEndAWait) {
  console.SetFault(1, {Fault::kDataOnly});
  EXPECT_EQ(Failure([&] { link.SendByte(0x00, true); }), CLink::LINK_TIMEOUT);
  EXPECT_GE(link.DataInChangesSeen(), 400u);
  EXPECT_EQ(DataPortBytes().size(), 1u);
  EXPECT_EQ(console.HandshakeChanges(), 0u);
}

// Noise laid over the console's status once it has seen `from` changes of clock-out:
// `mask` flipped on every other read (a flicker) or on that many reads in a row (a
// glitch), for `reads` reads. A noisy read takes a millisecond, so a ReadLines that keeps
// reading is seen to use up the time-out.
TEST_F(ByteTransfer, AStatusThatNeverSettlesTimesOutAGlitchIsStillIgnored) {
  constexpr uint32_t kForever = UINT32_MAX;
  struct Case {
    const char* name;
    uint32_t from;
    uint8_t mask;
    bool flicker;
    uint32_t reads;
    bool succeeds;
  };
  const Case cases[] = {
      {"an unused bit flickers from the first change", 1, 0x40, true, kForever, false},
      {"handshake-in flickers after the command byte", 10, 0x20, true, kForever, false},
      {"data-in flickers in the reply", 60, 0x10, true, kForever, false},
      {"data-in flickers for 300 reads", 1, 0x10, true, 300, true},
      {"handshake-in glitches for three reads", 20, 0x20, false, 3, true},
      {"data-in glitches for three reads in the reply", 58, 0x10, false, 3, true},
  };
  // The hook outlives each case.
  const Case* current = nullptr;
  uint32_t noisy = 0;
  port.OnRead([&](uint16_t p) -> uint16_t {
    if (p != kStatusPort) return 0;
    uint8_t status = console.StatusPort();
    if (current != nullptr && console.ClockChanges() >= current->from && noisy < current->reads) {
      if (!current->flicker || noisy % 2 == 0) status ^= current->mask;
      ++noisy;
      ++clock;
    }
    return status;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = nullptr;
    ResetBoth();
    console.SetMemory(0x100001, 0x5A);
    noisy = 0;
    current = &c;
    uint8_t out = 0;
    const auto failure = Failure([&] { link.Peek(0x100001, 1, &out); });
    if (c.succeeds) {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(out, 0x5A);
      EXPECT_EQ(console.ClockChanges(), 64u);
    } else {
      EXPECT_EQ(failure, CLink::LINK_TIMEOUT);
      // The wait that met the noise was the last: given up on, with nothing sent after.
      EXPECT_EQ(console.ClockChanges(), c.from);
      EXPECT_LE(noisy, CLink::kTimeoutMs + 2);
    }
  }
}

TEST_F(ByteTransfer, HandshakeAlreadyActiveAfterResetAcknowledgesBit7) {
  console.SetHandshakeActive(true);
  console.SetFault(1, {Fault::kSilent});
  link.Reset();
  ASSERT_EQ(link.In(), 0);
  port.ClearWrites();
  // The stale level passes for the answer to bit 7; bit 6 then waits in vain.
  EXPECT_EQ(Failure([&] { link.SendByte(0x80, true); }), CLink::LINK_TIMEOUT);
  EXPECT_EQ(DataPortBytes(), (std::vector<uint8_t>{0xF4, 0xF7}));
  EXPECT_EQ(console.HandshakeChanges(), 0u);
}

TEST_F(ByteTransfer, ReceiveByteTakesDataInFromTheSampleShowingTheChange) {
  for (const uint8_t value : {0xA5, 0x00, 0xFF, 0x01, 0x80, 0x5A}) {
    SCOPED_TRACE(int{value});
    ResetBoth();
    console.SetMemory(0x200, value);
    uint8_t out = 0;
    link.Peek(0x200, 1, &out);
    EXPECT_EQ(out, value);
  }
}

TEST_F(ByteTransfer, ReceivingAcknowledgesWithClockOutOnly) {
  console.SetMemory(0x200, 0xA5);
  uint8_t out = 0;
  link.Peek(0x200, 1, &out);
  const std::vector<uint8_t> bytes = DataPortBytes();
  ASSERT_EQ(bytes.size(), 64u);
  // After the last payload parity bit (write 54) data-out keeps that bit's level.
  const uint8_t dataOut = bytes[53] & 0x01;
  for (size_t i = 54; i < bytes.size(); ++i) {
    EXPECT_EQ(bytes[i] & 0x01, dataOut) << "write " << i;
    EXPECT_NE(bytes[i] & 0x02, bytes[i - 1] & 0x02) << "write " << i;
  }
}

TEST_F(ByteTransfer, WrongParityFailsAfterEightAcknowledgements) {
  for (const uint8_t value : {0xA5, 0x00, 0xFF}) {
    SCOPED_TRACE(int{value});
    ResetBoth();
    console.SetMemory(0x300, value);
    console.CorruptReplyParity(0);
    uint8_t out = 0x11;
    EXPECT_EQ(Failure([&] { link.Peek(0x300, 1, &out); }), CLink::LINK_DATA_ERROR);
    // 54 changes to send, the turnaround, then eight acknowledgements and no ninth.
    EXPECT_EQ(console.ClockChanges(), 54u + 1u + 8u);
    EXPECT_EQ(out, 0x11);
    // Clock-out stays where the eighth acknowledgement put it: active, as is handshake-in.
    EXPECT_EQ(link.Out() & 0x02, 0x02);
    EXPECT_EQ(link.In() & 0x20, 0x20);
  }
}

}  // namespace
}  // namespace korvane::test
