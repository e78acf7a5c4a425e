// The wire trace: its VCD text on a scripted port, and a trace of a real peek on the
// simulated console read back by sigrok-cli.
#include "platform/WireTrace.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LptPorts.h"
#include "tests/support/ConsoleSession.h"
#include "tests/support/MemoryPortIo.h"
#include "tests/support/TempDir.h"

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
  // The first for the inputs' levels at the start, sampled beside the first write.
  inner.Script({0x30, 0x30, 0x38, 0x20, 0x20, 0x00});
  uint64_t now = 1000;
  std::string error;
  auto trace = TracingPortIo::Open(inner, dir / "t.vcd", error, [&] { return now; });
  ASSERT_NE(trace, nullptr) << error;
  now = 1500;
  trace->WritePort(kDataPort, 0xF7);  // data-out 1, clock-out 1: time 0
  trace->WritePort(kDataPort, 0xF7);  // nothing changes
  now = 1700;
  trace->WritePort(kDataPort, 0xF4);              // both change, one time
  EXPECT_EQ(trace->ReadPort(kStatusPort), 0x30);  // as at the start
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
              "#0\n$dumpvars\n1!\n1\"\n1#\n1$\n$end\n"
              "#200\n0!\n0\"\n"
              "#300\n0#\n"
              "#301\n0$\n"
              "#302\n1\"\n"
              "#303\n");  // the end of the last change
  // Every access reached the port underneath, and one more status read.
  EXPECT_EQ(inner.Reads(), 6u);
  EXPECT_EQ(inner.Writes().size(), 5u);
}

TEST(WireTrace, ARunThatOnlyReadsLeavesTheOutputsUnknown) {
  TempDir dir;
  MemoryPortIo inner;
  inner.Script({0x10});
  uint64_t now = 0;
  std::string error;
  auto trace = TracingPortIo::Open(inner, dir / "t.vcd", error, [&] { return now += 5; });
  ASSERT_NE(trace, nullptr) << error;
  EXPECT_EQ(trace->ReadPort(kStatusPort), 0x10);
  ASSERT_TRUE(trace->Close(error)) << error;
  ExpectTrace(Slurp(dir / "t.vcd"), "#0\n$dumpvars\nx!\nx\"\n1#\n0$\n$end\n#5\n");
  EXPECT_EQ(inner.Reads(), 1u);
}

TEST(WireTrace, ALongRunReachesTheFileWhole) {
  TempDir dir;
  MemoryPortIo inner;
  uint64_t now = 0;
  std::string error;
  auto trace = TracingPortIo::Open(inner, dir / "long.vcd", error, [&] { return now += 10; });
  ASSERT_NE(trace, nullptr) << error;
  // About 2.6 MB, many times a chunk.
  for (int i = 0; i < 200000; ++i) trace->WritePort(kDataPort, (i & 1) ? 0xF7 : 0xF5);
  ASSERT_TRUE(trace->Close(error)) << error;
  EXPECT_FALSE(trace->FellBehind());
  const std::string vcd = Slurp(dir / "long.vcd");
  EXPECT_EQ(vcd.size(), trace->BytesWritten());
  EXPECT_GT(vcd.size(), 20 * TracingPortIo::kChunkBytes);
  // The last change and the stamp after it, in order.
  EXPECT_EQ(vcd.substr(vcd.size() - 21), "#1999990\n1\"\n#2000000\n");
}

#ifndef _WIN32
// A FIFO whose reader starts reading only when told (or after a while): what a viewer
// that is busy, or a reader piped through something slow, looks like to the trace.
class LateReader {
 public:
  LateReader(const std::string& fifo, std::function<bool()> begin)
      : m_fd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
    m_thread = std::thread([this, begin = std::move(begin)] {
      // Long past any transfer here, even on a loaded machine: a reader that came early
      // would keep up, and the trace would not fall behind.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!begin() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::fcntl(m_fd, F_SETFL, 0);
      char buffer[65536];
      for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) m_text.append(buffer, n);
    });
  }
  ~LateReader() { Text(); }
  // Everything read, once the writer has closed.
  const std::string& Text() {
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return m_text;
  }
  bool Opened() const { return m_fd >= 0; }
  // What the pipe itself holds beside the trace's own buffers.
  size_t PipeBytes() const { return static_cast<size_t>(::fcntl(m_fd, F_GETPIPE_SZ)); }

 private:
  int m_fd;
  std::string m_text;
  std::thread m_thread;
};

TEST(WireTrace, AFifoNobodyReadsNeverHoldsUpThePort) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  LateReader reader(fifo, [&] { return done.load(); });
  ASSERT_TRUE(reader.Opened());
  MemoryPortIo inner;
  uint64_t now = 0;
  std::string error;
  auto trace = TracingPortIo::Open(
      inner, fifo, error, [&] { return now += 10; }, 4 * TracingPortIo::kChunkBytes);
  ASSERT_NE(trace, nullptr) << error;
  // Far more than the four chunks and the pipe hold; every access returns at once.
  for (int i = 0; i < 200000; ++i) trace->WritePort(kDataPort, (i & 1) ? 0xF7 : 0xF5);
  EXPECT_EQ(inner.Writes().size(), 200000u);
  EXPECT_TRUE(trace->FellBehind());
  const size_t pipe = reader.PipeBytes();
  done = true;
  EXPECT_FALSE(trace->Close(error));
  EXPECT_EQ(error.rfind("the trace " + fifo + " fell behind the cable", 0), 0u) << error;
  // What was kept reached the file, cut at a line's end.
  const std::string& vcd = reader.Text();
  EXPECT_EQ(vcd.size(), trace->BytesWritten());
  EXPECT_LE(vcd.size(), 4 * TracingPortIo::kChunkBytes + pipe);
  ASSERT_FALSE(vcd.empty());
  EXPECT_EQ(vcd.back(), '\n');
}

// The program's own run into a FIFO whose reader takes nothing until the command is over
// (on the code before, the link waited for it: "Timeout Error").
TEST(WireTrace, ASlowReaderOfTheProgramsTraceLeavesTheTransferAsWithoutIt) {
  struct Case {
    const char* end;
    int status;
    bool whole;  // the trace, or the message that it fell behind
  };
  const Case cases[] = {
      {"1003ff", 0, true},   // about 270 kB of trace: held until the reader comes
      {"10ffff", 5, false},  // about 17 MB: more than the trace holds
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string fifo = dir / "fifo", out = dir / "out.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LateReader reader(fifo, [&] { return std::filesystem::exists(out); });
    ASSERT_TRUE(reader.Opened());
    const size_t pipe = reader.PipeBytes();
    test::Session s;
    EXPECT_EQ(s.Run({"--trace", fifo, "dump", "100000", c.end, out}), c.status) << s.err.str();
    const std::string vcd = reader.Text();
    // The download's data as without the trace.
    const uint32_t count = std::stoul(c.end, nullptr, 16) - 0x100000 + 1;
    std::vector<uint8_t> expected(count);
    for (uint32_t a = 0; a < count; ++a) expected[a] = SimConsole::InitialByte(0x100000 + a);
    EXPECT_EQ(korvane::testing::ReadFile(out), expected) << c.end;
    if (c.whole) {
      EXPECT_EQ(s.err.str(), "");
      EXPECT_GT(vcd.size(), 200000u);
      EXPECT_EQ(vcd.substr(vcd.rfind('#', vcd.size() - 2)).back(), '\n');
    } else {
      EXPECT_EQ(s.err.str().rfind("korvane-cli: the trace " + fifo + " fell behind the cable", 0),
                0u)
          << s.err.str();
      EXPECT_LE(vcd.size(), TracingPortIo::kBufferBytes + pipe);
    }
  }
}

TEST(WireTrace, ATraceThatCannotBeWrittenIsAFileError) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* err;  // the start of the message
    int status;
  };
  const Case cases[] = {
      {dir / "no/such/folder.vcd", "korvane-cli: cannot write the trace ", 4},
      // The peek done and printed: only the trace failed.
      {"/dev/full", "korvane-cli: the trace /dev/full could not be written whole\n", 5},
      // Refused at once, not waited on.
      {dir / "fifo", "korvane-cli: cannot write the trace ", 4},
  };
  for (const Case& c : cases) {
    test::Session s;
    EXPECT_EQ(s.Run({"--trace", c.path, "peek", "100000"}), c.status) << c.path;
    EXPECT_EQ(s.out.str(), c.status == 5 ? "1011\n" : "") << c.path;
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
    const std::string read = Slurp(back);
    // Every line defined from the start, at its idle level (released: high).
    EXPECT_NE(read.find("\n#0 1! 1\" 1# 1$\n"), std::string::npos) << read.substr(0, 600);
    const std::vector<std::string> changes = ClockOutChanges(read);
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
