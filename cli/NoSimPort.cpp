#include "cli/SimPort.h"

namespace korvane::cli {

std::unique_ptr<SimPort> MakeSimPort(const std::string& image, std::string& error) {
  (void)image;
  error = "this build has no simulated console";
  return nullptr;
}

}  // namespace korvane::cli
