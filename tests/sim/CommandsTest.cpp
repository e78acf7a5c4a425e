/*
 * Runs the link's commands against the simulated console and compares the caller's buffer and the
 * console's memory with values worked out in the test. Link and console come from the shared
 * fixture, and each command is followed by a reset before the next one or the checks. Memory that
 * should not have changed is compared with its initial contents, so stray writes show. Crc32 takes
 * the index of the last byte, not a count, which is why one byte is passed as 0 and two as 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/Crc32.h"
#include "tests/support/SimTestSupport.h"

namespace {

using korvane::SimConsole;
using simtest::BigEndian32;
using simtest::InitialBytes;

class Commands : public ::testing::Test, protected simtest::LinkFixture {};

struct Range {
  uint32_t start;
  uint32_t end;
};

class ReadMemoryRange : public ::testing::TestWithParam<Range>, protected simtest::LinkFixture {};

TEST_P(ReadMemoryRange, SendsTheBytesThenTheirCrc) {
  const auto [start, end] = GetParam();
  // Unsigned arithmetic keeps this right across the wrap: 0x00000001 - 0xFFFFFFFE + 1 is 4.
  const uint32_t count = end - start + 1;
  // The four extra bytes take the CRC that the console sends after the data.
  std::vector<uint8_t> buffer(count + 4);
  link.ReadMemory(start, end, buffer.data());
  link.Reset();
  const std::vector<uint8_t> data(buffer.begin(), buffer.begin() + count);
  EXPECT_EQ(data, InitialBytes(start, count));
  EXPECT_EQ(BigEndian32(buffer.data() + count),
            Crc32(0, data.data(), static_cast<int32_t>(count) - 1));
}

INSTANTIATE_TEST_SUITE_P(Ranges, ReadMemoryRange,
                         ::testing::Values(Range{0, 0}, Range{0, 0xFF},
                                           Range{0xFFFFF0, 0x100000F},       // 24-bit wrap
                                           Range{0xFF123400, 0xFF123440},    // bits 24-31 ignored
                                           Range{0xFFFFFFFE, 0x00000001}));  // 32-bit wrap

TEST_F(Commands, WriteMemoryStoresTheBlockAndAnswersItsCrc) {
  // Two bytes at the end of memory: the second lands at address 0, and the CRC reply
  // goes over the first four bytes of the buffer, two beyond the data.
  uint8_t buffer[4] = {0xA1, 0xB2, 0x55, 0x55};
  // Computed before the write, because the reply overwrites the data in this same buffer.
  const uint32_t crc = Crc32(0, buffer, 1);
  link.WriteMemory(0xFFFFFF, 0x1000000, buffer);
  link.Reset();
  EXPECT_EQ(BigEndian32(buffer), crc);
  EXPECT_EQ(console.Read(0xFFFFFF, 2), (std::vector<uint8_t>{0xA1, 0xB2}));
  // The bytes just before and just after the block must be untouched; in particular the 0x55
  // filler must not have been stored.
  EXPECT_EQ(console.Read(0xFFFFFD, 2), InitialBytes(0xFFFFFD, 2));
  EXPECT_EQ(console.Read(0x000001, 2), InitialBytes(0x000001, 2));
}

TEST_F(Commands, EmptyWriteMemoryAnswersCrcZeroAndChangesNothing) {
  // Filled with nonzero bytes so that the zero checked below can only come from the reply.
  uint8_t buffer[4] = {0x11, 0x22, 0x33, 0x44};
  link.WriteMemory(0x2000, 0x1FFF, buffer);
  link.Reset();
  EXPECT_EQ(BigEndian32(buffer), 0u);
  EXPECT_EQ(console.Read(0x1FF0, 0x20), InitialBytes(0x1FF0, 0x20));
}

TEST_F(Commands, ExecuteRecordsEachAddressAsSent) {
  link.Execute(0x100000);
  link.Reset();
  link.Execute(0xFF000004);
  link.Reset();
  EXPECT_EQ(console.ExecutedAddresses(), (std::vector<uint32_t>{0x100000, 0xFF000004}));
  EXPECT_EQ(console.CompletedTransactions(), 2u);
}

TEST_F(Commands, PokeWritesInTheOrderGivenAndPeekReadsBack) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56};
  link.Poke(0x100000, 3, bytes);
  link.Reset();
  EXPECT_EQ(console.Read(0x0FFFFF, 5),
            (std::vector<uint8_t>{SimConsole::InitialByte(0x0FFFFF), 0x12, 0x34, 0x56,
                                  SimConsole::InitialByte(0x100003)}));
  uint8_t out[2] = {};
  link.Peek(0x100001, 2, out);
  link.Reset();
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x56);
}

TEST_F(Commands, PeekOfTheLongestCountWrapsAtTheTop) {
  std::vector<uint8_t> out(255);
  // 128 bytes reach the top of memory at 0xFFFFFF, and the other 127 come from address 0 on.
  link.Peek(0xFFFF80, 255, out.data());
  link.Reset();
  EXPECT_EQ(out, InitialBytes(0xFFFF80, 255));
}

// Transactions with an odd number of changes leave both handshake lines active; the
// next one must still start cleanly right after the reset, with no pause between.
TEST_F(Commands, BackToBackOperationsOfEitherParity) {
  for (int round = 0; round < 50; ++round) {
    const auto address = static_cast<uint32_t>(0x200000 + round * 7);
    link.Execute(address);  // 45 changes
    link.Reset();
    const uint8_t value = static_cast<uint8_t>(round * 13);
    link.Poke(address, 1, &value);  // 63 changes
    link.Reset();
    uint8_t buffer[5] = {};
    // 81 changes for the nine bytes sent, one for the turnaround and 45 for the five reply bytes.
    link.ReadMemory(address, address, buffer);  // 127 changes
    link.Reset();
    ASSERT_EQ(buffer[0], value) << "round " << round;
    ASSERT_EQ(BigEndian32(buffer + 1), Crc32(0, &value, 0));
  }
  EXPECT_EQ(console.CompletedTransactions(), 150u);
  EXPECT_EQ(console.ExecutedAddresses().size(), 50u);
}

// A console left running (a fuzzer, a long script) keeps only the latest addresses.
TEST_F(Commands, TheRecordOfExecutedAddressesIsBounded) {
  const size_t total = SimConsole::kExecutedKept + 5;
  for (size_t i = 0; i < total; ++i) {
    link.Execute(static_cast<uint32_t>(2 * i));
    link.Reset();
  }
  console.AwaitIdle();
  const std::vector<uint32_t> kept = console.ExecutedAddresses();
  ASSERT_EQ(kept.size(), SimConsole::kExecutedKept);
  // The oldest five addresses, 0 to 8 in steps of two, have been dropped, so the record now begins
  // at 10.
  EXPECT_EQ(kept.front(), 2u * 5);
  EXPECT_EQ(kept.back(), 2u * (total - 1));
  // The counter is not bounded with the record and still includes the dropped addresses.
  EXPECT_EQ(console.ExecuteCount(), total);
}

}  // namespace
