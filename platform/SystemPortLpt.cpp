#include <memory>
#include <optional>

#include "platform/LptPorts.h"
#include "platform/PortIo.h"
#include "platform/SystemPort.h"

#include "platform/PortBackend.h"

namespace {

using Backend = korvane::BackendPort;

// theLink writes its idle byte while the program starts, before the command line has said
// which port: that byte waits here for the port chosen. A program that never chooses gets
// the first port on its first read.
class SystemPort final : public PortIo {
 public:
  uint16_t ReadPort(uint16_t port) override {
    if (!m_backend) Choose(korvane::DefaultPortChoice());
    return m_backend->ReadPort(port);
  }
  void WritePort(uint16_t port, uint16_t value) override {
    if (m_backend) {
      m_backend->WritePort(port, value);
    } else if (port == korvane::kDataPort) {
      m_held = value;
    }
  }

  const Backend* Chosen() const { return m_backend.get(); }

  Backend& Choose(const korvane::PortChoice& choice) {
    if (!m_backend) {
      m_backend = korvane::MakePort(choice);
      if (m_held && m_backend->Open()) m_backend->WritePort(korvane::kDataPort, *m_held);
      m_held.reset();
    }
    return *m_backend;
  }

 private:
  std::unique_ptr<Backend> m_backend;
  std::optional<uint16_t> m_held;
};

SystemPort& ThePort() {
  // Constructed on first use so that it exists before theLink's constructor writes to it.
  static SystemPort port;
  return port;
}

}  // namespace

PortIo& SystemPortIo() {
  return ThePort();
}

bool OpenSystemPort(std::string& error) {
  return OpenSystemPort(korvane::DefaultPortChoice(), error);
}

bool OpenSystemPort(const korvane::PortChoice& choice, std::string& error) {
  try {
    Backend& port = ThePort().Choose(choice);
    if (port.Open()) return true;
    error = port.Error();
  } catch (const PortFailure& failure) {
    error = failure.what();
  }
  return false;
}

std::string SystemPortHint() {
#ifdef _WIN32
  const Backend* port = ThePort().Chosen();
  return port != nullptr ? port->NoPortHint() : std::string();
#else
  return {};
#endif
}
