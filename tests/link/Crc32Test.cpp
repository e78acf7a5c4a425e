/*
 * Checks Crc32 against zlib and the well-known CRC-32 check value. Crc32 takes the index of the
 * last byte where Reference takes a count, so a block of n bytes is passed as n - 1. One block's
 * result can seed the next.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "link/Crc32.h"

namespace {

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

uint32_t Reference(const uint8_t* data, size_t count) {
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(count)));
}

TEST(Crc32, CheckValueOfTheNineDigits) {
  EXPECT_EQ(Crc32(0, kDigits, 8), 0xCBF43926u);
}

TEST(Crc32, SeedChainsBlocks) {
  // Last index 3 covers '1' to '4'; the second call starts at '5', and its last index 4 covers the
  // remaining five digits.
  const uint32_t first = Crc32(0, kDigits, 3);
  EXPECT_EQ(Crc32(first, kDigits + 4, 4), 0xCBF43926u);
}

TEST(Crc32, NullAndNegativeLastIndex) {
  // Null data gives 0 and drops the seed, while a negative last index is an empty block that hands
  // the seed back.
  EXPECT_EQ(Crc32(0x12345678u, nullptr, 8), 0u);
  EXPECT_EQ(Crc32(0x12345678u, kDigits, -1), 0x12345678u);
  EXPECT_EQ(Crc32(0x12345678u, kDigits, INT32_MIN), 0x12345678u);
  EXPECT_EQ(Crc32(0, kDigits, -7), 0u);
}

TEST(Crc32, LastIndexZeroCoversOneByte) {
  EXPECT_EQ(Crc32(0, kDigits, 0), Reference(kDigits, 1));
  EXPECT_NE(Crc32(0, kDigits, 0), Crc32(0, kDigits, 1));
}

// Each single byte runs through exactly one table entry, so this covers the whole table.
TEST(Crc32, EverySingleByteMatchesZlib) {
  for (int value = 0; value < 256; ++value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    ASSERT_EQ(Crc32(0, &byte, 0), Reference(&byte, 1)) << value;
  }
}

TEST(Crc32, RandomBlocksAndSplitsMatchZlib) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const size_t length : {2u, 3u, 7u, 64u, 255u, 256u, 1000u, 4096u, 65537u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> block(length);
    for (uint8_t& b : block) b = static_cast<uint8_t>(byte(random));
    const uint32_t whole = Reference(block.data(), length);
    EXPECT_EQ(Crc32(0, block.data(), static_cast<int32_t>(length) - 1), whole);
    // A split from 1 to length - 1 leaves neither part empty, which needs a length of at least 2.
    const size_t split = std::uniform_int_distribution<size_t>(1, length - 1)(random);
    const uint32_t head = Crc32(0, block.data(), static_cast<int32_t>(split) - 1);
    EXPECT_EQ(head, Reference(block.data(), split));
    EXPECT_EQ(Crc32(head, block.data() + split, static_cast<int32_t>(length - split) - 1), whole);
  }
}

}  // namespace
