#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

struct PortBackend;

// What the --port of korvane-cli and of the window names, through the backends' table
// (platform/PortBackend.h). On Windows: LPT1, LPT2 or LPT3, a data port address in
// hexadecimal (0x278, D010; the status port is the next one), or a file name ending in .dll
// for the port-I/O DLL to load. On Linux: a ppdev device, or io: and an address for direct
// port I/O.
struct PortChoice {
  uint16_t address = 0x378;  // the data port, where the backend addresses ports itself
  std::string path;          // the ppdev device, or the DLL to load (empty: the usual one)
  const PortBackend* backend = nullptr;  // null: the system's own
};

// The first parallel port through ppdev: what Linux programs take without --port.
inline constexpr const char* kFirstPpdevDevice = "/dev/parport0";

// What a program takes without --port.
PortChoice DefaultPortChoice();

// The choice text names, or none with why in error.
std::optional<PortChoice> ParsePortChoice(const std::string& text, std::string& error);

// A data port's address as --port gives it: LPT1 to LPT3 or hexadecimal; none, with why,
// for what no parallel port's data port can be. what names the text in the messages, and
// orElse ends the list of what --port takes.
std::optional<uint16_t> ParsePortAddress(const std::string& text, const std::string& what,
                                         const char* orElse, std::string& error);

// The port as messages name it: "0x278", "io:0x278" or the device.
std::string PortName(const PortChoice& choice);

}  // namespace korvane
