#include "cli/SimPort.h"

namespace korvane::cli {

std::unique_ptr<SimPort> MakeSimPort(std::string& error) {
  error = "this build has no simulated console";
  return nullptr;
}

}  // namespace korvane::cli
