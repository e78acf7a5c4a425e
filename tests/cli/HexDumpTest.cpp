/*
 * Checks the console tool's hex dump text and its address parsing by comparing results with tables
 * of literal expectations. Dump cases go through both the string-returning and the stream-writing
 * function, so the two must agree to the character, padding and colour markers included. Region
 * cases first pin the whole memory map, then feed typed addresses through the parser, which relies
 * on those same names and bounds. The tests share no state beyond one small byte generator.
 */
#include "cli/HexDump.h"

#include <sstream>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "cli/Regions.h"

namespace korvane::cli {
namespace {

// Values wrap after 0xFF because the counter is a byte; Counting(4, 0x41) gives 41 42 43 44.
std::vector<uint8_t> Counting(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(HexDump, LinesOfSixteenBytesInValuesOfTheGroupWithTheCharactersAligned) {
  struct Case {
    uint32_t address;
    std::vector<uint8_t> data;
    uint32_t group;
    std::string text;
  };
  // A short last line is padded so the text column stays put: 20 bytes from 0x10 give a full line,
  // then four bytes at 0x20. Empty data gives no line at all.
  const Case cases[] = {
      {0x100000, Counting(16, 0x41), 1,
       "00100000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|\n"},
      // Not printable: below space, DEL and above.
      {0xFFFFFFF0,
       {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF},
       1,
       "FFFFFFF0  00 1F 20 7E 7F 80 FF                              |.. ~...|\n"},
      {0x10, Counting(20, 0x30), 2,
       "00000010  3031 3233 3435 3637 3839 3A3B 3C3D 3E3F  |0123456789:;<=>?|\n"
       "00000020  4041 4243                                |@ABC|\n"},
      {0xC00000, Counting(8, 0x10), 4,
       "00C00000  10111213 14151617                    |........|\n"},
      {0, {}, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexDump(c.address, c.data, c.group), c.text) << c.group << " " << c.data.size();
    std::ostringstream streamed;
    WriteHexDump(streamed, c.address, c.data, c.group);
    EXPECT_EQ(streamed.str(), c.text) << c.group << " " << c.data.size();
  }
}

TEST(HexDump, HighlightsInBothColumnsTheBytesThatDifferFromThePreviousRead) {
  const std::vector<uint8_t> before = Counting(4, 0x41);
  // Changes 'B' (42) to 'b' (62), so the difference shows in the hex and the text column alike.
  std::vector<uint8_t> now = before;
  now[1] = 0x62;
  const std::string on = kHighlightOn, off = kHighlightOff;
  // Markers take no width: sixteen single bytes fill 48 columns, "41 62 43 44" uses 11, leaving 37
  // spaces. In pairs the width is 39 and 9 are used, leaving 30.
  EXPECT_EQ(HexDump(0, now, 1, before), "00000000  41 " + on + "62" + off + " 43 44" +
                                            std::string(37, ' ') + "  |A" + on + "b" + off +
                                            "CD|\n");
  // In a value of two bytes only the changed one is marked.
  EXPECT_EQ(HexDump(0, now, 2, before), "00000000  41" + on + "62" + off + " 4344" +
                                            std::string(30, ' ') + "  |A" + on + "b" + off +
                                            "CD|\n");
  EXPECT_EQ(HexDump(0, now, 1, now), HexDump(0, now, 1));
}

TEST(Regions, TheConsolesMapByNameAndNoneOverTheInputOutputRegisters) {
  struct Expected {
    const char* name;
    uint32_t start, end;
  };
  const Expected expected[] = {
      {"prom", 0x000000, 0x0FFFFF},    {"wram", 0x100000, 0x10FFFF}, {"prom2", 0x200000, 0x2FFFFF},
      {"palette", 0x400000, 0x401FFF}, {"bios", 0xC00000, 0xC1FFFF}, {"sram", 0xD00000, 0xD0FFFF},
  };
  // The count comes first, so an extra region can't slip past the loop over expected names.
  ASSERT_EQ(Regions().size(), std::size(expected));
  for (const Expected& e : expected) {
    const Region* r = FindRegion(e.name);
    ASSERT_NE(r, nullptr) << e.name;
    EXPECT_EQ(r->start, e.start) << e.name;
    EXPECT_EQ(r->end, e.end) << e.name;
  }
  // The registers at 0x300000..0x3FFFFF (input, sound, video) answer a read with a change.
  for (const Region& r : Regions()) EXPECT_TRUE(r.end < 0x300000 || r.start > 0x3FFFFF) << r.name;
  // Names are matched case-sensitively.
  EXPECT_EQ(FindRegion("WRAM"), nullptr);
}

TEST(Regions, AnAddressIsHexadecimalARegionsNameOrAnOffsetInsideIt) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
    const char* error;  // a part of it
  };
  // An offset must stay inside its region: wram holds 0x10000 bytes, so FFFF is the last one
  // accepted and 10000 is refused.
  const Case cases[] = {
      {"100000", true, 0x100000, ""},
      {"0xC00000", true, 0xC00000, ""},
      {"wram", true, 0x100000, ""},
      {"wram+FF", true, 0x1000FF, ""},
      {"wram+0xFFFF", true, 0x10FFFF, ""},
      {"bios+1FFFF", true, 0xC1FFFF, ""},
      {"wram+10000", false, 0, "past the end of wram (100000-10FFFF)"},
      {"wram+", false, 0, "not a hexadecimal offset"},
      {"wram+-1", false, 0, "not a hexadecimal offset"},
      {"vram", false, 0, "not a hexadecimal number"},
      {"-1", false, 0, "not a hexadecimal number"},
      {"+10", false, 0, "not a hexadecimal number"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto a = ParseAddress(c.text, error);
    // Stops here on a mismatch, since the next branch dereferences the result.
    ASSERT_EQ(a.has_value(), c.ok) << c.text << ": " << error;
    if (c.ok) {
      EXPECT_EQ(*a, c.address) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
  }
}

}  // namespace
}  // namespace korvane::cli
