#pragma once

#include <cstdint>

#include "platform/PortIo.h"

namespace korvane {

// The port-I/O DLL of Windows, loaded at run time and bound by ordinal only:
// 1 reads a byte from a port, 2 writes one. Without the DLL reads return 0xFF and
// writes go nowhere.
class Inpout32PortIo final : public PortIo {
 public:
  Inpout32PortIo();
  ~Inpout32PortIo() override;
  Inpout32PortIo(const Inpout32PortIo&) = delete;
  Inpout32PortIo& operator=(const Inpout32PortIo&) = delete;

  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;
  bool Loaded() const { return m_read != nullptr && m_write != nullptr; }

 private:
  using ReadFn = short(__stdcall*)(short);
  using WriteFn = void(__stdcall*)(short, short);
  void* m_module = nullptr;
  ReadFn m_read = nullptr;
  WriteFn m_write = nullptr;
};

}  // namespace korvane
