#pragma once

#include <sys/types.h>

#include <functional>

// The POSIX form of the file layer reaches the system through this table, so that a test
// can make one call fail the way a full disk, a file system without modes or a bind mount
// would. Each entry has the system call's own contract: -1 with errno set on failure.
namespace korvane::files {

struct PosixCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, size_t count)> write;
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(int fd, uid_t owner, gid_t group)> fchown;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(int fd, off_t offset, off_t length)> fallocate;  // posix_fallocate
  std::function<int(int fd, off_t length)> ftruncate;
  std::function<int(int fd)> fsync;
};

// The real calls.
PosixCalls SystemCalls();

// The table in use; a test changes entries and puts them back with ScopedCalls.
PosixCalls& Calls();

class ScopedCalls {
 public:
  ScopedCalls() : m_saved(Calls()) {}
  ~ScopedCalls() { Calls() = m_saved; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  PosixCalls m_saved;
};

}  // namespace korvane::files
