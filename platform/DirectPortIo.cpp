/*
 * Drives a parallel port through a table of port instructions, real ones on Linux x86 and nulls
 * elsewhere. The first read or write calls Open, which checks the table and the base, then asks
 * the kernel for access. Its outcome is remembered, so later accesses go straight to the
 * instruction or, after a refusal, touch no hardware.
 */
#include "platform/DirectPortIo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define KORVANE_HAVE_PORT_INSTRUCTIONS 1
#endif

#include "platform/LptPorts.h"

namespace korvane {

namespace {

// ioperm reaches only the first 0x400 ports; a card above them (PCI cards sit at 0xD010
// and the like) needs the whole I/O privilege level.
constexpr unsigned long kIopermLimit = 0x400;

#ifdef KORVANE_HAVE_PORT_INSTRUCTIONS
int MachineIoperm(unsigned long from, unsigned long count, int on) {
  return ioperm(from, count, on);
}
int MachineIopl(int level) {
  return iopl(level);
}
uint8_t MachineInb(uint16_t port) {
  return inb(port);
}
void MachineOutb(uint8_t value, uint16_t port) {
  outb(value, port);
}
#endif

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

const PortInstructions& MachinePortInstructions() {
#ifdef KORVANE_HAVE_PORT_INSTRUCTIONS
  static const PortInstructions instructions{MachineIoperm, MachineIopl, MachineInb, MachineOutb};
#else
  static const PortInstructions instructions{nullptr, nullptr, nullptr, nullptr};
#endif
  return instructions;
}

bool DirectPortIoAvailable() {
  return MachinePortInstructions().inb != nullptr;
}

DirectPortIo::DirectPortIo(uint16_t base, const PortInstructions& instructions)
    : m_base(base), m_io(instructions) {}

bool DirectPortIo::Open() {
  // A refusal is remembered as well, so later accesses neither ask the kernel again nor change
  // m_error.
  if (m_tried) return m_open;
  m_tried = true;
  const std::string where = "io:" + Hex(m_base);
  if (!m_io.inb || !m_io.outb || !m_io.ioperm || !m_io.iopl) {
    m_error = where + ": direct port I/O is not available on this processor";
    return false;
  }
  // The status register sits at base + 1, so 0xFFFE is the highest base whose second port still
  // fits 16 bits.
  if (m_base == 0 || m_base > 0xFFFE) {
    m_error = where + ": not a port base address";
    return false;
  }
  // The higher port decides: base 0x378 ends at 0x379 and uses ioperm, while 0x3FF ends at 0x400
  // and needs iopl.
  const unsigned long last = static_cast<unsigned long>(m_base) + 1;
  const bool low = last < kIopermLimit;
  const int rc = low ? m_io.ioperm(m_base, 2, 1) : m_io.iopl(3);
  if (rc != 0) {
    // Saved first, because building the message may allocate and change errno.
    const int error = errno;
    m_error = where + (low ? ": ioperm: " : ": iopl: ") + std::strerror(error);
    if (error == EPERM || error == EACCES)
      m_error +=
          " (direct port I/O needs root or CAP_SYS_RAWIO; /dev/parport0 through ppdev "
          "needs neither)";
    return false;
  }
  m_open = true;
  return true;
}

uint16_t DirectPortIo::ReadPort(uint16_t port) {
  // Checked before Open, so a wrong logical port aborts even where access was refused.
  if (port != kStatusPort) {
    std::fprintf(stderr, "DirectPortIo: read of unsupported port 0x%X\n", port);
    std::abort();
  }
  if (!Open()) return 0xFF;
  return m_io.inb(static_cast<uint16_t>(m_base + 1));
}

void DirectPortIo::WritePort(uint16_t port, uint16_t value) {
  if (port != kDataPort) {
    std::fprintf(stderr, "DirectPortIo: write of unsupported port 0x%X\n", port);
    std::abort();
  }
  if (!Open()) return;
  // Only the low eight bits go out: 0x1FF is written as 0xFF.
  m_io.outb(static_cast<uint8_t>(value), m_base);
}

}  // namespace korvane
