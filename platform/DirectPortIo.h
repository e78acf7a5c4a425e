#pragma once

#include <cstdint>
#include <string>

#include "platform/PortBackend.h"

namespace korvane {

// The processor's own port instructions, as the backend calls them. A table rather than
// direct calls, so that the backend runs in tests where the instructions cannot.
struct PortInstructions {
  int (*ioperm)(unsigned long from, unsigned long count, int on);
  int (*iopl)(int level);
  uint8_t (*inb)(uint16_t port);
  void (*outb)(uint8_t value, uint16_t port);
};

// The real instructions on Linux x86; null members where the processor has none.
const PortInstructions& MachinePortInstructions();
// Whether this build can drive a port directly at all.
bool DirectPortIoAvailable();

// A parallel port driven by in and out instructions at any base address (the data register
// there, the status register at base + 1), with no system call per access: for root, or a
// program with CAP_SYS_RAWIO. The logical ports of the cable (kDataPort, kStatusPort) map
// onto the base. Access is asked for on first use; when it is refused nothing blocks or
// crashes: the reason is kept for the program to report, reads return 0xFF (every line
// inactive) and writes go nowhere.
class DirectPortIo final : public BackendPort {
 public:
  explicit DirectPortIo(uint16_t base,
                        const PortInstructions& instructions = MachinePortInstructions());

  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;

  bool Open() override;
  const std::string& Error() const override { return m_error; }
  uint16_t Base() const { return m_base; }

 private:
  uint16_t m_base;
  PortInstructions m_io;  // a copy: four pointers, and nothing a caller must keep alive
  std::string m_error;
  bool m_tried = false;
  bool m_open = false;
};

}  // namespace korvane
