/*
 * Puts a simulated console behind the PortIo interface. MakeSimPort builds it, sets the requested
 * faults and fills its memory from an image file when one is named and exists. The caller then
 * drives it through Port() and calls Save() at the end to put the memory back in the same file.
 * With an empty path nothing is read or written.
 */
#include "cli/SimPort.h"

#include <vector>

#include "platform/Files.h"
#include "sim/SimConsole.h"
#include "sim/SimImage.h"

namespace korvane::cli {

namespace {

class InProcessConsole final : public SimPort {
 public:
  explicit InProcessConsole(std::string image) : m_image(std::move(image)) {}
  PortIo& Port() override { return m_console.Port(); }
  SimConsole& Console() { return m_console; }

  bool Save(std::string& error) override {
    if (m_image.empty()) return true;
    // The span below is a view of the console's own memory, so the console has to come to rest
    // before it is written out.
    m_console.AwaitIdle();
    // Written from where it lies: a copy would be 16 MiB more for a run near its memory limit.
    const std::span<const uint8_t> memory = m_console.Memory();
    if (files::WriteWhole(m_image, memory.data(), memory.size())) return true;
    error = "cannot write the console's memory back to " + m_image;
    return false;
  }

 private:
  SimConsole m_console;
  std::string m_image;
};

}  // namespace

void ApplySimFaults(SimConsole& console, const std::vector<SimFault>& faults) {
  using Kind = SimFault::Kind;
  // One scope for the whole list: a stall and a wrong CRC given together are both aimed at the
  // next transaction, not at two in a row.
  const FaultScope next = FaultScope::NextTransaction();
  for (const SimFault& f : faults) {
    switch (f.kind) {
      case Kind::Stall:
        console.StopAnsweringAfter(f.count, next);
        break;
      case Kind::Parity:
        console.WrongParityOnReplyByte(f.count, next);
        break;
      case Kind::Crc:
        console.WrongCrc(next);
        break;
      case Kind::Glitch:
        console.Glitch(f.handshake ? Line::kHandshakeIn : Line::kDataIn, f.count, next);
        break;
      case Kind::Slow:
        console.SlowAnswers(std::chrono::milliseconds(f.count), next);
        break;
      case Kind::Pull:
        console.PullCable(next);
        break;
      case Kind::Flicker:
        console.FlickerUnusedLine();
        break;
      case Kind::Random:
        console.RandomFaults(f.seed, f.flip, f.drop, FaultScope::FromChange(1));
        break;
    }
  }
}

std::unique_ptr<SimPort> MakeSimPort(const std::string& image, const std::vector<SimFault>& faults,
                                     std::string& error) {
  auto port = std::make_unique<InProcessConsole>(image);
  ApplySimFaults(port->Console(), faults);
  if (image.empty()) return port;
  bool exists = false;
  std::vector<uint8_t> memory;
  error = ReadSimImage(image, exists, &memory);
  // The message is also the result: empty means the image was read, anything else drops the port
  // built above.
  if (!error.empty()) return nullptr;
  // A missing image starts from the usual initial bytes and is written at the end.
  if (exists) port->Console().Write(0, memory);
  return port;
}

}  // namespace korvane::cli
