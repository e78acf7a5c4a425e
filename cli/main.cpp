#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/SimPort.h"
#include "platform/PpdevPortIo.h"
#include "platform/Tick.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane::cli;
  const std::vector<std::string> args(argv + 1, argv + argc);

  std::unique_ptr<korvane::PpdevPortIo> lpt;
  std::unique_ptr<SimPort> sim;
  const OpenPort open = [&](const Args& parsed, std::string& error) -> PortIo* {
    if (parsed.sim) {
      sim = MakeSimPort(error);
      return sim ? &sim->Port() : nullptr;
    }
    lpt = std::make_unique<korvane::PpdevPortIo>(parsed.device);
    if (!lpt->Open()) {
      error = lpt->Error();
      return nullptr;
    }
    return lpt.get();
  };

  const auto origin = std::chrono::steady_clock::now();
  Environment env{
      std::cout,
      std::cerr,
      ::isatty(STDERR_FILENO) == 1,
      [origin] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - origin)
                                         .count());
      },
      [](uint32_t ms) { korvane::SleepMs(ms); },
      ::isatty(STDOUT_FILENO) == 1,
      [] { std::signal(SIGINT, OnInterrupt); },
      [] { return g_interrupted != 0; }};
  const int status = RunCli(args, open, env);
  std::cout.flush();
  return status;
}
