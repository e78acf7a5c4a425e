#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/PortIo.h"

namespace korvane {

// An in-memory port for tests: reads come from a script (or a callback), writes are
// recorded in order with their port numbers.
class MemoryPortIo final : public PortIo {
 public:
  struct Write {
    uint16_t port;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  uint16_t ReadPort(uint16_t port) override {
    ++m_reads;
    if (m_onRead) return m_onRead(port);
    if (m_script.empty()) return m_idle;
    const uint8_t value = m_script.front();
    if (m_script.size() > 1 || !m_holdLast) m_script.pop_front();
    return value;
  }
  void WritePort(uint16_t port, uint16_t value) override {
    m_writes.push_back({port, static_cast<uint8_t>(value)});
    if (m_onWrite) m_onWrite(port, static_cast<uint8_t>(value));
  }

  // Values returned by successive reads; once used up, reads return the idle value
  // (or, with holdLast, keep returning the last scripted value).
  void Script(std::vector<uint8_t> values, bool holdLast = false) {
    m_script.assign(values.begin(), values.end());
    m_holdLast = holdLast;
  }
  void SetIdle(uint8_t value) { m_idle = value; }
  void OnRead(std::function<uint16_t(uint16_t)> f) { m_onRead = std::move(f); }
  void OnWrite(std::function<void(uint16_t, uint8_t)> f) { m_onWrite = std::move(f); }

  const std::vector<Write>& Writes() const { return m_writes; }
  std::vector<uint8_t> WrittenBytes() const {
    std::vector<uint8_t> bytes;
    for (const Write& w : m_writes) bytes.push_back(w.value);
    return bytes;
  }
  void ClearWrites() { m_writes.clear(); }
  uint64_t Reads() const { return m_reads; }

 private:
  std::deque<uint8_t> m_script;
  bool m_holdLast = false;
  uint8_t m_idle = 0xFF;
  std::function<uint16_t(uint16_t)> m_onRead;
  std::function<void(uint16_t, uint8_t)> m_onWrite;
  std::vector<Write> m_writes;
  uint64_t m_reads = 0;
};

}  // namespace korvane
