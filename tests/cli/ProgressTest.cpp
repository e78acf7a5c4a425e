#include "cli/Progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::cli {
namespace {

TEST(RenderBar, ShowsPercentBytesRateAndTimeLeft) {
  struct Case {
    uint64_t done, total, elapsedMs;
    const char* line;
  };
  const Case cases[] = {
      {0, 65536, 0, "[                              ]   0%  0/65536 bytes  - B/s  --:-- left"},
      {16384, 65536, 8000,
       "[#######                       ]  25%  16384/65536 bytes  2.0 KiB/s  0:24 left"},
      {32768, 65536, 1000,
       "[###############               ]  50%  32768/65536 bytes  32.0 KiB/s  0:01 left"},
      {65536, 65536, 32000,
       "[##############################] 100%  65536/65536 bytes  2.0 KiB/s  0:00 left"},
      {100, 1000, 50,
       "[###                           ]  10%  100/1000 bytes  2.0 KiB/s  0:01 left"},
      {1, 1 << 20, 3000,
       "[                              ]   0%  1/1048576 bytes  0 B/s  873:48:45 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderBar(c.done, c.total, c.elapsedMs), c.line);
}

TEST(RenderBar, TimeLeftRollsIntoHours) {
  // 1 byte a second with 3661 bytes still to go.
  EXPECT_NE(RenderBar(10, 3671, 10000).find("1:01:01 left"), std::string::npos);
}

// An 80-column console (cmd's default) wraps a line that fills its last column: every line
// keeps to 79, the longest cases (16 MiB, hours left, a rate of four digits) included.
TEST(RenderBar, FitsTheConsoleLessOneColumn) {
  struct Case {
    uint64_t done, total, elapsedMs;
  };
  const Case cases[] = {{0, 16u << 20, 0},         {1, 16u << 20, 3000},
                        {8u << 20, 16u << 20, 9},  {16u << 20, 16u << 20, 1000},
                        {29491, 65536, 24000},     {65535, 65536, 1},
                        {1023, 1u << 24, 1000000}, {4095, 0xFFFFFFFFull, 1}};
  for (int columns : {80, 60, 40, 20, 2, 1}) {
    for (const Case& c : cases) {
      const std::string line = RenderBar(c.done, c.total, c.elapsedMs, columns);
      EXPECT_LE(line.size(), static_cast<size_t>(columns - 1)) << columns << ": " << line;
      if (columns >= 60) {
        // The bar and the percentage always; at 80 columns the time left too.
        EXPECT_EQ(line.rfind("[", 0), 0u) << line;
        EXPECT_NE(line.find("%  "), std::string::npos) << line;
        if (columns == 80) {
          EXPECT_NE(line.find(" left"), std::string::npos) << line;
        }
      }
    }
  }
  // Where there is room the bar is as it always was.
  EXPECT_EQ(RenderBar(16384, 65536, 8000, 80),
            "[#######                       ]  25%  16384/65536 bytes  2.0 KiB/s  0:24 left");
  // Narrower, the bar narrows, then the time left goes, then the byte counts.
  EXPECT_EQ(RenderBar(16384, 65536, 8000, 60),
            "[##         ]  25%  16384/65536 bytes  2.0 KiB/s  0:24 left");
  EXPECT_EQ(RenderBar(16384, 65536, 8000, 50), "[###         ]  25%  16384/65536 bytes  2.0 KiB/s");
  EXPECT_EQ(RenderBar(16384, 65536, 8000, 30), "[##         ]  25%  2.0 KiB/s");
}

TEST(RenderFinal, ShowsBytesTimeAndRate) {
  EXPECT_EQ(RenderFinal(65536, 32000), "65536 bytes in 32.0 s, 2.0 KiB/s");
  EXPECT_EQ(RenderFinal(1 << 21, 1000), "2097152 bytes in 1.0 s, 2.0 MiB/s");
  EXPECT_EQ(RenderFinal(300, 0), "300 bytes in 0.0 s, - B/s");
}

TEST(ProgressBar, RedrawsAtMostTenTimesASecondAndEndsWithTheFinalLine) {
  uint64_t now = 5000;
  std::ostringstream out;
  ProgressBar bar(out, [&] { return now; });
  bar.Start(1000);
  int draws = 0;
  // 1000 updates over 500 ms: one every half millisecond.
  for (uint64_t done = 1; done <= 1000; ++done) {
    if (done % 2 == 0) ++now;
    bar.Update(done);
  }
  bar.Finish();
  const std::string text = out.str();
  for (size_t at = text.find("\r["); at != std::string::npos; at = text.find("\r[", at + 1))
    ++draws;
  // The first draw at the start, then one each 100 ms: 5 more over 500 ms.
  EXPECT_EQ(draws, 6);
  EXPECT_NE(text.find("  40%  400/1000 bytes"), std::string::npos);
  EXPECT_EQ(text.find("  50%"), std::string::npos);
  const std::string last = text.substr(text.rfind('\r'));
  EXPECT_EQ(last, "\r1000 bytes in 0.5 s, 2.0 KiB/s\x1b[K\n");
  EXPECT_FALSE(bar.Active());
}

TEST(ProgressBar, ANewPhaseClosesThePreviousOne) {
  uint64_t now = 0;
  std::ostringstream out;
  ProgressBar bar(out, [&] { return now; });
  bar.Start(100);
  now = 1000;
  bar.Update(100);
  bar.Start(100);  // the read-back of a verify
  now = 3000;
  bar.Update(100);
  bar.Finish();
  bar.Finish();  // a second Finish prints nothing
  const std::string text = out.str();
  EXPECT_NE(text.find("\r100 bytes in 1.0 s, 100 B/s\x1b[K\n"), std::string::npos);
  EXPECT_NE(text.find("\r100 bytes in 2.0 s, 50 B/s\x1b[K\n"), std::string::npos);
  EXPECT_EQ(text.rfind("bytes in"), text.find("bytes in 2.0"));
}

// A console that prints escape sequences as text (wine's printed "[K") gets spaces instead:
// every shorter line covers the whole of the longest one before it.
// Each redraw of a 16 MiB transfer on an 80-column console, padding included, stays in one
// line of 79 characters.
TEST(ProgressBar, EveryDrawFitsAnEightyColumnConsole) {
  uint64_t now = 0;
  std::ostringstream out;
  ProgressBar bar(
      out, [&] { return now; }, false, 80);
  const uint64_t total = 16u << 20;
  bar.Start(total);
  for (uint64_t done = 0; done <= total; done += 4096) {
    now += 150;
    bar.Update(done);
  }
  bar.Finish();
  const std::string text = out.str();
  int lines = 0;
  for (size_t at = 0; (at = text.find('\r', at)) != std::string::npos; ++at, ++lines) {
    const std::string line = text.substr(at + 1, text.find_first_of("\r\n", at + 1) - at - 1);
    EXPECT_LE(line.size(), 79u) << line;
  }
  EXPECT_GT(lines, 4000);
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(ProgressBar, WithoutEscapesShorterLinesArePaddedWithSpaces) {
  uint64_t now = 0;
  std::ostringstream out;
  ProgressBar bar(
      out, [&] { return now; }, false);
  bar.Start(100000);
  now = 1000;
  bar.Update(99999);
  now = 2000;
  bar.Update(100000);
  bar.Finish();
  const std::string text = out.str();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  std::vector<std::string> lines;
  for (size_t at = 0; (at = text.find('\r', at)) != std::string::npos; ++at)
    lines.push_back(text.substr(at + 1, text.find_first_of("\r\n", at + 1) - at - 1));
  ASSERT_EQ(lines.size(), 4u);
  size_t longest = 0;
  for (const std::string& line : lines) {
    EXPECT_GE(line.size(), longest) << line;
    longest = std::max(longest, line.size());
  }
  EXPECT_EQ(lines.back().rfind("100000 bytes in 2.0 s, 48.8 KiB/s ", 0), 0u) << lines.back();
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace korvane::cli
