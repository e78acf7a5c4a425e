/*
 * Opens an output file without waiting for a FIFO's reader, then makes it an ordinary blocking
 * stream.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/StreamFile.h"

namespace korvane::files {

std::FILE* OpenStream(const std::string& path, std::string& error) {
  // Non-blocking only for the open: a FIFO without a reader fails with ENXIO.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = errno == ENXIO ? "nothing reads from it" : std::strerror(errno);
    return nullptr;
  }
  // Later writes have to wait for a slow reader rather than fail with EAGAIN; the other flags are
  // kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // On success the stream owns fd, and fclose closes it.
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace korvane::files
