#pragma once

#include <cstdint>

// Byte-wide access to I/O ports. ReadPort returns the byte read in its low 8 bits;
// WritePort writes the low 8 bits of value. Neither reports errors to the caller.
class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual uint16_t ReadPort(uint16_t port) = 0;
  virtual void WritePort(uint16_t port, uint16_t value) = 0;
};

// The port a program talks to. Exactly one definition is linked into each program:
// the first parallel port or the simulated console.
PortIo& SystemPortIo();
