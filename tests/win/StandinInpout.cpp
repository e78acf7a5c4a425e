// A stand-in for the port-I/O DLL, for the tests of the Windows build: the same two
// functions under ordinals 1 and 2, and nothing else exported. Behind them is the
// simulated console, or with KORVANE_STANDIN_STATUS=<hex> a cable that always reads that
// status. KORVANE_STANDIN_FAULT=crc makes the console's first CRC wrong, =parity its
// first reply byte's parity bit. With KORVANE_STANDIN_LOG=<file> the DLL saves what the program did
// to the ports (see WireLog.h) when the program ends. KORVANE_STANDIN_BASE=<hex> puts the
// cable's port at that data port address instead of 0x378 (the log keeps the addresses the
// program used; any other address reads 0xFF, as an empty bus does).
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/LptPorts.h"
#include "sim/SimConsole.h"
#include "tests/win/WireLog.h"

namespace {

using korvane::testing::FixedStatusPort;
using korvane::testing::WireLog;

// The cable's port at another address: base and base + 1 reach the cable's data and status
// ports.
class MovedPort final : public PortIo {
 public:
  MovedPort(PortIo& inner, uint16_t base) : m_inner(inner), m_base(base) {}
  uint16_t ReadPort(uint16_t port) override {
    if (port != m_base && port != m_base + 1) return 0xFF;
    return m_inner.ReadPort(static_cast<uint16_t>(korvane::kDataPort + (port - m_base)));
  }
  void WritePort(uint16_t port, uint16_t value) override {
    if (port == m_base) m_inner.WritePort(korvane::kDataPort, value);
  }

 private:
  PortIo& m_inner;
  uint16_t m_base;
};

struct Cable {
  std::unique_ptr<korvane::SimConsole> console;
  std::unique_ptr<FixedStatusPort> fixed;
  std::unique_ptr<MovedPort> moved;
  std::unique_ptr<WireLog> log;
  std::string logPath;
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Made on the first call, not in DllMain, where no thread may be started.
Cable& TheCable() {
  static Cable* cable = [] {
    auto* c = new Cable;
    const std::string status = Environment("KORVANE_STANDIN_STATUS");
    PortIo* inner = nullptr;
    if (!status.empty()) {
      c->fixed = std::make_unique<FixedStatusPort>(
          static_cast<uint8_t>(std::strtoul(status.c_str(), nullptr, 16)));
      inner = c->fixed.get();
    } else {
      c->console = std::make_unique<korvane::SimConsole>();
      const std::string fault = Environment("KORVANE_STANDIN_FAULT");
      const auto scope = korvane::FaultScope::NextTransaction();
      if (fault == "crc") c->console->WrongCrc(scope);
      if (fault == "parity") c->console->WrongParityOnReplyByte(0, scope);
      inner = &c->console->Port();
    }
    const std::string base = Environment("KORVANE_STANDIN_BASE");
    if (!base.empty()) {
      c->moved = std::make_unique<MovedPort>(
          *inner, static_cast<uint16_t>(std::strtoul(base.c_str(), nullptr, 16)));
      inner = c->moved.get();
    }
    c->log = std::make_unique<WireLog>(*inner);
    c->logPath = Environment("KORVANE_STANDIN_LOG");
    return c;
  }();
  return *cable;
}
bool g_used = false;

void SaveLog() {
  if (!g_used) return;
  Cable& cable = TheCable();
  if (cable.logPath.empty()) return;
  const std::string text = cable.log->Text();
  HANDLE h = CreateFileA(cable.logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

}  // namespace

extern "C" {

short __stdcall StandinReadPort(short port) {
  g_used = true;
  return static_cast<short>(TheCable().log->ReadPort(static_cast<uint16_t>(port)) & 0xFF);
}

void __stdcall StandinWritePort(short port, short value) {
  g_used = true;
  TheCable().log->WritePort(static_cast<uint16_t>(port), static_cast<uint16_t>(value & 0xFF));
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The console's threads run code of this DLL: it must stay mapped until the process
    // ends, whatever FreeLibrary the program calls.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(instance), &pinned);
  } else if (reason == DLL_PROCESS_DETACH) {
    SaveLog();
  }
  return TRUE;
}

}  // extern "C"
