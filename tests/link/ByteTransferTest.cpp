#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/link/ConsoleFixture.h"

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
