#include "platform/PpdevPortIo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/major.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/LptPorts.h"

namespace korvane {

std::string DescribePortError(const std::string& device, const char* step, int error,
                              bool ppdevNode) {
  const std::string reason = std::string(step) + ": " + std::strerror(error);
  // What is no ppdev node answers its ioctls with ENOTTY (a regular file, /dev/null, a
  // terminal), or fails to open for reasons of its own that no hint about ports fits.
  if (!ppdevNode || error == ENOTTY) {
    return device + ": not a parallel-port (ppdev) device (" + reason + ")";
  }
  std::string text = device + ": " + reason;
  if (error == EACCES || error == EPERM) {
    text += " (the user must be in the group that owns the device, usually 'lp')";
  } else if (error == ENXIO || error == ENODEV || error == ENOENT) {
    // No node, or a node with no port behind it: the printer driver has nothing to do
    // with that, the port's own driver has.
    text +=
        " (there is no parallel port, or parport_pc is not loaded: sudo modprobe parport_pc,"
        " then ls /dev/parport*)";
  } else if (error == EBUSY) {
    text += " (another program or driver, usually 'lp', holds the port)";
  }
  return text;
}

std::string DescribePortFailure(const std::string& device, const char* step, int error) {
  std::string text = device + ": the port failed: " + step + ": " + std::strerror(error);
  if (error == ENODEV || error == ENXIO || error == EIO)
    text += " (the adapter was unplugged, or its driver unloaded)";
  return text;
}

bool IsPpdevNode(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return true;  // nothing to tell it by: no verdict
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == PP_MAJOR;
}

PpdevPortIo::PpdevPortIo(std::string device) : m_device(std::move(device)) {}

PpdevPortIo::~PpdevPortIo() {
  if (m_claimed) ioctl(m_fd, PPRELEASE);
  if (m_fd >= 0) close(m_fd);
}

void PpdevPortIo::Fail(const char* step, int error) {
  m_error = DescribePortError(m_device, step, error, error == ENOTTY || IsPpdevNode(m_device));
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool PpdevPortIo::Open() {
  if (m_tried) return m_claimed;
  m_tried = true;
  // A terminal named by mistake must not become the program's controlling terminal.
  m_fd = open(m_device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (m_fd < 0) {
    Fail("open", errno);
    return false;
  }
  if (ioctl(m_fd, PPEXCL) != 0) {
    Fail("exclusive access (PPEXCL)", errno);
    return false;
  }
  if (ioctl(m_fd, PPCLAIM) != 0) {
    Fail("claim (PPCLAIM)", errno);
    return false;
  }
  m_claimed = true;
  return true;
}

uint16_t PpdevPortIo::ReadPort(uint16_t port) {
  if (port != kStatusPort) {
    std::fprintf(stderr, "PpdevPortIo: read of unsupported port 0x%X\n", port);
    std::abort();
  }
  if (!Open()) return 0xFF;
  unsigned char status = 0xFF;
  if (ioctl(m_fd, PPRSTATUS, &status) != 0)
    throw PortFailure(DescribePortFailure(m_device, "status read (PPRSTATUS)", errno));
  return status;
}

void PpdevPortIo::WritePort(uint16_t port, uint16_t value) {
  if (port != kDataPort) {
    std::fprintf(stderr, "PpdevPortIo: write of unsupported port 0x%X\n", port);
    std::abort();
  }
  if (!Open()) return;
  unsigned char data = static_cast<unsigned char>(value);
  if (ioctl(m_fd, PPWDATA, &data) != 0)
    throw PortFailure(DescribePortFailure(m_device, "data write (PPWDATA)", errno));
}

}  // namespace korvane
