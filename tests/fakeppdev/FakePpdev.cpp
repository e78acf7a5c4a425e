// A parallel port for tests, preloaded into a program (LD_PRELOAD): open, ioctl and close of
// one path (KORVANE_FAKE_PPDEV) behave as a ppdev device whose cable leads to a simulated
// console in the same process; every other file is left to the C library. The program under
// test runs its real ppdev binding, unchanged.
//
//   KORVANE_FAKE_PPDEV        the path to answer for (nothing is faked without it)
//   KORVANE_FAKE_PPDEV_OPEN   an errno name (EACCES, ENOENT, ...) for open to fail with
//   KORVANE_FAKE_PPDEV_CLAIM  an errno name (EBUSY, EACCES, ENXIO, ...) for PPCLAIM to fail with
//   KORVANE_FAKE_PPDEV_FAIL   ERRNO:N: after N status reads and data writes, the next one
//                             and every ioctl after it fail with that errno (an adapter
//                             pulled: ENODEV, EIO)
//   KORVANE_FAKE_PPDEV_LOG    a file that receives a line for each step of the binding
//   KORVANE_FAKE_PPDEV_SERVER the Unix socket of a fake_ppdev_console: the cable leads to
//                             that one console, shared by every process, instead of one
//                             of the process's own
//
// The log names each open, ioctl other than PPRSTATUS and PPWDATA, and close; a PPWDATA of
// a byte the link never writes inside a transaction (a reset's 0xFF, a line pulse) with its
// time since the open; and at close the counts: status reads, the monitor's lone samples
// (a PPRSTATUS 50 ms or more after the port's previous use), data writes and the console's
// completed transactions. An ioctl the binding should not make is logged as unexpected and
// refused with ENOTTY.
// Both open and open64 are defined here, each under its own name; with 64-bit file offsets
// the headers would rename open to open64.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/LptPorts.h"
#include "sim/SimConsole.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int ErrnoNamed(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  static const struct {
    const char* name;
    int value;
  } kNames[] = {{"EACCES", EACCES}, {"EPERM", EPERM},   {"EBUSY", EBUSY}, {"ENXIO", ENXIO},
                {"ENODEV", ENODEV}, {"ENOENT", ENOENT}, {"EIO", EIO},     {"ENOTTY", ENOTTY}};
  for (const auto& n : kNames) {
    if (std::strcmp(n.name, name) == 0) return n.value;
  }
  return EIO;
}

struct Fake {
  std::mutex mutex;
  std::atomic<int> fd{-1};
  // A child forked by the program (a helper a library starts) inherits the descriptor but
  // not the console's thread: there it is an ordinary descriptor.
  std::atomic<pid_t> owner{0};
  std::unique_ptr<korvane::SimConsole> console;
  int server = -1;  // the shared console's socket, when there is one
  Clock::time_point opened;
  Clock::time_point lastUse;
  uint64_t statusReads = 0;
  uint64_t monitorSamples = 0;
  uint64_t dataWrites = 0;
  int failWith = 0;
  uint64_t failAfter = 0;
  bool failed = false;

  static Fake& Get() {
    // Never destroyed: close may come from a static destructor of the program.
    static Fake* fake = new Fake;
    return *fake;
  }

  static const char* Path() { return std::getenv("KORVANE_FAKE_PPDEV"); }

  void Log(const char* format, ...) {
    const char* path = std::getenv("KORVANE_FAKE_PPDEV_LOG");
    if (path == nullptr) return;
    static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
    const int log = realOpen(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) return;
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n > 0) {
      const size_t length = std::min<size_t>(static_cast<size_t>(n), sizeof line - 2);
      line[length] = '\n';
      (void)!write(log, line, length + 1);
    }
    close(log);
  }

  unsigned char ReadStatus() {
    if (!console) {
      unsigned char status = 0xFF;
      const char request = 'R';
      if (send(server, &request, 1, MSG_NOSIGNAL) != 1 || recv(server, &status, 1, 0) != 1)
        return 0xFF;
      return status;
    }
    return static_cast<unsigned char>(console->Port().ReadPort(korvane::kStatusPort));
  }
  void WriteData(unsigned char value) {
    if (!console) {
      const unsigned char request[2] = {'W', value};
      (void)!send(server, request, 2, MSG_NOSIGNAL);
      return;
    }
    console->Port().WritePort(korvane::kDataPort, value);
  }

  long Ms(Clock::time_point t) const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t - opened).count());
  }
};

bool IsFakePath(const char* path) {
  const char* fake = Fake::Path();
  return fake != nullptr && path != nullptr && std::strcmp(path, fake) == 0;
}

int OpenFake(const char* path, int flags) {
  Fake& f = Fake::Get();
  std::lock_guard lock(f.mutex);
  f.Log("open %s", path);
  if (const int error = ErrnoNamed(std::getenv("KORVANE_FAKE_PPDEV_OPEN"))) {
    f.Log("open refused %s", std::getenv("KORVANE_FAKE_PPDEV_OPEN"));
    errno = error;
    return -1;
  }
  if (f.fd >= 0) {
    f.Log("open while already open");
    errno = EBUSY;
    return -1;
  }
  static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
  // A real descriptor, so that whatever else the program does with it stays harmless.
  const int fd = realOpen("/dev/null", (flags & ~O_ACCMODE) | O_RDWR);
  if (fd < 0) return -1;
  if (const char* server = std::getenv("KORVANE_FAKE_PPDEV_SERVER")) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server, sizeof address.sun_path - 1);
    f.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (f.server < 0 ||
        ::connect(f.server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      f.Log("no shared console at %s", server);
      static auto realClose = Next<int (*)(int)>("close");
      realClose(fd);
      errno = ENXIO;
      return -1;
    }
  } else {
    f.console = std::make_unique<korvane::SimConsole>();
  }
  f.opened = f.lastUse = Clock::now();
  f.statusReads = f.monitorSamples = f.dataWrites = 0;
  f.failWith = 0;
  f.failed = false;
  if (const char* fail = std::getenv("KORVANE_FAKE_PPDEV_FAIL")) {
    const std::string failure = fail;
    const size_t colon = failure.find(':');
    f.failWith = ErrnoNamed(failure.substr(0, colon).c_str());
    f.failAfter =
        colon == std::string::npos ? 0 : std::strtoull(failure.c_str() + colon + 1, nullptr, 10);
  }
  f.owner = getpid();
  f.fd = fd;
  return fd;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (IsFakePath(path)) return OpenFake(path, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (IsFakePath(path)) return OpenFake(path, flags);
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  Fake& f = Fake::Get();
  if (fd < 0 || fd != f.fd || getpid() != f.owner) {
    static auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
    return real(fd, request, arg);
  }
  std::lock_guard lock(f.mutex);
  const Clock::time_point now = Clock::now();
  const bool lone = now - f.lastUse >= std::chrono::milliseconds(50);
  f.lastUse = now;
  if (f.failWith != 0 && (request == PPRSTATUS || request == PPWDATA || f.failed) &&
      (f.failed || f.statusReads + f.dataWrites >= f.failAfter)) {
    if (!f.failed) f.Log("failing from now on: %s", std::getenv("KORVANE_FAKE_PPDEV_FAIL"));
    f.failed = true;
    errno = f.failWith;
    return -1;
  }
  switch (request) {
    case PPRSTATUS:
      ++f.statusReads;
      if (lone) ++f.monitorSamples;
      *static_cast<unsigned char*>(arg) = f.ReadStatus();
      return 0;
    case PPWDATA: {
      ++f.dataWrites;
      const unsigned char value = *static_cast<const unsigned char*>(arg);
      if (value < 0xF4 || value > 0xF7) f.Log("write %02X at %ld ms", value, f.Ms(now));
      f.WriteData(value);
      return 0;
    }
    case PPEXCL:
      f.Log("PPEXCL");
      return 0;
    case PPCLAIM:
      if (const int error = ErrnoNamed(std::getenv("KORVANE_FAKE_PPDEV_CLAIM"))) {
        f.Log("PPCLAIM refused %s", std::getenv("KORVANE_FAKE_PPDEV_CLAIM"));
        errno = error;
        return -1;
      }
      f.Log("PPCLAIM");
      return 0;
    case PPRELEASE:
      f.Log("PPRELEASE");
      return 0;
    default:
      f.Log("unexpected ioctl 0x%lX", request);
      errno = ENOTTY;
      return -1;
  }
}

__attribute__((visibility("default"))) int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  Fake& f = Fake::Get();
  if (fd >= 0 && fd == f.fd && getpid() == f.owner) {
    std::unique_ptr<korvane::SimConsole> console;
    {
      std::lock_guard lock(f.mutex);
      f.Log("close: status-reads %llu monitor-samples %llu data-writes %llu transactions %llu",
            static_cast<unsigned long long>(f.statusReads),
            static_cast<unsigned long long>(f.monitorSamples),
            static_cast<unsigned long long>(f.dataWrites),
            static_cast<unsigned long long>(f.console ? f.console->CompletedTransactions() : 0));
      f.fd = -1;
      console = std::move(f.console);
      if (f.server >= 0) real(f.server);
      f.server = -1;
    }
  }
  return real(fd);
}

}  // extern "C"
