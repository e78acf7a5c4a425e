/*
 * Provides MakeSimPort for a build without the simulated console: it returns null and sets error.
 */
#include "cli/SimPort.h"

namespace korvane::cli {

std::unique_ptr<SimPort> MakeSimPort(const std::string& image, const std::vector<SimFault>& faults,
                                     std::string& error) {
  (void)image;
  (void)faults;
  error = "this build has no simulated console";
  return nullptr;
}

}  // namespace korvane::cli
