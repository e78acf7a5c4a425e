#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "sim/SimConsole.h"
#include "tests/support/WireTap.h"

namespace korvane::cli::test {

// One run of the program on a fresh console, the wire tapped.
struct Session {
  SimConsole console;
  korvane::testing::WireTap tap{console.Port()};
  std::ostringstream out, err;
  uint64_t now = 0;
  Environment env{out, err, false, [this] { return ++now; }, [](uint32_t) {}};

  int Run(const std::vector<std::string>& argv) {
    return RunCli(
        argv, [this](const Args&, std::string&) -> PortIo* { return &tap; }, env);
  }
};

}  // namespace korvane::cli::test
