#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "platform/PortIo.h"
#include "sim/SimFaults.h"

namespace korvane {
class SimConsole;
}

namespace korvane::cli {

// The simulated console behind --sim, owning whatever it needs to answer on its port.
class SimPort {
 public:
  virtual ~SimPort() = default;
  virtual PortIo& Port() = 0;
  // With an image: its memory written back whole, once the run is over. True without one.
  virtual bool Save(std::string& error) = 0;
};

// Null with error set when the program was built without the simulated console, or image
// (when not empty) exists but cannot be taken as the console's memory. A missing image
// starts from the console's usual initial bytes. The console starts with the faults given.
std::unique_ptr<SimPort> MakeSimPort(const std::string& image, const std::vector<SimFault>& faults,
                                     std::string& error);
inline std::unique_ptr<SimPort> MakeSimPort(const std::string& image, std::string& error) {
  return MakeSimPort(image, {}, error);
}

// Sets the faults on a console: those of one transaction for the next one to begin, the
// flicker and random faults for the rest of its life.
void ApplySimFaults(SimConsole& console, const std::vector<SimFault>& faults);

}  // namespace korvane::cli
