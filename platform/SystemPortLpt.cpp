#include "platform/PortIo.h"
#include "platform/SystemPort.h"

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

bool OpenSystemPort(std::string& error) {
#ifdef _WIN32
  auto& port = static_cast<korvane::Inpout32PortIo&>(SystemPortIo());
  if (port.Open()) return true;
  error = port.Error();
  return false;
#else
  auto& port = static_cast<korvane::PpdevPortIo&>(SystemPortIo());
  if (port.Open()) return true;
  error = port.Error();
  return false;
#endif
}
