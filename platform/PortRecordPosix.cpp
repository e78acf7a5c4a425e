#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PortRecord.h"

namespace korvane {

namespace {

// Milliseconds on a clock that neither jumps nor stops in a suspend; a record from an
// earlier boot can only read as older than it is, and the console has long been at its
// start by then.
uint64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// The key as one file name: bytes outside [A-Za-z0-9._-] as %XX; a long one shortened, with
// a hash of the whole so that two long keys stay apart.
std::string FileName(const std::string& key) {
  std::string name = "port-";
  for (unsigned char c : key) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      name += hex;
    }
  }
  if (name.size() > 200) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
    name = name.substr(0, 180) + tail;
  }
  return name;
}

// Closes the descriptor it holds.
struct Closer {
  void operator()(const int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
using Fd = std::unique_ptr<int, Closer>;

Fd Own(int fd) {
  return Fd(fd >= 0 ? new int(fd) : nullptr);
}

int Get(const Fd& fd) {
  return fd ? *fd : -1;
}

// Only what is the user's alone: their own, and no one else can write or even list it.
bool Private(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

class PosixPortRecord final : public PortRecord {
 public:
  PosixPortRecord(Fd fd, LastEnd last) : m_fd(std::move(fd)), m_last(last) {}
  LastEnd Last() const override { return m_last; }
  void Started() override { Write("running"); }
  void Ended(bool clean) override { Write(clean ? "clean" : "unclean"); }

 private:
  void Write(const char* state) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %llu\n", state,
                                static_cast<unsigned long long>(NowMs()));
    // A record cut short by a crash reads as unknown, which costs only the quiet time.
    if (::pwrite(*m_fd, line, static_cast<size_t>(n), 0) == n) (void)!::ftruncate(*m_fd, n);
  }

  Fd m_fd;
  LastEnd m_last;
};

PortRecord::LastEnd Parse(const char* text) {
  char state[16] = {};
  unsigned long long at = 0;
  PortRecord::LastEnd last;
  if (std::sscanf(text, "%15s %llu", state, &at) != 2) return last;
  if (std::strcmp(state, "clean") == 0) {
    last.clean = true;
  } else if (std::strcmp(state, "unclean") == 0) {
    const uint64_t now = NowMs();
    if (at <= now) last.quietForMs = static_cast<uint32_t>(std::min<uint64_t>(now - at, 60000));
  }
  return last;
}

}  // namespace

std::string PortRecordFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/korvane";
  return "/tmp/korvane-" + std::to_string(::geteuid());
}

std::unique_ptr<PortRecord> PortRecord::Open(const std::string& key, std::string& why) {
  const std::string folder = PortRecordFolder();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = folder + ": " + std::strerror(errno);
    return nullptr;
  }
  const Fd dir = Own(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (Get(dir) < 0 || ::fstat(Get(dir), &st) != 0) {
    why = folder + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode) || !Private(st)) {
    why = folder + ": not a folder of this user's alone";
    return nullptr;
  }
  std::string canonical = key;
  if (char* real = ::realpath(key.c_str(), nullptr)) {
    canonical = real;
    std::free(real);
  }
  const std::string name = FileName(canonical);
  Fd fd = Own(::openat(Get(dir), name.c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0600));
  if (Get(fd) < 0 || ::fstat(Get(fd), &st) != 0) {
    why = folder + "/" + name + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || !Private(st)) {
    why = folder + "/" + name + ": not a file of this user's alone";
    return nullptr;
  }
  // Held by another run: that one is using the port, whatever the record says.
  if (::flock(Get(fd), LOCK_EX | LOCK_NB) != 0) {
    why = folder + "/" + name + ": in use by another run";
    return nullptr;
  }
  char text[64] = {};
  const ssize_t got = ::pread(Get(fd), text, sizeof text - 1, 0);
  const LastEnd last = got > 0 ? Parse(text) : LastEnd{};
  return std::make_unique<PosixPortRecord>(std::move(fd), last);
}

}  // namespace korvane
