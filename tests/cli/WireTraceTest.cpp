// The wire trace: its VCD text on a scripted port, and a trace of a real peek on the
// simulated console read back by sigrok-cli.
#include "cli/WireTrace.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/LptPorts.h"
#include "platform/MemoryPortIo.h"
#include "tests/cli/ConsoleSession.h"
#include "tests/ops/TempDir.h"

namespace korvane::cli {
namespace {

using korvane::testing::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The four lines under the names and the time unit a viewer shows, then the changes.
void ExpectTrace(const std::string& vcd, const std::string& changes) {
  for (const char* declared : {"$timescale 1 ns $end\n", "$var wire 1 ! data_out $end\n",
                               "$var wire 1 \" clock_out $end\n", "$var wire 1 # data_in $end\n",
                               "$var wire 1 $ handshake_in $end\n"})
    EXPECT_NE(vcd.find(declared), std::string::npos) << declared;
  const std::string end = "$enddefinitions $end\n";
  const size_t at = vcd.find(end);
  ASSERT_NE(at, std::string::npos) << vcd;
  EXPECT_EQ(vcd.substr(at + end.size()), changes);
}

TEST(WireTrace, ChangesOfTheFourLinesEachAtATimeOfItsOwn) {
  TempDir dir;
  MemoryPortIo inner;
  inner.Script({0x30, 0x38, 0x20, 0x20, 0x00});
  uint64_t now = 1000;
  std::string error;
  auto trace = TracingPortIo::Open(inner, dir / "t.vcd", error, [&] { return now; });
  ASSERT_NE(trace, nullptr) << error;
  now = 1500;
  trace->WritePort(kDataPort, 0xF7);  // data-out 1, clock-out 1
  trace->WritePort(kDataPort, 0xF7);  // nothing changes
  now = 1700;
  trace->WritePort(kDataPort, 0xF4);              // both change, one time
  EXPECT_EQ(trace->ReadPort(kStatusPort), 0x30);  // data-in 1, handshake-in 1: the same time
  EXPECT_EQ(trace->ReadPort(kStatusPort), 0x38);  // only a bit no line uses
  now = 1800;
  EXPECT_EQ(trace->ReadPort(kStatusPort), 0x20);  // data-in 0
  EXPECT_EQ(trace->ReadPort(kStatusPort), 0x20);
  trace->WritePort(0x37A, 0x00);                  // another register: not a line
  now = 1750;                                     // a clock that stands still or goes back
  EXPECT_EQ(trace->ReadPort(kStatusPort), 0x00);  // handshake-in 0
  trace->WritePort(kDataPort, 0xF6);              // clock-out 1
  ASSERT_TRUE(trace->Close(error)) << error;
  ExpectTrace(Slurp(dir / "t.vcd"),
              "#500\n1!\n1\"\n"
              "#700\n0!\n0\"\n"
              "#701\n1#\n1$\n"
              "#800\n0#\n"
              "#801\n0$\n"
              "#802\n1\"\n"
              "#803\n");  // the end of the last change
  // Every access reached the port underneath.
  EXPECT_EQ(inner.Reads(), 5u);
  EXPECT_EQ(inner.Writes().size(), 5u);
}

TEST(WireTrace, ALongRunGoesToTheFileAsItGoesThroughItsFixedBuffer) {
  TempDir dir;
  MemoryPortIo inner;
  uint64_t now = 0;
  std::string error;
  auto trace = TracingPortIo::Open(inner, dir / "long.vcd", error, [&] { return now += 10; });
  ASSERT_NE(trace, nullptr) << error;
  for (int i = 0; i < 200000; ++i) trace->WritePort(kDataPort, (i & 1) ? 0xF7 : 0xF5);
  // Written while the run goes on, with no more than the buffer held back.
  const auto onDisk = std::filesystem::file_size(dir / "long.vcd");
  EXPECT_GT(onDisk, 0u);
  EXPECT_LE(trace->BytesWritten() - onDisk, TracingPortIo::kBufferBytes);
  ASSERT_TRUE(trace->Close(error));
  EXPECT_EQ(std::filesystem::file_size(dir / "long.vcd"), trace->BytesWritten());
}

#ifndef _WIN32
TEST(WireTrace, ATraceThatCannotBeWrittenIsAFileError) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* err;  // the start of the message
  };
  const Case cases[] = {
      {dir / "no/such/folder.vcd", "korvane-cli: cannot write the trace "},
      {"/dev/full", "korvane-cli: the trace /dev/full could not be written whole\n"},
      // Refused at once, not waited on.
      {dir / "fifo", "korvane-cli: cannot write the trace "},
  };
  for (const Case& c : cases) {
    test::Session s;
    EXPECT_EQ(s.Run({"--trace", c.path, "peek", "100000"}), 4) << c.path;
    EXPECT_EQ(s.err.str().rfind(c.err, 0), 0u) << s.err.str();
    EXPECT_EQ(s.tap.SentBytes(1).empty(), c.path != "/dev/full") << c.path;
  }
}
#endif

#ifdef KORVANE_SIGROK_CLI
// The changes of clock-out in sigrok-cli's own VCD of what it read: its lines are
// "#time change change...", the first the levels at the start.
std::vector<std::string> ClockOutChanges(const std::string& vcd) {
  std::vector<std::string> changes;
  std::istringstream in(vcd);
  bool first = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '#') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;  // the time
    while (words >> word)
      if (word.size() == 2 && word[1] == '"' && !first) changes.push_back(word);
    first = false;
  }
  return changes;
}
#endif

TEST(WireTrace, SigrokReadsATraceOfAPeekWithAClockOutChangeForEveryBitOfTheFrame) {
#ifndef KORVANE_SIGROK_CLI
  GTEST_SKIP() << "sigrok-cli was not found at build time (apt install sigrok-cli)";
#else
  TempDir dir;
  const std::string trace = dir / "peek.vcd", back = dir / "back.vcd";
  for (const char* width : {"8", "16", "32"}) {
    test::Session s;
    ASSERT_EQ(s.Run({"--trace", trace, "peek", "100000", "--width", width}), 0) << s.err.str();
    const std::string command = std::string(KORVANE_SIGROK_CLI) + " -I vcd -i '" + trace +
                                "' -O vcd -o '" + back + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> changes = ClockOutChanges(Slurp(back));
    // Sent: the command byte, four address bytes and the count; received: the value. Each
    // byte is nine bits, each bit a change of clock-out, and the turn of the line one more.
    const size_t sent = 6, received = std::stoul(width) / 8;
    const size_t frame = 9 * sent + 9 * received + 1;
    // An odd number leaves clock-out active, and the reset after the transaction releases it.
    const size_t release = frame % 2;
    EXPECT_EQ(changes.size(), frame + release) << width;
    // Changes of one line alternate.
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_NE(changes[i], changes[i - 1]) << i;
  }
#endif
}

}  // namespace
}  // namespace korvane::cli
