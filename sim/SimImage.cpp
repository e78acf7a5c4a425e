/*
 * Checks that a path either names nothing or holds a readable file the size of the simulated
 * console's address space, and loads it on request.
 */
#include "sim/SimImage.h"

#include <filesystem>
#include <system_error>

#include "platform/Files.h"

namespace korvane::cli {

std::string ReadSimImage(const std::string& path, bool& exists, std::vector<uint8_t>* memory) {
  exists = false;
  files::SourceFile file;
  const files::OpenResult opened = file.Open(path);
  if (opened == files::OpenResult::NotFound) {
    std::error_code ignored;
    // A second look at the path: a status that fails, as under a directory closed to the caller,
    // is not not_found and so becomes an error.
    const auto status = std::filesystem::status(
        std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())), ignored);
    if (status.type() == std::filesystem::file_type::not_found) return "";
    return "cannot read the memory image " + path;
  }
  exists = true;
  if (opened != files::OpenResult::Ok)
    return "the memory image " + path + " is not a file that can be read";
  if (file.Size() != kSimImageBytes)
    return "the memory image " + path + " holds " + std::to_string(file.Size()) +
           " bytes, not the console's " + std::to_string(kSimImageBytes);
  // A check without a buffer ends at the size, before any content is read.
  if (memory == nullptr) return "";
  memory->resize(kSimImageBytes);
  if (!file.ReadWhole(memory->data())) return "cannot read the memory image " + path + " whole";
  return "";
}

}  // namespace korvane::cli
