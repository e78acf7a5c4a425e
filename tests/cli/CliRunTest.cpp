// The program's paths that need no console: usage, the port, the line monitor and pulse.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Cli.h"
#include "platform/LptPorts.h"
#include "tests/support/MemoryPortIo.h"

namespace korvane::cli {
namespace {

// Stands in for the process environment: output lands in two string streams, the clock stays at 0
// and a sleep is recorded instead of waited for, so a one-second pulse takes no real time.
struct Session {
  std::ostringstream out, err;
  std::vector<uint32_t> sleeps;
  // env refers to out and err, so they must be declared before it. The sleep callback holds this,
  // so a Session has to stay where it was constructed.
  Environment env{out, err, false, [] { return uint64_t{0}; },
                  [this](uint32_t ms) { sleeps.push_back(ms); }};
};

TEST(RunCli, UsageErrorsPrintTheReasonAndTheUsageAndOpenNoPort) {
  // In order: no command, a missing operand, an unknown option and too many operands.
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {}, {"peek"}, {"--bogus", "lines"}, {"peek", "0", "1", "2"}}) {
    Session run;
    bool opened = false;
    const int status = RunCli(
        argv,
        [&](const Args&, std::string&) -> PortIo* {
          opened = true;
          return nullptr;
        },
        run.env);
    EXPECT_EQ(status, 64);
    EXPECT_FALSE(opened);
    // rfind with position 0 can match only at the start, so this is a prefix test; the reason has
    // to come before the usage text.
    EXPECT_EQ(run.err.str().rfind("korvane-cli: ", 0), 0u) << run.err.str();
    EXPECT_NE(run.err.str().find(Usage()), std::string::npos);
    EXPECT_EQ(run.out.str(), "");
  }
}

TEST(RunCli, AWrongValueIsItsMessageAndWhereTheHelpIs) {
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  };
  // The whole of standard error is compared, so the full usage text must not follow these
  // messages. 1FF needs nine bits, one more than --width 8 allows.
  const Case cases[] = {
      {{"peek", "xyz"},
       "korvane-cli: not a hexadecimal number of 32 bits or a region: xyz\n"
       "'korvane-cli peek --help' tells how it is used.\n"},
      {{"peek", "-2"},
       "korvane-cli: not a hexadecimal number of 32 bits or a region: -2\n"
       "'korvane-cli peek --help' tells how it is used.\n"},
      {{"pulse", "3"},
       "korvane-cli: pulse takes 0 or 1\n'korvane-cli pulse --help' tells how it is used.\n"},
      {{"poke", "100000", "1FF", "--width", "8"},
       "korvane-cli: the value 1FF is wider than 8 bits\n"
       "'korvane-cli poke --help' tells how it is used.\n"},
      {{"--trace", "", "peek", "0"},
       "korvane-cli: --trace needs a file\n'korvane-cli --help' tells how it is used.\n"},
  };
  for (const Case& c : cases) {
    Session run;
    // An opener that returns null leads to status 69, so 64 also shows that the value is rejected
    // before a port is asked for.
    EXPECT_EQ(RunCli(
                  c.argv, [](const Args&, std::string&) { return nullptr; }, run.env),
              64);
    EXPECT_EQ(run.err.str(), c.err);
    EXPECT_EQ(run.out.str(), "");
  }
}

TEST(RunCli, HelpAndVersionPrintOnStandardOutputAndOpenNoPort) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, Help()},
      {{"--version"}, "korvane-cli " KORVANE_VERSION "\n"},
  };
  for (const auto& [argv, text] : cases) {
    Session run;
    // Status 0 despite an opener that yields no port: neither option may depend on one.
    EXPECT_EQ(RunCli(
                  argv, [](const Args&, std::string&) { return nullptr; }, run.env),
              0);
    EXPECT_EQ(run.out.str(), text);
    EXPECT_EQ(run.err.str(), "");
  }
}

TEST(RunCli, AnUnusablePortIsReportedWithItsReason) {
#ifdef _WIN32
  const char* const kPort = "my.dll";
#else
  // The opener below only records the path, so the device need not exist.
  const char* const kPort = "/dev/parport7";
#endif
  Session run;
  std::string device;
  const int status = RunCli(
      {"--port", kPort, "peek", "0"},
      [&](const Args& args, std::string& error) -> PortIo* {
        device = args.port.path;
        // The opener gives its reason through this reference; RunCli adds the program name and the
        // newline.
        error = "cannot open it";
        return nullptr;
      },
      run.env);
  EXPECT_EQ(status, 69);
  EXPECT_EQ(device, kPort);
  EXPECT_EQ(run.err.str(), "korvane-cli: cannot open it\n");
}

TEST(RunCli, LinesShowsOneSampleWithOneForAnAssertedLine) {
  struct Case {
    uint8_t status;
    const char* text;
  };
  // A line is asserted when its status bit is 0: bit 4 (0x10) is data-in and bit 5 (0x20) is
  // handshake-in. 0x10 therefore gives data-in 0 and handshake-in 1. 0xCF sets every bit but these
  // two and still reads 1 and 1, so the other bits must be ignored.
  const Case cases[] = {
      {0x30, "data-in 0 (Select, pin 13)\nhandshake-in 0 (Paper End, pin 12)\n"},
      {0x00, "data-in 1 (Select, pin 13)\nhandshake-in 1 (Paper End, pin 12)\n"},
      {0x10, "data-in 0 (Select, pin 13)\nhandshake-in 1 (Paper End, pin 12)\n"},
      {0x20, "data-in 1 (Select, pin 13)\nhandshake-in 0 (Paper End, pin 12)\n"},
      {0xCF, "data-in 1 (Select, pin 13)\nhandshake-in 1 (Paper End, pin 12)\n"},
  };
  for (const Case& c : cases) {
    MemoryPortIo port;
    port.SetIdle(c.status);
    Session run;
    EXPECT_EQ(RunCli(
                  {"lines"}, [&](const Args&, std::string&) { return &port; }, run.env),
              0);
    EXPECT_EQ(run.out.str(), c.text) << int{c.status};
    // One read for both lines, so they belong to the same instant; no write, so looking does not
    // disturb the outputs.
    EXPECT_EQ(port.Reads(), 1u);
    EXPECT_TRUE(port.Writes().empty());
  }
}

TEST(RunCli, PulseHoldsTheLineForOneSecondStraightOnTheDataPort) {
  for (int line : {0, 1}) {
    MemoryPortIo port;
    Session run;
    std::vector<size_t> writesAtSleep;
    // Replaces the Session's own callback, so it must record the duration itself. The write count
    // taken here shows what was on the port while the line was held.
    run.env.sleepMs = [&](uint32_t ms) {
      run.sleeps.push_back(ms);
      writesAtSleep.push_back(port.Writes().size());
    };
    EXPECT_EQ(RunCli(
                  {"pulse", std::to_string(line)}, [&](const Args&, std::string&) { return &port; },
                  run.env),
              0);
    // Clearing a bit pulls its line low: 0xFE clears D0, 0xFD clears D1. The closing 0xFF releases
    // both.
    const uint8_t pulse = line == 0 ? 0xFE : 0xFD;
    EXPECT_EQ(port.Writes(),
              (std::vector<MemoryPortIo::Write>{{kDataPort, pulse}, {kDataPort, 0xFF}}));
    EXPECT_EQ(run.sleeps, std::vector<uint32_t>{1000});
    // One write before the sleep and the second after it; two writes back to back would give the
    // same write list but no held pulse.
    EXPECT_EQ(writesAtSleep, std::vector<size_t>{1});
    EXPECT_EQ(run.out.str(), line == 0 ? "data-out, D0 (pin 2): asserted (low) for one second\n"
                                       : "clock-out, D1 (pin 3): asserted (low) for one second\n");
    EXPECT_EQ(port.Reads(), 0u);
  }
}

}  // namespace
}  // namespace korvane::cli
