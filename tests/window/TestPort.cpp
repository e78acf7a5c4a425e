#include "platform/PortIo.h"
#include "tests/support/MemoryPortIo.h"

// The window's tests and preview run without a cable: an in-memory port.
PortIo& SystemPortIo() {
  static korvane::MemoryPortIo port;
  return port;
}
