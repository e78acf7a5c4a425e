#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/PortIo.h"

namespace korvane::testing {

// A port between a program and the cable that keeps every write in order and counts the
// reads of each port, and saves both as text: "W 0378 F7" a line per write, then
// "R 0379 <count>" a line per port read. Two programs that drove the wire alike save the
// same writes, whatever number of polls their timing took.
class WireLog final : public PortIo {
 public:
  explicit WireLog(PortIo& inner) : m_inner(inner) {}

  uint16_t ReadPort(uint16_t port) override {
    ++m_reads[port];
    return m_inner.ReadPort(port);
  }
  void WritePort(uint16_t port, uint16_t value) override {
    m_writes.push_back({port, static_cast<uint8_t>(value)});
    m_inner.WritePort(port, value);
  }

  std::string Text() const {
    std::string text;
    char line[32];
    for (const auto& [port, value] : m_writes) {
      std::snprintf(line, sizeof line, "W %04X %02X\n", port, value);
      text += line;
    }
    for (const auto& [port, count] : m_reads) {
      std::snprintf(line, sizeof line, "R %04X %llu\n", port,
                    static_cast<unsigned long long>(count));
      text += line;
    }
    return text;
  }

 private:
  struct Write {
    uint16_t port;
    uint8_t value;
  };
  PortIo& m_inner;
  std::vector<Write> m_writes;
  std::map<uint16_t, uint64_t> m_reads;
};

// Reads always give one value: a cable whose console never answers.
class FixedStatusPort final : public PortIo {
 public:
  explicit FixedStatusPort(uint8_t status) : m_status(status) {}
  uint16_t ReadPort(uint16_t) override { return m_status; }
  void WritePort(uint16_t, uint16_t) override {}

 private:
  uint8_t m_status;
};

}  // namespace korvane::testing
