#include "platform/Inpout32PortIo.h"

#include <windows.h>

namespace korvane {

Inpout32PortIo::Inpout32PortIo() {
  HMODULE module = LoadLibraryA("INPOUT32.dll");
  if (module == nullptr) return;
  m_module = module;
  m_read = reinterpret_cast<ReadFn>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
  m_write = reinterpret_cast<WriteFn>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
}

Inpout32PortIo::~Inpout32PortIo() {
  if (m_module != nullptr) FreeLibrary(static_cast<HMODULE>(m_module));
}

uint16_t Inpout32PortIo::ReadPort(uint16_t port) {
  if (m_read == nullptr) return 0xFF;
  return static_cast<uint16_t>(static_cast<uint8_t>(m_read(static_cast<short>(port))));
}

void Inpout32PortIo::WritePort(uint16_t port, uint16_t value) {
  if (m_write != nullptr) m_write(static_cast<short>(port), static_cast<short>(value & 0xFF));
}

}  // namespace korvane
