// The program's commands against the simulated console, in-process.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "sim/SimConsole.h"
#include "tests/ops/TempDir.h"
#include "tests/ops/WireTap.h"

namespace korvane::cli {
namespace {

using korvane::testing::RandomBytes;
using korvane::testing::ReadFile;
using korvane::testing::TempDir;
using korvane::testing::WireTap;
using korvane::testing::WriteFile;

// One run of the program on a fresh console.
struct Session {
  SimConsole console;
  WireTap tap{console.Port()};
  std::ostringstream out, err;
  uint64_t now = 0;
  Environment env{out, err, false, [this] { return ++now; }, [](uint32_t) {}};

  int Run(const std::vector<std::string>& argv) {
    return RunCli(
        argv, [this](const Args&, std::string&) -> PortIo* { return &tap; }, env);
  }
};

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
      {{"upload", "100000", missing}, nullptr, 4, "", "korvane-cli: File not Found\n"},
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
       "korvane-cli: Timeout Error\n"},
      {{"peek", "100000"},
       [](SimConsole& c) { c.StopAnsweringAfter(3, FaultScope::NextTransaction()); },
       1,
       "",
       "korvane-cli: Timeout Error\n"},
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

TEST(CliWithConsole, UploadWithVerifyAcrossTheWrapOfTheConsolesAddressSpace) {
  TempDir dir;
  for (size_t size : {size_t{8192}, size_t{4097}}) {
    const std::vector<uint8_t> data = RandomBytes(size, static_cast<uint32_t>(size));
    WriteFile(dir / "f.bin", data);
    Session s;
    EXPECT_EQ(s.Run({"upload", "FFF000", dir / "f.bin", "--verify"}), 0) << size;
    EXPECT_EQ(s.err.str(), "") << size;
    std::vector<uint8_t> stored = s.console.Read(0xFFF000, 0x1000);
    const std::vector<uint8_t> low = s.console.Read(0, static_cast<uint32_t>(size - 0x1000));
    stored.insert(stored.end(), low.begin(), low.end());
    EXPECT_EQ(stored, data) << size;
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
  const std::string tail = "\x1b[K\nkorvane-cli: Timeout Error\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane::cli
