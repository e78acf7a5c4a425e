#include "platform/PortIo.h"

#ifdef _WIN32
#include "platform/Inpout32PortIo.h"
#else
#include "platform/PpdevPortIo.h"
#endif

// Constructed on first use so that it exists before theLink's constructor writes to it.
PortIo& SystemPortIo() {
#ifdef _WIN32
  static korvane::Inpout32PortIo port;
#else
  static korvane::PpdevPortIo port("/dev/parport0");
#endif
  return port;
}
