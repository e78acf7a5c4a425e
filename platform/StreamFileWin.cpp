/*
 * Opens a UTF-8 path for writing through the wide-character call.
 */
#include <cerrno>
#include <cstring>

#include "platform/FilesWin.h"
#include "platform/StreamFile.h"
#include "platform/Utf16.h"

namespace korvane::files {

std::FILE* OpenStream(const std::string& path, std::string& error) {
  const std::wstring wide = korvane::ToUtf16(path);
  // Invalid UTF-8 comes back empty, just as an empty path does.
  if (wide.empty()) {
    error = "not a valid name";
    return nullptr;
  }
  // Binary mode keeps newlines from becoming CR LF.
  std::FILE* file = _wfopen(wide.c_str(), L"wb");
  if (file == nullptr) error = std::strerror(errno);
  return file;
}

}  // namespace korvane::files
