#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PortChoice.h"
#include "sim/SimFaults.h"

namespace korvane::cli {

// A command's name in Args; all else of it is its row in cli/Commands.cpp.
enum class Command {
  None,
  Dump,
  Upload,
  Exec,
  Poke,
  Peek,
  Lines,
  Pulse,
  Read,
  Watch,
  Regions,
  Load,
  GdbServer
};

// Where gdbserver listens unless told: loopback only, on the port registered for gdb's remote
// protocol.
inline constexpr const char* kDefaultGdbHost = "127.0.0.1";
inline constexpr uint16_t kDefaultGdbPort = 2159;

struct Args {
  bool help = false;     // print Parsed::text (the help asked for) and stop
  bool version = false;  // print Parsed::text (the version) and stop
  bool sim = false;
  bool quiet = false;
  bool force = false;  // a range from a region's name past its end (never past 24 bits)
  korvane::PortChoice port = korvane::DefaultPortChoice();  // what --port names
  std::string simImage;  // the simulated console's memory kept in this file (implies sim)
  std::string trace;     // a VCD of the cable's lines, for any command on the port
  std::vector<SimFault> simFaults;  // --sim-faults, for the simulated console
  Command command = Command::None;
  uint32_t address = 0;       // dump, read, watch: start; upload, exec, poke, peek: the address
  uint32_t end = 0;           // dump, read, watch: the last address, included
  uint32_t value = 0;         // poke
  std::string file;           // dump, upload, load
  int width = 1;              // width index 0, 1, 2 = 8, 16, 32 bits; 16 as in the window
                              // (read, watch: the grouping, 8 unless given)
  bool verify = false;        // upload, load
  bool exec = false;          // load: run it once it is there
  std::string format;         // load: elf, ihex or srec; empty: by content
  int line = 0;               // pulse
  uint32_t intervalMs = 200;  // watch
  std::string listenHost = kDefaultGdbHost;  // gdbserver
  uint16_t listenPort = kDefaultGdbPort;     // gdbserver; 0: any free port
  bool persist = false;                      // gdbserver: listen again after a session
  bool mapAll = false;                       // gdbserver: the whole 16 MiB in gdb's map
};

struct Parsed {
  Args args;
  std::string error;  // empty when the command line is usable
  std::string text;   // with help or version: what to print on standard output
  // With an error: the command line's shape was wrong (no command, a missing or extra
  // argument, an unknown option), so the short usage follows the message; a wrong value
  // is followed by HelpPointer alone.
  bool usage = false;
  std::string command;  // the command's name, when one was given
};

// Hexadecimal, upper or lower case, with or without 0x, at most 32 bits.
std::optional<uint32_t> ParseHex(const std::string& text);

// argv without the program name.
Parsed ParseArgs(const std::vector<std::string>& argv);

// The short usage printed after a usage error.
std::string Usage();
// The line after a wrong value: where the help is ("'korvane-cli peek --help' ...").
std::string HelpPointer(const std::string& command);
// The whole help of `korvane-cli --help`: every command, option and exit status.
std::string Help();
// "korvane-cli 1.2.0"
std::string VersionLine();

}  // namespace korvane::cli
