#pragma once

#include <cstdint>
#include <string>

#include "platform/PortBackend.h"

namespace korvane {

// The name of the port-I/O DLL of Windows.
inline constexpr const char* kPortDllName = "INPOUT32.dll";

// The port-I/O DLL of Windows, loaded at run time and bound by ordinal only: 1 reads a
// byte from a port, 2 writes one. It is looked for beside the program first, then on the
// system's DLL search path (the current directory left out). Loaded on first use; when
// that fails nothing blocks or crashes: the reason is kept for the program to report,
// reads return 0xFF (every line inactive) and writes go nowhere. The cable's logical ports
// (kDataPort, kStatusPort) map onto the port at base: its data register, and its status
// register at base + 1.
class Inpout32PortIo final : public BackendPort {
 public:
  // dll: a path (UTF-8) to load instead of looking for kPortDllName.
  explicit Inpout32PortIo(std::string dll = {}, uint16_t base = 0x378);
  ~Inpout32PortIo() override;
  Inpout32PortIo(const Inpout32PortIo&) = delete;
  Inpout32PortIo& operator=(const Inpout32PortIo&) = delete;

  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;

  // Loads and binds the DLL if that has not been tried yet; true when it is usable.
  bool Open() override;
  bool Loaded() const { return m_read != nullptr && m_write != nullptr; }
  // Empty while the DLL is usable or untried; otherwise what went wrong and what to do.
  const std::string& Error() const override { return m_error; }
  // Where there is no port at all, every read of the bus gives 0xFF: then a hint naming the
  // address and --port, else empty.
  std::string NoPortHint() const override;

 private:
  using ReadFn = short(__stdcall*)(short);
  using WriteFn = void(__stdcall*)(short, short);

  uint16_t Mapped(uint16_t port) const;

  std::string m_dll;
  uint16_t m_base;
  uint64_t m_statusReads = 0;
  bool m_sawOtherThanFF = false;
  std::string m_error;
  std::string m_loadedFrom;
  void* m_module = nullptr;
  ReadFn m_read = nullptr;
  WriteFn m_write = nullptr;
  bool m_tried = false;
};

}  // namespace korvane
