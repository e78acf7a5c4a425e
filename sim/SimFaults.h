#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::cli {

// One fault of --sim-faults, for the simulated console to inject.
struct SimFault {
  enum class Kind {
    Stall,    // no answer after `count` changes of the next transaction
    Parity,   // wrong parity on reply byte `count`
    Crc,      // a wrong CRC-32 after the next download or upload
    Glitch,   // a line flipped for `count` status reads at each answer
    Slow,     // every answer of the next transaction `count` ms late
    Pull,     // the cable pulled in the next transaction
    Flicker,  // an unused status line changing on every read
    Random,   // seeded random flips and drops from the first change on
  };
  Kind kind;
  uint32_t count = 0;
  bool handshake = false;  // Glitch: handshake-in rather than data-in
  uint64_t seed = 0;       // Random
  double flip = 0;         // Random: probability of a flipped bit per change
  double drop = 0;         // Random: probability of a dropped answer per change
  bool operator==(const SimFault&) const = default;
};

// "stall:N,parity:K,crc,glitch:data|handshake:R,slow:MS,pull,flicker,random:SEED:FLIP:DROP"
// (decimal numbers, probabilities from 0 to 1). On a malformed list error says what is wrong.
std::vector<SimFault> ParseSimFaults(const std::string& list, std::string& error);

// The list's syntax, for the help.
inline constexpr const char* kSimFaultsSyntax =
    "stall:N, parity:K, crc, glitch:data|handshake:R, slow:MS, pull, flicker, "
    "random:SEED:FLIP:DROP";

}  // namespace korvane::cli
