#pragma once

#include <cstdint>
#include <string>

#include "platform/PortBackend.h"

namespace korvane {

// The first parallel port through Linux ppdev. The data port 0x378 maps to the data
// register and the status port 0x379 to the status register; any other port number is a
// programming error. The device is opened and claimed exclusively on first use. When that
// fails nothing blocks or crashes: the reason is kept for the program to report, reads
// return 0xFF (every line inactive) and writes go nowhere. A read or write of a claimed port
// that fails (an adapter pulled, a driver unloaded) throws PortFailure.
class PpdevPortIo final : public BackendPort {
 public:
  explicit PpdevPortIo(std::string device);
  ~PpdevPortIo() override;
  PpdevPortIo(const PpdevPortIo&) = delete;
  PpdevPortIo& operator=(const PpdevPortIo&) = delete;

  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;

  // Opens and claims the port if that has not been tried yet; true when it is usable.
  bool Open() override;
  // Empty while the port is usable or untried; otherwise the device, the reason and a hint.
  const std::string& Error() const override { return m_error; }
  const std::string& Device() const { return m_device; }

 private:
  void Fail(const char* step, int error);

  std::string m_device;
  std::string m_error;
  int m_fd = -1;
  bool m_tried = false;
  bool m_claimed = false;
};

// The diagnosis for a failed open: "<device>: <step>: <strerror>" and a hint for the usual
// causes; for what is no ppdev device (ppdevNode false, or an ioctl it does not know) it
// says so. Split out so that the wording can be tested without a device.
std::string DescribePortError(const std::string& device, const char* step, int error,
                              bool ppdevNode = true);
// "<device>: the port failed: <step>: <strerror>", with a hint for a port that went away.
std::string DescribePortFailure(const std::string& device, const char* step, int error);
// False for a path that exists and is not a ppdev character device (major 99).
bool IsPpdevNode(const std::string& device);

}  // namespace korvane
