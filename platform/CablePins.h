#pragma once

namespace korvane {

// The cable's wires on the PC's D-25 parallel-port connector. The one table the programs'
// output, the manual pages, the READMEs and the wiring picture are made from or checked
// against (res/CableDoc.cpp).
struct CablePin {
  const char* line;    // the cable's name for the wire
  const char* signal;  // the port's name for the pin
  const char* pins;    // pin number(s) on the D-25
  const char* from;    // who drives it
  const char* bit;     // where the program sees it
};

inline constexpr CablePin kCablePins[] = {
    {"data-out", "D0", "2", "PC", "data port bit 0"},
    {"clock-out", "D1", "3", "PC", "data port bit 1"},
    {"data-in", "Select", "13", "console", "status port bit 4"},
    {"handshake-in", "Paper End", "12", "console", "status port bit 5"},
    {"ground", "GND", "18-25", "", ""},
};

inline constexpr const CablePin& kDataOutPin = kCablePins[0];
inline constexpr const CablePin& kClockOutPin = kCablePins[1];
inline constexpr const CablePin& kDataInPin = kCablePins[2];
inline constexpr const CablePin& kHandshakeInPin = kCablePins[3];

}  // namespace korvane
