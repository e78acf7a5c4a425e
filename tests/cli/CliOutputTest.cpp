// What korvane-cli refuses, and what it says when its output or a verify read-back is lost:
// in-process, on the simulated console.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "sim/SimConsole.h"
#include "tests/ops/TempDir.h"
#include "tests/ops/WireTap.h"

namespace korvane::cli {
namespace {

using korvane::testing::MakeSparseFile;
using korvane::testing::RandomBytes;
using korvane::testing::TempDir;
using korvane::testing::WireTap;
using korvane::testing::WriteFile;

// Takes nothing, as a full disk or a pipe without a reader.
class FullBuffer final : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

struct Session {
  SimConsole console;
  WireTap tap{console.Port()};
  std::ostringstream good, err;
  FullBuffer full;
  std::ostream lost{&full};
  uint64_t now = 0;
  explicit Session(bool outputLost = false)
      : env{outputLost ? lost : good, err, false, [this] { return ++now; }, [](uint32_t) {}} {}
  Environment env;

  int Run(const std::vector<std::string>& argv) {
    return RunCli(
        argv, [this](const Args&, std::string&) -> PortIo* { return &tap; }, env);
  }
  bool Sent() const { return console.ChangeCount() != 0; }
};

std::string Line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) line += a + " ";
  return line;
}

constexpr uint64_t k16MiB = uint64_t{1} << 24;

TEST(CliOutput, RangesAndFilesOverSixteenMiBNeedForce) {
  TempDir dir;
  MakeSparseFile(dir / "16MiB.bin", k16MiB);
  MakeSparseFile(dir / "16MiB+1.bin", k16MiB + 1);
  const std::string range =
      "korvane-cli: Range larger than the console's 16 MiB address space; --force sends it "
      "anyway\n";
  const std::string file =
      "korvane-cli: File larger than the console's 16 MiB address space; --force sends it "
      "anyway\n";
  const std::string timeout = "korvane-cli: Timeout Error\n";
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string err;
  };
  // The console stops answering at once: what is sent ends in a time-out, not minutes later.
  const Case cases[] = {
      {{"dump", "0", "ffffff", dir / "d.bin"}, 1, timeout},
      {{"dump", "0", "1000000", dir / "d.bin"}, 64, range},
      {{"dump", "0", "fffffffa", dir / "d.bin"}, 64, range},
      {{"dump", "fe000000", "ffffffff", dir / "d.bin"}, 64, range},
      {{"--force", "dump", "0", "1000000", dir / "d.bin"}, 1, timeout},
      {{"upload", "0", dir / "16MiB.bin"}, 1, timeout},
      {{"upload", "0", dir / "16MiB+1.bin"}, 64, file},
      {{"upload", "0", dir / "16MiB+1.bin", "--force"}, 1, timeout},
  };
  for (const Case& c : cases) {
    Session s;
    s.console.StopAnsweringAfter(0, FaultScope::NextTransaction());
    EXPECT_EQ(s.Run(c.argv), c.status) << Line(c.argv);
    EXPECT_EQ(s.err.str(), c.err) << Line(c.argv);
    EXPECT_EQ(s.Sent(), c.status != 64) << Line(c.argv);
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"16MiB+1.bin", "16MiB.bin"}));
}

TEST(CliOutput, AVerifyReadBackThatFailsItsCrcSaysSo) {
  TempDir dir;
  WriteFile(dir / "f.bin", RandomBytes(300, 11));
  Session s;
  // The write goes well; the CRC after the read-back is wrong.
  int resets = 0;
  s.tap.OnReset([&] {
    if (++resets == 1) s.console.WrongCrc(FaultScope::NextTransaction());
  });
  EXPECT_EQ(s.Run({"upload", "100000", dir / "f.bin", "--verify"}), 3);
  EXPECT_EQ(s.err.str(), "korvane-cli: Verify Error, CRC32 of the read-back does not match\n");
}

TEST(CliOutput, StandardOutputThatCannotBeWrittenIsStatus74) {
  const std::string lost = "korvane-cli: standard output could not be written\n";
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"peek", "100000"}, 74, lost},
      {{"exec", "100000"}, 74, lost},
      {{"--help"}, 74, lost},
      {{"--version"}, 74, lost},
      // Nothing to print: nothing lost.
      {{"poke", "100000", "1234"}, 0, ""},
      {{"--quiet", "exec", "100000"}, 0, ""},
      // A failure keeps its own status.
      {{"peek", "100001"}, 64, "korvane-cli: Address must be on an Even Boundry\n"},
  };
  for (const Case& c : cases) {
    Session s(true);
    EXPECT_EQ(s.Run(c.argv), c.status) << Line(c.argv);
    EXPECT_EQ(s.err.str(), c.err) << Line(c.argv);
  }
}

}  // namespace
}  // namespace korvane::cli
