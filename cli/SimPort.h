#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PortIo.h"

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
// starts from the console's usual initial bytes.
std::unique_ptr<SimPort> MakeSimPort(const std::string& image, std::string& error);

}  // namespace korvane::cli
