/*
 * Checks the calculations and texts behind the operations by value alone, without building a link,
 * a port or a user interface. Each test passes fixed inputs to free functions and compares the
 * results with known answers, so the tests share no state and can run in any order. Width codes 0,
 * 1 and 2 stand for one, two and four bytes, for pokes and peeks alike.
 */
#include "ops/Operations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/Crc32.h"

namespace korvane {
namespace {

TEST(LayoutPoke, SendsTheSelectedWidthMostSignificantFirst) {
  struct Case {
    int width;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0x78}},
      {1, {0x56, 0x78}},
      {2, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    // The 0xEE filler makes a byte that is counted but never written show up in the comparison.
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const uint32_t count = LayoutPoke(0x12345678, c.width, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + count), c.bytes) << "width " << c.width;
  }
}

// The bytes read sit at the top of the 32-bit result, so width 1 turns 0xABCD0000 into "ABCD"; a
// poke takes its bytes from the low end instead. Leading zeros are kept.
TEST(FormatPeek, ShowsExactlyTheBytesReadFirstByteLeftmost) {
  struct Case {
    uint32_t result;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {0xABCD0000, 1, "ABCD"}, {0x0F000000, 0, "0F"},   {0x00001234, 2, "00001234"},
      {0xFFFFFFFF, 0, "FF"},   {0xFFFFFFFF, 1, "FFFF"}, {0x00000000, 2, "00000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatPeek(c.result, c.width), c.text);
}

TEST(OutsideConsole, NamesTheFirstAddressOrTheRangePastTwentyFourBits) {
  const std::string end = " past FFFFFF, the end of the console's 24-bit address space";
  struct Case {
    uint64_t start, count;
    std::string text;
  };
  // The last address is start + count - 1, so 0x10 with UINT32_MAX bytes ends at 0x10000000E,
  // which needs 64-bit arithmetic. A start past FFFFFF is reported even when the count is 0.
  const Case cases[] = {
      {0, 0, ""},
      {0xFFFFFF, 0, ""},
      {0xFFFFFF, 1, ""},
      {0, uint64_t{1} << 24, ""},
      {0x1000000, 0, "address 1000000 is" + end},
      {0xFFFFFFFF, UINT32_MAX, "address FFFFFFFF is" + end},
      {0xFFFFFF, 2, "the range FFFFFF-1000000 runs" + end},
      {0, (uint64_t{1} << 24) + 1, "the range 000000-1000000 runs" + end},
      {0x10, UINT32_MAX, "the range 000010-10000000E runs" + end},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OutsideConsole(c.start, c.count), c.text) << c.start << " " << c.count;
}

TEST(BlockCrc32, PiecesChainedWithTheSeedGiveTheCrcOfTheWhole) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  // Crc32 takes the index of the last byte, not the length, hence size() - 1.
  const uint32_t whole = Crc32(0, data.data(), static_cast<int32_t>(data.size() - 1));
  // 999 leaves a final piece of one byte, 1000 fits exactly and 4096 exceeds the data.
  for (uint64_t chunk : {1ull, 3ull, 999ull, 1000ull, 4096ull})
    EXPECT_EQ(BlockCrc32(data.data(), data.size(), chunk), whole) << "chunk " << chunk;
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // 0xCBF43926 is the standard CRC-32 check value for these nine digits.
  EXPECT_EQ(BlockCrc32(digits, 9), 0xCBF43926u);
  EXPECT_EQ(BlockCrc32(digits, 0), 0u);
}

TEST(LinkFailure, MapsEachValueToItsOutcomeAndMessage) {
  EXPECT_EQ(OutcomeOf(CLink::LINK_TIMEOUT), Outcome::Timeout);
  EXPECT_EQ(OutcomeOf(CLink::LINK_DATA_ERROR), Outcome::DataError);
  EXPECT_STREQ(MessageOf(CLink::LINK_TIMEOUT).text, "Timeout Error  ");
  EXPECT_STREQ(MessageOf(CLink::LINK_DATA_ERROR).text, "Error in Data Transfer  ");
}

}  // namespace
}  // namespace korvane
