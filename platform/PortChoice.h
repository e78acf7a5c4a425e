#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// What the --port of korvane-cli and of the window names. On Windows: LPT1, LPT2 or LPT3,
// a data port address in hexadecimal (0x278, D010; the status port is the next one), or a
// file name ending in .dll for the port-I/O DLL to load. Elsewhere: a ppdev device.
struct PortChoice {
  uint16_t address = 0x378;  // Windows: the data port
  std::string path;          // Windows: the DLL to load, empty for the usual one; else the device
};

// What a program takes without --port.
PortChoice DefaultPortChoice();

// The choice text names, or none with why in error.
std::optional<PortChoice> ParsePortChoice(const std::string& text, std::string& error);

// The port as messages name it: "0x278" or the device.
std::string PortName(const PortChoice& choice);

}  // namespace korvane
