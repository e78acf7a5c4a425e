#pragma once

#include <cstdint>
#include <stdexcept>

// Thrown by a port that stopped working under the program (an adapter pulled, a driver
// unloaded): what says which port, what failed and why.
class PortFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Byte-wide access to I/O ports. ReadPort returns the byte read in its low 8 bits;
// WritePort writes the low 8 bits of value. A port that cannot tell success from failure
// (a port-I/O DLL) reports nothing; one that can throws PortFailure.
class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual uint16_t ReadPort(uint16_t port) = 0;
  virtual void WritePort(uint16_t port, uint16_t value) = 0;
};

// The port a program talks to. Exactly one definition is linked into each program:
// the first parallel port or the simulated console.
PortIo& SystemPortIo();
