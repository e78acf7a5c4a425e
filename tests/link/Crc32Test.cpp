#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "link/Crc32.h"

namespace {

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(Crc32, CheckValueOfTheNineDigits) { EXPECT_EQ(Crc32(0, kDigits, 8), 0xCBF43926u); }

TEST(Crc32, SeedChainsBlocks) {
  const uint32_t first = Crc32(0, kDigits, 3);
  EXPECT_EQ(Crc32(first, kDigits + 4, 4), 0xCBF43926u);
}

TEST(Crc32, NullAndNegativeLastIndex) {
  EXPECT_EQ(Crc32(0x12345678u, nullptr, 8), 0u);
  EXPECT_EQ(Crc32(0x12345678u, kDigits, -1), 0x12345678u);
  EXPECT_EQ(Crc32(0, kDigits, -7), 0u);
}

}  // namespace
