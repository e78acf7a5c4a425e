#pragma once

#include <memory>
#include <string>

#include "platform/PortIo.h"

namespace korvane::cli {

// The simulated console behind --sim, owning whatever it needs to answer on its port.
class SimPort {
 public:
  virtual ~SimPort() = default;
  virtual PortIo& Port() = 0;
};

// Null with error set when the program was built without the simulated console.
std::unique_ptr<SimPort> MakeSimPort(std::string& error);

}  // namespace korvane::cli
