#pragma once

#include <cstdint>

#include "link/Cable.h"
#include "link/Link.h"
#include "platform/PortIo.h"

// The link on the first parallel port: data-out on D0, clock-out on D1 of the data
// port, data-in on status bit 4 and handshake-in on status bit 5, all active low.
class CLptLink : public CLink {
 public:
  explicit CLptLink(PortIo& port);
  ~CLptLink() override = default;

  void Reset() override;

  // The data-port byte for an m_out value.
  static constexpr uint8_t PortByte(uint8_t out) { return korvane::cable::DataPortByte(out); }

 protected:
  void ReadLines() override;
  void WriteLines() override;

 private:
  PortIo& m_port;
  uint8_t m_portImage = 0;
};

// The program's one link, bound to SystemPortIo(); defined by a separate target so that
// tests can link the library without it.
extern CLptLink theLink;
