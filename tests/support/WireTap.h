#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/LptPorts.h"
#include "platform/PortIo.h"

namespace korvane::testing {

// Sits between the link and the cable: passes everything on and keeps the data-port
// bytes, so a test can read back what the PC put on the wire.
class WireTap final : public PortIo {
 public:
  explicit WireTap(PortIo& inner) : m_inner(inner) {}

  uint16_t ReadPort(uint16_t port) override { return m_inner.ReadPort(port); }
  void WritePort(uint16_t port, uint16_t value) override {
    m_inner.WritePort(port, value);
    if (port != kDataPort) return;
    m_data.push_back(static_cast<uint8_t>(value));
    // Only the link's reset writes 0xFF: every line byte has bit 3 clear.
    if (value == 0xFF && m_onReset) m_onReset();
  }

  void OnReset(std::function<void()> f) { m_onReset = std::move(f); }
  void Clear() { m_data.clear(); }

  // The first count bytes the PC sent after Clear(): one bit per change of clock-out (D1),
  // data-out active (D0 low) for a 1, eight bits and a parity bit to a byte.
  std::vector<uint8_t> SentBytes(size_t count) const {
    std::vector<uint8_t> bytes;
    uint8_t clock = 0x02;
    int bits = 0;
    uint8_t byte = 0;
    for (uint8_t v : m_data) {
      if (v == 0xFF) {  // a reset returns clock-out to inactive without a bit
        clock = 0x02;
        continue;
      }
      if ((v & 0x02) == clock) continue;
      clock = v & 0x02;
      if (bits < 8) byte = static_cast<uint8_t>(byte << 1 | ((v & 0x01) ? 0 : 1));
      if (++bits == 9) {
        bytes.push_back(byte);
        if (bytes.size() == count) break;
        bits = 0;
        byte = 0;
      }
    }
    return bytes;
  }

 private:
  PortIo& m_inner;
  std::vector<uint8_t> m_data;
  std::function<void()> m_onReset;
};

}  // namespace korvane::testing
