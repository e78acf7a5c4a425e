#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/Progress.h"
#include "ops/Operations.h"
#include "platform/PortIo.h"

namespace korvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitTimeout = 1;
inline constexpr int kExitDataError = 2;
inline constexpr int kExitCrc = 3;
inline constexpr int kExitFile = 4;
// The command did what it was asked, but its --trace could not be written whole.
inline constexpr int kExitTrace = 5;
// Also for what the operations refuse before sending anything (end below start, odd address):
// both are mistakes in the command line.
inline constexpr int kExitUsage = 64;
// Also for a port that fails under a command (an adapter pulled).
inline constexpr int kExitPortUnusable = 69;
// What the command printed on standard output could not be written.
inline constexpr int kExitOutput = 74;

int ExitStatusOf(Outcome outcome);

// What a run talks to besides the port.
struct Environment {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
  ProgressBar::Clock clock;
  std::function<void(uint32_t)> sleepMs;
  // Standard output is a terminal that takes ANSI escapes (watch redraws in place).
  bool outIsTerminal = false;
  // For a command that runs until Ctrl-C: armInterrupt makes Ctrl-C end the command instead
  // of the program, and interrupted tells whether it came.
  std::function<void()> armInterrupt = [] {};
  std::function<bool()> interrupted = [] { return false; };
  // Standard error understands ANSI escape sequences (a Windows console may not).
  bool errEscapes = true;
  // For a FILE given as `-`: appends standard input's bytes to bytes until its end, or until
  // more than most are there; false when it could not be read. None: `-` cannot be read.
  std::function<bool(std::vector<uint8_t>& bytes, uint64_t most)> readStandardInput = nullptr;
  // What the runs before left on the port and what this one leaves for the next: told of
  // each link made on the port before its first command, and of the port's end, settled
  // (the console at its start) or not.
  std::function<void(CLink&)> linkStarts = [](CLink&) {};
  std::function<void(bool settled)> portEnds = [](bool) {};
  // What the port's reads say of a port that is not there at all (Windows: a bus that reads
  // 0xFF at the address), or empty.
  std::function<std::string()> noPortHint = [] { return std::string(); };
  // Standard error's width in characters, for the progress bar; 0 where it is not known.
  int errColumns = 0;
  // With --sim-image: keeps the image to this run until the program ends, waiting while
  // another run has it (after calling waiting); false when it cannot be locked at all.
  std::function<bool(const std::string& image, const std::function<void()>& waiting)> lockImage =
      [](const std::string&, const std::function<void()>&) { return true; };
  // Columns and rows of the terminal on standard output, asked at each redraw (a pane may be
  // resized); 0 where not known.
  std::function<std::pair<unsigned, unsigned>()> terminalSize = nullptr;
};

// What messages call a FILE: `-` is standard input.
std::string FileName(const std::string& file);

// The port a run uses, chosen from --port or --sim; null with error set when it is unusable.
using OpenPort = std::function<PortIo*(const Args& args, std::string& error)>;

// The quiet time kept if a command left the console inside a frame (AwaitQuiet), then the
// port's end told (Environment::portEnds).
void SettleAndEnd(CLink& link, Environment& env);

// A parsed command on a port; link commands build their own link on it.
int RunCommand(const Args& args, PortIo& port, Environment& env);

// "Block too large for memory" on err, as the operations say it.
void ReportOutOfMemory(std::ostream& err);

// The whole program after main: parsing, usage, choosing the port, the command. No
// allocation or thread failure leaves it: each is a message and status 4.
int RunCli(const std::vector<std::string>& argv, const OpenPort& open, Environment& env);

}  // namespace korvane::cli
