#include "cli/SimPort.h"

#include "sim/SimConsole.h"

namespace korvane::cli {

namespace {

class InProcessConsole final : public SimPort {
 public:
  PortIo& Port() override { return m_console.Port(); }

 private:
  SimConsole m_console;
};

}  // namespace

std::unique_ptr<SimPort> MakeSimPort(std::string& error) {
  (void)error;
  return std::make_unique<InProcessConsole>();
}

}  // namespace korvane::cli
