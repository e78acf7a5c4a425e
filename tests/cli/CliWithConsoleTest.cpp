// The program's commands against the simulated console, in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/HexDump.h"
#include "cli/SimPort.h"
#include "program/HexText.h"
#include "sim/SimConsole.h"
#include "tests/support/ConsoleSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTap.h"

namespace korvane::cli {
namespace {

using korvane::testing::RandomBytes;
using korvane::testing::ReadFile;
using korvane::testing::TempDir;
using korvane::testing::WireTap;
using korvane::testing::WriteFile;

using test::Session;

// A read's dump reaches standard output a few lines at a time: made whole first, the dump of
// 16 MiB would be some 80 MB of text, and a run that had room for the bytes had none for it.
TEST(CliWithConsole, ReadWritesItsDumpAsItIsMade) {
  struct Recording final : std::streambuf {
    std::string text;
    size_t largest = 0;
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      text.append(s, static_cast<size_t>(n));
      largest = std::max(largest, static_cast<size_t>(n));
      return n;
    }
    int overflow(int c) override {
      if (c != traits_type::eof()) text += static_cast<char>(c);
      return c;
    }
  };
  SimConsole console;
  Recording recording;
  std::ostream out(&recording);
  std::ostringstream err;
  uint64_t now = 0;
  Environment env{out, err, false, [&] { return ++now; }, [](uint32_t) {}};
  const int status = RunCli(
      {"--quiet", "read", "0", "10000"},
      [&](const Args&, std::string&) -> PortIo* { return &console.Port(); }, env);
  EXPECT_EQ(status, 0) << err.str();
  EXPECT_EQ(recording.text, HexDump(0, console.Read(0, 0x10000), 1));
  // About 320 KB of text in all; no piece much larger than 64 KiB.
  EXPECT_LE(recording.largest, 0x10000u + 100);
}

TEST(CliWithConsole, CommandsPrintWhatTheWindowShowsAndExitWithTheirStatus) {
  TempDir dir;
  WriteFile(dir / "f.bin", RandomBytes(100, 3));
  struct Case {
    std::vector<std::string> argv;
    std::function<void(SimConsole&)> fault;
    int status;
    std::string out, err;
  };
  const std::string missing = dir / "missing.bin";
  const Case cases[] = {
      {{"--sim", "peek", "100000", "--width", "32"}, nullptr, 0, "10111213\n", ""},
      {{"peek", "0x100002"}, nullptr, 0, "1213\n", ""},
      {{"peek", "100001", "--width", "8"}, nullptr, 0, "11\n", ""},
      {{"peek", "100001"}, nullptr, 64, "", "korvane-cli: Address must be on an Even Boundry\n"},
      {{"poke", "100001", "12", "--width", "32"},
       nullptr,
       64,
       "",
       "korvane-cli: Address must be on an Even Boundry\n"},
      {{"exec", "100000"}, nullptr, 0, "Execute Command Sent\n", ""},
      {{"--quiet", "exec", "100000"}, nullptr, 0, "", ""},
      {{"exec", "100001"}, nullptr, 64, "", "korvane-cli: Address must be on an Even Boundry\n"},
      {{"dump", "10", "f", dir / "d.bin"},
       nullptr,
       64,
       "",
       "korvane-cli: End Address smaller than Start Address\n"},
      {{"dump", "0", "ff", "/dev/full"}, nullptr, 4, "", "korvane-cli: Cannot Write to File\n"},
      {{"upload", "100000", missing},
       nullptr,
       4,
       "",
       "korvane-cli: File not Found: " + missing + "\n"},
      // No standard input to read here.
      {{"upload", "100000", "-"},
       nullptr,
       4,
       "",
       "korvane-cli: Cannot Read from File: standard input\n"},
      {{"load", "-"}, nullptr, 4, "", "korvane-cli: Cannot Read from File: standard input\n"},
      {{"dump", "0", "ff", dir / "d.bin"},
       [](SimConsole& c) { c.WrongCrc(FaultScope::NextTransaction()); },
       3,
       "",
       "korvane-cli: Download Error, CRC32 does not match\n"},
      {{"upload", "100000", dir / "f.bin"},
       [](SimConsole& c) { c.WrongCrc(FaultScope::NextTransaction()); },
       3,
       "",
       "korvane-cli: Upload Error, CRC32 does not match\n"},
      {{"dump", "0", "ff", dir / "d.bin"},
       [](SimConsole& c) { c.StopAnsweringAfter(300, FaultScope::NextTransaction()); },
       1,
       "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {{"peek", "100000"},
       [](SimConsole& c) { c.StopAnsweringAfter(3, FaultScope::NextTransaction()); },
       1,
       "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {{"dump", "0", "ff", dir / "d.bin"},
       [](SimConsole& c) { c.WrongParityOnReplyByte(7, FaultScope::NextTransaction()); },
       2,
       "",
       "korvane-cli: Error in Data Transfer\n"},
      {{"peek", "100000", "--width", "32"},
       [](SimConsole& c) { c.WrongParityOnReplyByte(3, FaultScope::NextTransaction()); },
       2,
       "",
       "korvane-cli: Error in Data Transfer\n"},
  };
  for (const Case& c : cases) {
    Session s;
    if (c.fault) c.fault(s.console);
    std::string line;
    for (const std::string& a : c.argv) line += a + " ";
    EXPECT_EQ(s.Run(c.argv), c.status) << line;
    EXPECT_EQ(s.out.str(), c.out) << line;
    EXPECT_EQ(s.err.str(), c.err) << line;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.bin"});
}

TEST(CliWithConsole, DumpWritesTheConsolesBytesAndPokeStoresTheValue) {
  TempDir dir;
  Session s;
  EXPECT_EQ(s.Run({"dump", "0", "ff", dir / "out.bin"}), 0);
  EXPECT_EQ(ReadFile(dir / "out.bin"), s.console.Read(0, 256));
  EXPECT_EQ(s.Run({"poke", "200000", "0x12345678", "--width", "32"}), 0);
  EXPECT_EQ(s.console.Read(0x200000, 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(s.Run({"exec", "200000"}), 0);
  EXPECT_EQ(s.console.ExecutedAddresses(), std::vector<uint32_t>{0x200000});
  EXPECT_EQ(s.err.str(), "");
}

TEST(CliWithConsole, UploadWithVerifyUpToTheLastAddressButNeverAcrossTheWrap) {
  TempDir dir;
  for (size_t size : {size_t{4096}, size_t{4097}, size_t{8192}}) {
    const std::vector<uint8_t> data = RandomBytes(size, static_cast<uint32_t>(size));
    WriteFile(dir / "f.bin", data);
    Session s;
    const bool fits = size == 4096;
    EXPECT_EQ(s.Run({"upload", "FFF000", dir / "f.bin", "--verify"}), fits ? 0 : 64) << size;
    if (fits) {
      EXPECT_EQ(s.err.str(), "") << size;
      EXPECT_EQ(s.console.Read(0xFFF000, 0x1000), data) << size;
    } else {
      // The console would have put the rest on the vector table at 0.
      EXPECT_EQ(s.err.str(), "korvane-cli: the range FFF000-" +
                                 Hex8(0xFFF000 + size - 1).substr(1) +
                                 " runs past FFFFFF, the end of the console's 24-bit address "
                                 "space\n")
          << size;
      EXPECT_EQ(s.console.ChangeCount(), 0u) << size;
    }
  }
}

TEST(CliWithConsole, UploadWithVerifyNamesTheFirstDifference) {
  TempDir dir;
  const std::vector<uint8_t> data = RandomBytes(256, 5);
  WriteFile(dir / "f.bin", data);
  Session s;
  // Memory that does not keep a byte: changed between the write and the read-back.
  int resets = 0;
  s.tap.OnReset([&] {
    if (++resets != 1) return;
    s.console.AwaitIdle();
    const uint8_t changed[] = {static_cast<uint8_t>(~data[0x42])};
    s.console.Write(0x100042, changed);
  });
  EXPECT_EQ(s.Run({"upload", "100000", dir / "f.bin", "--verify"}), 3);
  EXPECT_EQ(s.err.str(), "korvane-cli: verify: the console differs from the file at 00100042\n");
}

TEST(CliWithConsole, ProgressOnlyOnATerminalWithoutQuietForSixtyFiveBytesOrMore) {
  TempDir dir;
  struct Case {
    std::vector<std::string> argv;
    bool terminal;
    bool bar;
  };
  const Case cases[] = {
      {{"dump", "0", "ffff", dir / "d.bin"}, true, true},
      {{"dump", "0", "40", dir / "d.bin"}, true, true},
      {{"dump", "0", "3f", dir / "d.bin"}, true, false},
      {{"--quiet", "dump", "0", "ffff", dir / "d.bin"}, true, false},
      {{"dump", "0", "ffff", dir / "d.bin"}, false, false},
  };
  for (const Case& c : cases) {
    Session s;
    s.env.errIsTerminal = c.terminal;
    std::string line;
    for (const std::string& a : c.argv) line += a + " ";
    EXPECT_EQ(s.Run(c.argv), 0) << line;
    const std::string err = s.err.str();
    if (!c.bar) {
      EXPECT_EQ(err, "") << line;
      continue;
    }
    const uint64_t bytes = std::stoull(c.argv[2], nullptr, 16) + 1;
    EXPECT_EQ(err.rfind("\r[", 0), 0u) << line;
    const std::string final = "\r" + std::to_string(bytes) + " bytes in ";
    EXPECT_NE(err.find(final), std::string::npos) << line;
    EXPECT_EQ(err.back(), '\n') << line;
    // The fake clock moves a millisecond a look: at most one redraw per 100 of them.
    size_t draws = 0;
    for (size_t at = err.find("\r["); at != std::string::npos; at = err.find("\r[", at + 1))
      ++draws;
    EXPECT_LE(draws, s.now / 100 + 2) << line;
  }
}

TEST(CliWithConsole, AnErrorStartsOnItsOwnLineAfterTheBar) {
  TempDir dir;
  Session s;
  s.env.errIsTerminal = true;
  s.console.StopAnsweringAfter(5000, FaultScope::NextTransaction());
  EXPECT_EQ(s.Run({"dump", "0", "ffff", dir / "d.bin"}), 1);
  const std::string err = s.err.str();
  const std::string tail =
      "\x1b[K\nkorvane-cli: Timeout Error; no answer from the console: is its responder running?\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// A script runs the program again at once after a failure: the failed run keeps the cable
// quiet until the console is back at its start, so the next one is framed as sent.
TEST(CliWithConsole, ARunStraightAfterAFailedOneGetsTheRightValue) {
  struct Case {
    const char* name;
    std::function<void(SimConsole&)> fault;
    int status;
  };
  const Case cases[] = {
      {"parity error",
       [](SimConsole& c) { c.WrongParityOnReplyByte(1, FaultScope::NextTransaction()); }, 2},
      {"time-out", [](SimConsole& c) { c.StopAnsweringAfter(30, FaultScope::NextTransaction()); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    c.fault(s.console);
    EXPECT_EQ(s.Run({"peek", "100000", "--width", "32"}), c.status);
    std::ostringstream out, err;
    Environment env{out, err, false, [] { return uint64_t{0}; }, [](uint32_t) {}};
    const int next = RunCli(
        {"peek", "100000", "--width", "32"},
        [&](const Args&, std::string&) -> PortIo* { return &s.console.Port(); }, env);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(out.str(), "10111213\n");
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace korvane::cli

namespace korvane::cli {
namespace {

TEST(CliWithConsole, ReadPrintsAHexDumpOfTheConsolesBytesOrTheErrorAlone) {
  {
    Session s;
    EXPECT_EQ(s.Run({"read", "wram+8", "14", "--width", "16"}), 0);
    EXPECT_EQ(s.out.str(),
              "00100008  1819 1A1B 1C1D 1E1F 0001 0203 0405 0607  |................|\n"
              "00100018  0809 0A0B                                |....|\n");
    EXPECT_EQ(s.err.str(), "");
  }
  {
    Session s;
    s.console.WrongCrc(FaultScope::NextTransaction());
    EXPECT_EQ(s.Run({"read", "100000", "10"}), 3);
    EXPECT_EQ(s.out.str(), "");
    EXPECT_EQ(s.err.str(), "korvane-cli: Download Error, CRC32 does not match\n");
  }
}

TEST(CliWithConsole, DumpOfARegionTakesAllOfItAndRegionsNeedsNoPort) {
  TempDir dir;
  Session s;
  EXPECT_EQ(s.Run({"--quiet", "dump", "palette", dir / "p.bin"}), 0);
  EXPECT_EQ(ReadFile(dir / "p.bin"), s.console.Read(0x400000, 0x2000));

  std::ostringstream out, err;
  Environment env{out, err, false, [] { return uint64_t{0}; }, [](uint32_t) {}};
  bool opened = false;
  EXPECT_EQ(RunCli(
                {"regions"},
                [&](const Args&, std::string&) -> PortIo* {
                  opened = true;
                  return nullptr;
                },
                env),
            0);
  EXPECT_FALSE(opened);
  EXPECT_NE(out.str().find("wram     100000-10FFFF  "), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "");
}

// A watch that Ctrl-C ends after a given number of waits; after each wait change() may alter
// the console.
struct Watching : Session {
  int waits = 0;
  int armed = 0;
  Watching(int stopAfterWaits, std::function<void(int)> change) {
    env.armInterrupt = [this] { ++armed; };
    env.interrupted = [this, stopAfterWaits] { return waits >= stopAfterWaits; };
    env.sleepMs = [this, change](uint32_t) {
      ++waits;
      console.AwaitIdle();
      if (change) change(waits);
    };
  }
};

const uint8_t kChanged[] = {0xAA};

TEST(CliWithConsole, WatchWritesADumpWhenWhatItShowsChangesAndGoesOnAfterAFailedRead) {
  Watching s(4, nullptr);
  s.env.sleepMs = [&](uint32_t ms) {
    EXPECT_EQ(ms, 50u);
    ++s.waits;
    s.console.AwaitIdle();
    if (s.waits == 1) s.console.Write(0x100005, kChanged);
    if (s.waits == 2) s.console.StopAnsweringAfter(20, FaultScope::NextTransaction());
  };
  EXPECT_EQ(s.Run({"watch", "100000", "8", "--interval", "50"}), 0);
  EXPECT_EQ(s.armed, 1);
  EXPECT_EQ(s.out.str(),
            "00100000  10 11 12 13 14 15 16 17                           |........|\n\n"
            "00100000  10 11 12 13 14 AA 16 17                           |........|\n\n"
            "00100000  10 11 12 13 14 AA 16 17                           |........|\n"
            "read failed: Timeout Error\n\n"
            "00100000  10 11 12 13 14 AA 16 17                           |........|\n\n");
  EXPECT_EQ(s.err.str(), "");
}

TEST(CliWithConsole, WatchOnATerminalRedrawsInPlaceHighlightsChangesAndLeavesItClean) {
  // 120 ms is three waits of at most 50 ms, so that Ctrl-C is seen soon: three reads.
  Watching s(9, [&](int wait) {
    if (wait == 3) s.console.Write(0x100001, kChanged);
  });
  s.env.outIsTerminal = true;
  EXPECT_EQ(s.Run({"watch", "wram", "2", "--interval", "120"}), 0);
  const std::string out = s.out.str();
  const std::string on = kHighlightOn, off = kHighlightOff;
  // Header, one line of dump, the status: redrawn from three lines up, each line cleared.
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);
  size_t redraws = 0;
  for (size_t at = out.find("\x1b[3F"); at != std::string::npos; at = out.find("\x1b[3F", at + 1))
    ++redraws;
  EXPECT_EQ(redraws, 2u);
  EXPECT_NE(out.find("00100000  10 " + on + "AA" + off + " "), std::string::npos) << out;
  // The third read changed nothing: nothing highlighted in the last frame.
  const std::string last = out.substr(out.rfind("\x1b[3F"));
  EXPECT_EQ(last.find(on), std::string::npos) << last;
  EXPECT_NE(last.find("3 reads, 0 failed"), std::string::npos) << last;
  EXPECT_NE(last.find("\nok\x1b[K\n"), std::string::npos) << last;
  const std::string tail = "\x1b[0m\x1b[?25h";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(s.waits, 9);
}

// The lines of the last frame a terminal watch drew, escape sequences taken out.
std::vector<std::string> LastFrame(const std::string& out, size_t& lines) {
  std::string plain;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      plain += out[i];
      continue;
    }
    // CSI: parameters, then one final byte.
    size_t j = i + 2;
    while (j < out.size() && !(out[j] >= '@' && out[j] <= '~')) ++j;
    if (out[j] == 'F') plain += '\f';  // where a redraw begins
    i = j;
  }
  std::vector<std::string> frame;
  std::istringstream in(plain.substr(plain.rfind('\f') + 1));
  for (std::string line; std::getline(in, line);) frame.push_back(line);
  lines = frame.size();
  return frame;
}

TEST(CliWithConsole, WatchFitsItsFrameToTheTerminalAndSaysWhatIsCut) {
  struct Case {
    unsigned columns, rows;
    size_t perLine;  // bytes on a dump line
    bool cut;
  };
  const Case cases[] = {
      {79, 40, 16, false}, {78, 40, 8, false}, {40, 40, 4, false}, {40, 8, 4, true},
      {100, 6, 16, true},  {20, 10, 1, true},  {0, 0, 16, false},  // not known: as it was
  };
  for (const Case& c : cases) {
    Watching s(2, nullptr);
    s.env.outIsTerminal = true;
    s.env.terminalSize = [&] { return std::pair<unsigned, unsigned>{c.columns, c.rows}; };
    // Two reads: the second is drawn over the first.
    ASSERT_EQ(s.Run({"watch", "wram", "40", "--interval", "50"}), 0) << c.columns;
    size_t lines = 0;
    const std::vector<std::string> frame = LastFrame(s.out.str(), lines);
    const std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    ASSERT_GE(lines, 3u) << what;
    // Every line shorter than the terminal, the frame shorter than it (the cursor's line).
    for (const std::string& line : frame) {
      if (c.columns > 0) {
        EXPECT_LT(line.size(), c.columns) << what << ": " << line;
      }
    }
    if (c.rows > 0) {
      EXPECT_LE(lines + 1, c.rows) << what;
    }
    // The dump's second line starts perLine bytes on.
    char second[9];
    std::snprintf(second, sizeof second, "%08X", 0x100000u + static_cast<unsigned>(c.perLine));
    EXPECT_EQ(frame[2].rfind(second, 0), 0u) << what << ": " << frame[2];
    // The note, as much of it as the width takes, names the bytes shown.
    const std::string note = "ok; " + std::to_string((lines - 2) * c.perLine) + " of 64 bytes";
    EXPECT_EQ(frame.back().rfind(note, 0) == 0, c.cut) << what << ": " << frame.back();
    if (!c.cut) {
      EXPECT_EQ(lines, 2 + 64 / c.perLine) << what;
    }
  }
}

// Each fault of --sim-faults reaches the operation and ends in its own message and status.
TEST(CliWithConsole, EachSimFaultEndsInItsMessageAndStatus) {
  TempDir dir;
  WriteFile(dir / "f.bin", RandomBytes(100, 8));
  struct Case {
    std::string faults;
    std::vector<std::string> command;
    int status;
    std::string out, err;
  };
  const std::vector<std::string> peek{"peek", "100000", "--width", "32"};
  const Case cases[] = {
      {"flicker", peek, 1, "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {"stall:30", peek, 1, "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {"pull", peek, 1, "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {"slow:600", peek, 1, "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {"parity:1", peek, 2, "", "korvane-cli: Error in Data Transfer\n"},
      {"crc",
       {"dump", "0", "ff", dir / "d.bin"},
       3,
       "",
       "korvane-cli: Download Error, CRC32 does not match\n"},
      {"crc",
       {"upload", "100000", dir / "f.bin"},
       3,
       "",
       "korvane-cli: Upload Error, CRC32 does not match\n"},
      // The debounce takes a glitch of up to three reads for what it is.
      {"glitch:data:3", peek, 0, "10111213\n", ""},
      {"glitch:handshake:3", peek, 0, "10111213\n", ""},
      {"glitch:handshake:4", peek, 1, "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {"slow:20", {"exec", "100000"}, 0, "Execute Command Sent\n", ""},
      {"random:1:0:1", peek, 1, "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      // Every bit flipped: the console reads no command it knows and stays silent.
      {"random:1:1:0", peek, 1, "",
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{"--sim", "--sim-faults", c.faults};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    SCOPED_TRACE(c.faults + " " + c.command[0]);
    const Parsed parsed = ParseArgs(argv);
    ASSERT_EQ(parsed.error, "");
    Session s;
    ApplySimFaults(s.console, parsed.args.simFaults);
    EXPECT_EQ(s.Run(argv), c.status);
    EXPECT_EQ(s.out.str(), c.out);
    EXPECT_EQ(s.err.str(), c.err);
  }
}

// The same seed gives the same faults on the same traffic, and the same outcome.
TEST(CliWithConsole, RandomSimFaultsRepeatWithTheirSeed) {
  TempDir dir;
  struct Run {
    std::string outcome;
    std::vector<SimConsole::RandomFault> faults;
  };
  auto run = [&](const char* faults) {
    const std::vector<std::string> argv{"--sim", "--sim-faults", faults,       "dump",
                                        "0",     "3ff",          dir / "d.bin"};
    Session s;
    ApplySimFaults(s.console, ParseArgs(argv).args.simFaults);
    const int status = s.Run(argv);
    return Run{std::to_string(status) + s.out.str() + s.err.str(), s.console.RandomFaultLog()};
  };
  const Run first = run("random:11:0.004:0.0005");
  const Run again = run("random:11:0.004:0.0005");
  const Run other = run("random:12:0.004:0.0005");
  EXPECT_FALSE(first.faults.empty());
  EXPECT_EQ(first.faults, again.faults);
  EXPECT_EQ(first.outcome, again.outcome);
  EXPECT_NE(first.faults, other.faults);
}

// Seeds of `--sim-faults random:SEED:0.02:0` under which a poke of 1234 at 100000, and a
// peek there, end with status 0 although the console took another address: flips in the
// command that parity cannot see (10 such seeds among the first 300).
TEST(CliWithConsole, VerifyCatchesAPokeOrPeekThatParityMisses) {
  const std::vector<uint8_t> poked{0x12, 0x34};
  for (const uint64_t seed : {113u, 30u}) {
    const auto faultsIn = [seed](SimConsole& c, FaultScope scope) {
      c.RandomFaults(seed, 0.02, 0, scope);
    };
    {
      // What --verify is for: silently wrong without it.
      Session peek, poke;
      faultsIn(peek.console, FaultScope::NextTransaction());
      faultsIn(poke.console, FaultScope::NextTransaction());
      EXPECT_EQ(peek.Run({"peek", "100000"}), 0) << seed;
      EXPECT_NE(peek.out.str(), "1011\n") << seed;
      EXPECT_EQ(poke.Run({"poke", "100000", "1234"}), 0) << seed;
      EXPECT_NE(poke.console.Read(0x100000, 2), poked) << seed;
    }
    {
      // The read of the same bytes, after the faulty transaction, shows the difference.
      Session peek, poke;
      faultsIn(peek.console, FaultScope::NextTransaction());
      faultsIn(poke.console, FaultScope::NextTransaction());
      EXPECT_EQ(peek.Run({"peek", "100000", "--verify"}), 3) << seed;
      EXPECT_EQ(peek.out.str(), "") << seed;
      EXPECT_EQ(peek.err.str().rfind("korvane-cli: verify: the peek at 00100000 read ", 0), 0u)
          << peek.err.str();
      EXPECT_NE(peek.err.str().find(", a CRC-checked read 1011\n"), std::string::npos)
          << peek.err.str();
      EXPECT_EQ(poke.Run({"poke", "100000", "1234", "--verify"}), 3) << seed;
      // What the console holds there: as it was (the poke went elsewhere) or a flipped value.
      const std::vector<uint8_t> held = poke.console.Read(0x100000, 2);
      char text[5];
      std::snprintf(text, sizeof text, "%02X%02X", held[0], held[1]);
      EXPECT_EQ(poke.err.str(), std::string("korvane-cli: verify: the console holds ") + text +
                                    " at 00100000, not the 1234 poked\n");
    }
    {
      // Faults for the whole run, as --sim-faults sets them: the read-back fails in its own
      // way, but never ends in success.
      Session peek, poke;
      faultsIn(peek.console, FaultScope::FromChange(1));
      faultsIn(poke.console, FaultScope::FromChange(1));
      EXPECT_NE(peek.Run({"peek", "100000", "--verify"}), 0) << seed;
      EXPECT_EQ(peek.out.str(), "") << seed;
      EXPECT_NE(poke.Run({"poke", "100000", "1234", "--verify"}), 0) << seed;
    }
  }
  // A sound cable: the value, and the poke in place, with one read more each.
  Session peek, poke;
  EXPECT_EQ(peek.Run({"peek", "100000", "--width", "32", "--verify"}), 0) << peek.err.str();
  EXPECT_EQ(peek.out.str(), "10111213\n");
  EXPECT_EQ(peek.console.CompletedTransactions(), 2u);
  EXPECT_EQ(poke.Run({"poke", "100001", "ab", "--width", "8", "--verify"}), 0) << poke.err.str();
  EXPECT_EQ(poke.console.Read(0x100000, 3), (std::vector<uint8_t>{0x10, 0xAB, 0x12}));
  EXPECT_EQ(poke.console.CompletedTransactions(), 2u);
}

}  // namespace
}  // namespace korvane::cli
