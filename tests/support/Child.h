#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

// Defined in a build under AddressSanitizer, whose shadow memory takes terabytes of address
// space: no test can set a limit on it there.
#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_ADDRESS_SANITIZER 1
#endif
#endif

namespace korvane::testing {

inline constexpr uid_t kNobody = 65534;

// How a child ended, and what it wrote to its report.
struct ChildEnd {
  bool hung = false;  // still running at the deadline, then killed
  bool exited = false;
  int status = -1;  // exit status, when exited
  int signal = 0;   // the signal that ended it, when not
  std::string report;
};

// Runs body in a forked child, which writes what the parent should see to the file
// descriptor it is given and returns its exit status. A child that has not ended by the
// deadline is killed: an operation that hangs fails its test instead of stopping the run.
// Call it only while the test process runs no other thread.
inline ChildEnd RunInChild(const std::function<int(int report)>& body,
                           std::chrono::seconds deadline = std::chrono::seconds(60)) {
  ChildEnd end;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return end;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // An exception that leaves body ends the child as it would end a program, instead of
    // unwinding into the test framework's copy in the child.
    try {
      ::_exit(body(fds[1]));
    } catch (...) {
      std::terminate();
    }
  }
  ::close(fds[1]);
  const auto until = std::chrono::steady_clock::now() + deadline;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the child closed its end: it has ended, or is ending
    end.report.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      end.hung = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return end;
    }
    ::usleep(1000);
  }
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

// In a child: from root to nobody for good (no supplementary groups either).
inline bool DropToNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

inline void WriteReport(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A reader at the far end of a FIFO, in a process of its own: it keeps `keep` bytes (all of
// them when 0) in the file `into`, then closes its end and ends. The pipe holds one page
// only, so that a few KiB already make the writer wait for the reader. Returns once the
// reader has the FIFO open; EndFifoReader waits for it to end.
inline pid_t StartFifoReader(const std::string& fifo, size_t keep, const std::string& into) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(ready[1]);
    char opened = 0;
    const bool ok = ::read(ready[0], &opened, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
  }
  ::close(ready[0]);
  // Never outlives the test, whatever the writer does.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::alarm(120);
  // Open without waiting for a writer, which lets the pipe be sized before one comes.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0 || ::fcntl(fd, F_SETPIPE_SZ, 4096) < 0) ::_exit(1);
  if (::write(ready[1], "r", 1) != 1) ::_exit(1);
  std::vector<char> kept;
  char buffer[4096];
  while (keep == 0 || kept.size() < keep) {
    // No POLLHUP before a writer has come: this waits for the first bytes.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
    const ssize_t n = ::read(fd, buffer, keep == 0 ? sizeof buffer : keep - kept.size());
    if (n == 0) break;  // the writer closed its end
    if (n > 0) kept.insert(kept.end(), buffer, buffer + n);
  }
  ::close(fd);
  std::ofstream(into, std::ios::binary)
      .write(kept.data(), static_cast<std::streamsize>(kept.size()));
  ::_exit(0);
}

inline void EndFifoReader(pid_t pid) {
  if (pid > 0) ::waitpid(pid, nullptr, 0);
}

}  // namespace korvane::testing
