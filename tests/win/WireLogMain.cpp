// korvane-cli's commands on the simulated console in-process, with the wire saved as the
// stand-in port DLL of the Windows build saves it (KORVANE_STANDIN_LOG, KORVANE_STANDIN_STATUS),
// so that CI can compare the two builds' wires byte for byte.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/Tick.h"
#include "sim/SimConsole.h"
#include "tests/win/WireLog.h"

int main(int argc, char** argv) {
  using namespace korvane;
  using namespace korvane::cli;
  const char* status = std::getenv("KORVANE_STANDIN_STATUS");
  const char* logPath = std::getenv("KORVANE_STANDIN_LOG");
  std::unique_ptr<SimConsole> console;
  std::unique_ptr<testing::FixedStatusPort> fixed;
  PortIo* inner = nullptr;
  if (status != nullptr && *status != '\0') {
    fixed = std::make_unique<testing::FixedStatusPort>(
        static_cast<uint8_t>(std::strtoul(status, nullptr, 16)));
    inner = fixed.get();
  } else {
    console = std::make_unique<SimConsole>();
    inner = &console->Port();
  }
  testing::WireLog log(*inner);
  Environment env{std::cout, std::cerr, false, [] { return uint64_t{TickCount()}; },
                  [](uint32_t ms) { SleepMs(ms); }};
  const int result = RunCli(
      {argv + 1, argv + argc}, [&](const Args&, std::string&) -> PortIo* { return &log; }, env);
  std::cout.flush();
  if (logPath != nullptr) std::ofstream(logPath, std::ios::binary) << log.Text();
  return result;
}
