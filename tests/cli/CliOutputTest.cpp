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
#include "tests/support/TempDir.h"
#include "tests/support/WireTap.h"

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
  // Both ways into the buffer have to fail: single characters arrive here and runs of characters
  // through xsputn. Reporting end of file makes the owning std::ostream set badbit, so the loss
  // shows only in the stream's state and nothing is thrown by default.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// One in-process run with a console, streams and clock of its own. Member order matters: tap is
// built on console's port, lost on full, and env from the streams, so each must be declared after
// what it uses.
struct Session {
  SimConsole console;
  WireTap tap{console.Port()};
  std::ostringstream good, err;
  FullBuffer full;
  std::ostream lost{&full};
  // Goes up by one at each reading of the clock, so time passes without real waiting.
  uint64_t now = 0;
  explicit Session(bool outputLost = false)
      : env{outputLost ? lost : good, err, false, [this] { return ++now; }, [](uint32_t) {}} {}
  Environment env;

  // Whatever port the arguments ask for, the command gets the tap, which the session keeps owning.
  // The result is the exit status that the tests compare.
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

// One more than FFFFFF, so a file of this size fits at address 0 and nowhere else: from 1 its last
// byte would be at 1000000.
constexpr uint64_t k16MiB = uint64_t{1} << 24;

TEST(CliOutput, NoAddressOrRangePastTwentyFourBitsIsSentWhateverTheCommandOrForce) {
  TempDir dir;
  MakeSparseFile(dir / "16MiB.bin", k16MiB);
  MakeSparseFile(dir / "16MiB+1.bin", k16MiB + 1);
  WriteFile(dir / "64.bin", RandomBytes(64, 3));
  WriteFile(dir / "empty.bin", {});
  auto past = [](const std::string& address) {
    return "korvane-cli: address " + address +
           " is past FFFFFF, the end of the console's 24-bit address space\n";
  };
  // The range is given with its last address included. 64 bytes from FFFFF0 end at FFFFF0 + 40 - 1
  // = 100002F, and a 32-bit poke at FFFFFE ends at 1000001. A start that is itself too high gets
  // the message of past instead, even when the end is too high as well.
  auto runsPast = [](const std::string& range) {
    return "korvane-cli: the range " + range +
           " runs past FFFFFF, the end of the console's 24-bit address space\n";
  };
  const std::string timeout =
      "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n";
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string err;
  };
  // The console stops answering at once: what is sent ends in a time-out, not minutes later.
  const Case cases[] = {
      {{"dump", "0", "ffffff", dir / "d.bin"}, 1, timeout},
      {{"dump", "0", "1000000", dir / "d.bin"}, 64, runsPast("000000-1000000")},
      {{"dump", "fffff0", "fffffffa", dir / "d.bin"}, 64, runsPast("FFFFF0-FFFFFFFA")},
      {{"dump", "fe000000", "ffffffff", dir / "d.bin"}, 64, past("FE000000")},
      {{"--force", "dump", "0", "1000000", dir / "d.bin"}, 64, runsPast("000000-1000000")},
      {{"upload", "0", dir / "16MiB.bin"}, 1, timeout},
      {{"upload", "1", dir / "16MiB.bin"}, 64, runsPast("000001-1000000")},
      {{"upload", "0", dir / "16MiB+1.bin", "--force"}, 64, runsPast("000000-1000000")},
      {{"upload", "ffffc0", dir / "64.bin", "--verify"}, 1, timeout},
      {{"upload", "fffff0", dir / "64.bin", "--verify", "--force"}, 64, runsPast("FFFFF0-100002F")},
      {{"upload", "ffffff", dir / "empty.bin"}, 1, timeout},
      {{"upload", "1000000", dir / "empty.bin"}, 64, past("1000000")},
      {{"exec", "fffffe"}, 1, timeout},
      {{"exec", "1000000"}, 64, past("1000000")},
      {{"poke", "ffffff", "12", "--width", "8"}, 1, timeout},
      {{"poke", "fffffe", "12345678", "--width", "32"}, 64, runsPast("FFFFFE-1000001")},
      {{"poke", "1000000", "1"}, 64, past("1000000")},
      {{"peek", "fffffc", "--width", "32"}, 1, timeout},
      // A decimal number taken for hexadecimal: 0x1048576, not folded onto 0x048576.
      {{"peek", "1048576"}, 64, past("1048576")},
      {{"read", "fffff0", "10"}, 1, timeout},
      {{"read", "fffff0", "20"}, 64, runsPast("FFFFF0-100000F")},
      {{"watch", "fffff0", "20"}, 64, runsPast("FFFFF0-100000F")},
      {{"watch", "ffffff00", "10"}, 64, past("FFFFFF00")},
  };
  for (const Case& c : cases) {
    Session s;
    // Has to be set before the run, since accepted commands are expected to fail with the
    // time-out.
    s.console.StopAnsweringAfter(0, FaultScope::NextTransaction());
    EXPECT_EQ(s.Run(c.argv), c.status) << Line(c.argv);
    EXPECT_EQ(s.err.str(), c.err) << Line(c.argv);
    // Ties the status to the traffic: a refusal (64) must leave the console's change count at
    // zero, while a time-out (1) must have reached it.
    EXPECT_EQ(s.Sent(), c.status != 64) << Line(c.argv);
  }
  // No d.bin: neither the refused dumps nor the one that timed out leaves a file behind. The order
  // counts in this comparison, and '+' sorts before '.'.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"16MiB+1.bin", "16MiB.bin", "64.bin", "empty.bin"}));
}

TEST(CliOutput, AVerifyReadBackThatFailsItsCrcSaysSo) {
  TempDir dir;
  WriteFile(dir / "f.bin", RandomBytes(300, 11));
  Session s;
  // The write goes well; the CRC after the read-back is wrong.
  int resets = 0;
  // Arming the fault before the run would spend it on an earlier transaction. The counter limits
  // it to the first reset, so later ones do not arm it again.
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
    // Only standard output is lost; err still collects text, so the message can be compared.
    Session s(true);
    EXPECT_EQ(s.Run(c.argv), c.status) << Line(c.argv);
    EXPECT_EQ(s.err.str(), c.err) << Line(c.argv);
  }
}

}  // namespace
}  // namespace korvane::cli
