// Preloaded into korvane-cli by its tests: sends the process the signal named in
// KORVANE_RAISE_ON_FSYNC when it flushes a file to disk, that is, in the middle of writing a
// download. The way to land a Ctrl-C in a window of microseconds, without timing.
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  if (const char* signal = ::getenv("KORVANE_RAISE_ON_FSYNC")) ::kill(::getpid(), ::atoi(signal));
  return real(fd);
}
