#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/FilesPosix.h"
#include "platform/Signals.h"

namespace korvane::files {

PosixCalls SystemCalls() {
  PosixCalls calls;
  calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  calls.write = [](int fd, const void* data, size_t count) { return ::write(fd, data, count); };
  calls.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
  calls.fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); };
  calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
  calls.fallocate = [](int fd, off_t offset, off_t length) {
    const int error = ::posix_fallocate(fd, offset, length);
    if (error == 0) return 0;
    errno = error;
    return -1;
  };
  calls.ftruncate = [](int fd, off_t length) { return ::ftruncate(fd, length); };
  calls.fsync = [](int fd) { return ::fsync(fd); };
  return calls;
}

PosixCalls& Calls() {
  static PosixCalls calls = SystemCalls();
  return calls;
}

namespace {

// A link chain longer than this is taken for a loop, as the kernel does.
constexpr int kMaxLinkHops = 40;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return m_fd; }
  int Release() { return std::exchange(m_fd, -1); }
  // The close result counts: on some file systems it is where a failed write shows.
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd;
};

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// Where writing path would land: symbolic links followed to their end, which need not
// exist. Empty on a loop or an unreadable link.
std::string Resolve(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return "";
    target.resize(static_cast<size_t>(length));
    at = target.front() == '/' ? target : Folder(at) + target;
  }
  errno = ELOOP;
  return "";
}

bool ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool WriteAll(int fd, const uint8_t* data, uint64_t count) {
  // Linux moves at most this much per call anyway.
  constexpr uint64_t kPiece = 0x40000000;
  while (count > 0) {
    const ssize_t done = Calls().write(fd, data, static_cast<size_t>(std::min(count, kPiece)));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    count -= static_cast<uint64_t>(done);
  }
  return true;
}

// A reader that goes away turns the write into EPIPE instead of killing the program: the
// signal is held for this thread while writing, and the one the write raised is taken back.
bool WriteWithoutSigpipe(int fd, const uint8_t* data, uint64_t count) {
  sigset_t pipe, old, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigemptyset(&pending);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
  ::sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  const bool ok = WriteAll(fd, data, count);
  const int error = errno;
  if (!ok && error == EPIPE && !alreadyPending) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return ok;
}

// The one temporary file that exists at a time, for the signal handler to remove. Written
// only with the handled signals blocked in the writing thread.
using signals::kHandled;
char g_tempName[PATH_MAX + 16];
std::atomic<bool> g_tempExists{false};
std::atomic<bool> g_interrupted{false};
struct sigaction g_previous[std::size(kHandled)];
bool g_installed[std::size(kHandled)];

extern "C" void RemoveTempAndEnd(int signal) {
  if (g_tempExists.exchange(false)) ::unlink(g_tempName);
  g_interrupted = true;
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    if (kHandled[i] != signal) continue;
    ::sigaction(signal, &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  // Delivered again, now to what was there before: by default the end of the program.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::raise(signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kHandled) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &m_old);
  }
  ~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t m_old;
};

// The handled signals that came while a write in place was under way, to be delivered once
// it is over.
std::atomic<bool> g_deferred[std::size(kHandled)];

extern "C" void DeferSignal(int signal) {
  for (size_t i = 0; i < std::size(kHandled); ++i)
    if (kHandled[i] == signal) g_deferred[i] = true;
}

// Holds the handled signals back for as long as it exists, in every thread of the process
// (a mask alone covers only the thread that sets it, and another thread would take the
// signal), then delivers those that came to what was there before. Signals the program
// ignores stay ignored.
class HeldSignals {
 public:
  HeldSignals() {
    struct sigaction action {};
    action.sa_handler = DeferSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kHandled); ++i) {
      g_deferred[i] = false;
      m_installed[i] = false;
      if (::sigaction(kHandled[i], nullptr, &m_previous[i]) != 0) continue;
      if (!(m_previous[i].sa_flags & SA_SIGINFO) && m_previous[i].sa_handler == SIG_IGN) continue;
      m_installed[i] = ::sigaction(kHandled[i], &action, nullptr) == 0;
    }
  }
  ~HeldSignals() {
    for (size_t i = 0; i < std::size(kHandled); ++i) {
      if (!m_installed[i]) continue;
      ::sigaction(kHandled[i], &m_previous[i], nullptr);
      // Still blocked here: it arrives when the mask is put back.
      if (g_deferred[i].exchange(false)) ::raise(kHandled[i]);
    }
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  // Declared first, so that it is destroyed last: the signals raised above wait for it.
  SignalBlock m_block;
  struct sigaction m_previous[std::size(kHandled)];
  bool m_installed[std::size(kHandled)];
};

// Temporary files are named `.NAME.korvane-PID-RANDOM.tmp`: hidden beside their target,
// and saying whose they are, so that one left behind by a run that was killed can be told
// from another program's file and from a run still under way.
constexpr char kTempMark[] = ".korvane-";
constexpr char kTempEnd[] = ".tmp";
constexpr size_t kRandomChars = 6;
constexpr size_t kNameMax = 255;  // NAME_MAX of the usual file systems

std::string TempName(const std::string& target) {
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string tail = kTempMark + std::to_string(::getpid()) + "-";
  for (size_t i = 0; i < kRandomChars; ++i) tail += kChars[random() % (sizeof kChars - 1)];
  tail += kTempEnd;
  const std::string folder = Folder(target);
  std::string name = target.substr(folder.size());
  // A long name is cut to leave room, never in the middle of a UTF-8 character.
  size_t keep = std::min(name.size(), kNameMax - 1 - tail.size());
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  name.resize(keep);
  return folder + "." + name + tail;
}

// The process that made a temporary file of this form, or 0 for any other name.
pid_t TempOwner(std::string_view name) {
  const std::string_view mark = kTempMark, end = kTempEnd;
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(end)) return 0;
  name.remove_suffix(end.size());
  if (name.size() < kRandomChars) return 0;
  for (char c : name.substr(name.size() - kRandomChars))
    if (!std::isalnum(static_cast<unsigned char>(c))) return 0;
  name.remove_suffix(kRandomChars);
  if (!name.ends_with('-')) return 0;
  name.remove_suffix(1);
  size_t digits = 0;
  while (digits < name.size() &&
         std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - digits])))
    ++digits;
  if (digits == 0 || digits > 10 || name[name.size() - digits] == '0') return 0;
  long long pid = 0;
  std::from_chars(name.data() + name.size() - digits, name.data() + name.size(), pid);
  name.remove_suffix(digits);
  // The dot, at least one character of the target's name, the mark.
  if (name.size() < 2 + mark.size() || !name.ends_with(mark)) return 0;
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

// When the process pid started, in seconds since the epoch; -1 if unknown.
double StartTimeOf(pid_t pid) {
  std::string stat;
  {
    Fd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    char buffer[1024];
    const ssize_t got = fd.Get() < 0 ? -1 : ::read(fd.Get(), buffer, sizeof buffer - 1);
    if (got <= 0) return -1;
    stat.assign(buffer, static_cast<size_t>(got));
  }
  // The command name, in parentheses, may hold spaces: the fields after it are counted from
  // its closing parenthesis. The start time is field 22, in clock ticks since boot.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // From the space before field 3 to the one before field 22.
  const char* field = stat.c_str() + close + 1;
  for (int n = 3; n < 22 && field != nullptr; ++n) field = std::strchr(field + 1, ' ');
  if (field == nullptr) return -1;
  const double ticks = std::strtod(field, nullptr);
  // The boot time, in seconds since the epoch.
  Fd fd(::open("/proc/stat", O_RDONLY | O_CLOEXEC));
  std::string all(8192, '\0');
  const ssize_t got = fd.Get() < 0 ? -1 : ::read(fd.Get(), all.data(), all.size() - 1);
  if (got <= 0) return -1;
  all.resize(static_cast<size_t>(got));
  const size_t btime = all.find("\nbtime ");
  if (btime == std::string::npos) return -1;
  const long hz = ::sysconf(_SC_CLK_TCK);
  return hz > 0 ? std::strtod(all.c_str() + btime + 7, nullptr) + ticks / static_cast<double>(hz)
                : -1;
}

// Whether the run that made a temporary file, last changed at modified, can no longer be
// under way: its process is gone, or the process now under its number started after the
// file was last written (the number was given again). A process that cannot be looked at
// counts as the owner.
bool OwnerGone(pid_t pid, const struct timespec& modified) {
  if (pid == ::getpid()) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const double started = StartTimeOf(pid);
  // A second of margin for the clocks' different grains.
  return started > 0 && started > static_cast<double>(modified.tv_sec) + 1.0;
}

// The temporary files beside target that runs killed before they could remove them left
// behind: only names of our own form, only plain files of this user (never a link), only in
// target's own folder, and only when their run is over.
void RemoveLeftTempFiles(const std::string& target) {
  const std::string folder = Folder(target).empty() ? "." : Folder(target);
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return;
  DIR* listing = ::fdopendir(::dup(dir.Get()));
  if (listing == nullptr) return;
  std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = TempOwner(entry->d_name);
    if (owner == 0) continue;
    struct stat st {};
    if (::fstatat(dir.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (OwnerGone(owner, st.st_mtim)) stale.push_back(entry->d_name);
  }
  for (const std::string& name : stale) ::unlinkat(dir.Get(), name.c_str(), 0);
}

// A new file beside the target, known to the signal handler for as long as it exists.
class TempFile {
 public:
  // fd < 0 when it cannot be made; errno tells why.
  explicit TempFile(const std::string& target) {
    if (g_tempExists) {
      errno = EBUSY;
      return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = TempName(target);
      if (name.size() >= sizeof g_tempName) {
        errno = ENAMETOOLONG;
        return;
      }
      SignalBlock block;
      const int fd = Calls().open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return;
      }
      m_fd = std::make_unique<Fd>(fd);
      m_name = name;
      std::memcpy(g_tempName, name.c_str(), name.size() + 1);
      Install();
      g_tempExists = true;
      return;
    }
  }
  ~TempFile() {
    if (!m_fd) return;
    SignalBlock block;
    if (g_tempExists.exchange(false)) ::unlink(m_name.c_str());
    Uninstall();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int Handle() const { return m_fd ? m_fd->Get() : -1; }
  bool Close() { return m_fd->Close(); }

  // Into the target's place; on false the temporary file stays to be removed.
  bool RenameTo(const std::string& target) {
    SignalBlock block;
    if (!g_tempExists) {
      errno = EINTR;
      return false;
    }
    if (Calls().rename(m_name.c_str(), target.c_str()) != 0) return false;
    g_tempExists = false;
    Uninstall();
    m_fd->Close();
    m_fd.reset();
    return true;
  }

 private:
  // Not for a signal the program ignores: it would not have ended on it.
  static void Install() {
    struct sigaction action {};
    action.sa_handler = RemoveTempAndEnd;
    sigemptyset(&action.sa_mask);
    for (int s : kHandled) sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kHandled); ++i) {
      g_installed[i] = false;
      if (::sigaction(kHandled[i], nullptr, &g_previous[i]) != 0) continue;
      if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
      g_installed[i] = ::sigaction(kHandled[i], &action, nullptr) == 0;
    }
  }
  static void Uninstall() {
    for (size_t i = 0; i < std::size(kHandled); ++i) {
      if (g_installed[i]) ::sigaction(kHandled[i], &g_previous[i], nullptr);
      g_installed[i] = false;
    }
  }

  std::unique_ptr<Fd> m_fd;
  std::string m_name;
};

// Written to a new file beside the target, which then takes the target's place: the old
// contents stay until every byte is on disk. A new file gets the mode a plain create would
// (0666 less the umask); an existing one keeps owner, group and permission bits, never
// set-id bits. False when that cannot be done faithfully, or when a signal removed the
// temporary file (g_interrupted).
bool Replace(const std::string& target, const struct stat* existing, const uint8_t* data,
             uint64_t count) {
  RemoveLeftTempFiles(target);
  TempFile temp(target);
  const int fd = temp.Handle();
  if (fd < 0) return false;
  if (existing != nullptr) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    if ((mine.st_uid != existing->st_uid || mine.st_gid != existing->st_gid) &&
        Calls().fchown(fd, existing->st_uid, existing->st_gid) != 0)
      return false;
    if (Calls().fchmod(fd, existing->st_mode & 0777) != 0) return false;
  }
  if (!WriteAll(fd, data, count) || Calls().fsync(fd) != 0 || !temp.Close()) return false;
  return temp.RenameTo(target);
}

// Over the old bytes, for a file that cannot be replaced. The space is reserved first, so
// that a full disk fails before any byte changes. The handled signals wait until the write
// is over (the caller holds them, HeldSignals): the file is then the new bytes whole, or,
// after a failure, back at its old length.
bool WriteInPlace(int fd, const uint8_t* data, uint64_t count) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // New code under an old set-id bit would run with rights nobody gave it. The kernel drops
  // the bits itself when an unprivileged user writes; a file system without modes may
  // refuse, and has no such bits to drop.
  if (st.st_mode & (S_ISUID | S_ISGID)) Calls().fchmod(fd, st.st_mode & 01777);
  const auto fail = [&] {
    // Whatever was reserved or written past the old end goes again.
    const int error = errno;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size != st.st_size) Calls().ftruncate(fd, st.st_size);
    errno = error;
    return false;
  };
  // Always asked for: a sparse file can be long and still hold no blocks.
  if (count > 0 && Calls().fallocate(fd, 0, static_cast<off_t>(count)) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return fail();
  }
  if (!WriteAll(fd, data, count) || Calls().ftruncate(fd, static_cast<off_t>(count)) != 0 ||
      Calls().fsync(fd) != 0)
    return fail();
  return true;
}

bool WriteNew(const std::string& target, const uint8_t* data, uint64_t count) {
  if (Replace(target, nullptr, data, count)) return true;
  if (g_interrupted) return false;
  // No room beside it for a longer name, say: created under its own name, and removed
  // again if it cannot be written whole, before any signal may end the program.
  HeldSignals held;
  Fd fd(Calls().open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd.Get() < 0) return false;
  if (WriteInPlace(fd.Get(), data, count) && fd.Close()) return true;
  ::unlink(target.c_str());
  return false;
}

}  // namespace

SourceFile::~SourceFile() {
  Close();
}

void SourceFile::Close() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
  m_handle = -1;
  m_size = 0;
}

OpenResult SourceFile::Open(const std::string& path) {
  Close();
  // Non-blocking, or a FIFO without a writer would wait here for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return OpenResult::NotFound;
  m_handle = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Close(), OpenResult::NotReadable;
  off_t size = -1;
  if (S_ISREG(st.st_mode)) {
    size = st.st_size;
  } else if (S_ISBLK(st.st_mode)) {
    size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) size = -1;
  }
  if (size < 0 || !ClearNonBlocking(fd)) return Close(), OpenResult::NotReadable;
  m_size = static_cast<uint64_t>(size);
  return OpenResult::Ok;
}

bool SourceFile::ReadWhole(uint8_t* data) {
  if (m_handle < 0) return false;
  const int fd = static_cast<int>(m_handle);
  for (uint64_t done = 0; done < m_size;) {
    const uint64_t piece = std::min<uint64_t>(m_size - done, 0x40000000);
    const ssize_t got = ::read(fd, data + done, static_cast<size_t>(piece));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<uint64_t>(got);
  }
  // One byte more would be a file that grew since it was measured.
  uint8_t more;
  ssize_t got;
  while ((got = ::read(fd, &more, 1)) < 0 && errno == EINTR) {
  }
  return got == 0;
}

bool CanWrite(const std::string& path) {
  if (path.empty()) return false;
  // The kernel follows the links, /proc's too (/dev/stdout is one to a pipe).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return !S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
  if (errno != ENOENT) return false;
  // Missing, or a dangling link: the file would be created where the links end.
  const std::string target = Resolve(path);
  if (target.empty()) return false;
  const std::string folder = Folder(target).empty() ? "." : Folder(target);
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void FileLock::Release() {
  if (m_handle < 0) return;
  // Removed while still held: a program waiting on it finds it gone once it has the lock,
  // and starts again on the file the next one makes.
  if (!m_removeOnRelease.empty()) ::unlink(m_removeOnRelease.c_str());
  m_removeOnRelease.clear();
  ::close(static_cast<int>(std::exchange(m_handle, -1)));
}

bool FileLock::Take(const std::string& path, const std::function<void()>& waiting) {
  if (m_handle >= 0) return false;
  std::error_code ignored;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ignored);
  const std::string target = ignored || real.empty() ? path : real.string();
  const std::string name = target + ".lock";
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool waited = false;
  for (;;) {
    bool own = true;
    int opened = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | kFlags, 0666);
    if (opened < 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG)) {
      opened = ::open(target.c_str(), O_RDONLY | kFlags);
      own = false;
      // Nothing to lock yet: only a name too long for ".lock" comes here (a folder that
      // cannot be written cannot take a new file either), and its first run goes unlocked.
      if (opened < 0 && errno == ENOENT) return true;
    }
    Fd fd(opened);
    if (fd.Get() < 0) return false;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return false;
      if (!waited && waiting) waiting();
      waited = true;
      while (::flock(fd.Get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    }
    struct stat held, named;
    if (::fstat(fd.Get(), &held) != 0) return false;
    if (::lstat(own ? name.c_str() : target.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      m_handle = fd.Release();
      if (own) m_removeOnRelease = name;
      return true;
    }
  }
}

void TakeFileSizeLimitAsWriteError() {
  // The write past the limit then returns EFBIG.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool WriteWhole(const std::string& path, const uint8_t* data, uint64_t count) {
  g_interrupted = false;
  if (path.empty()) return false;
  // Opened as a plain write would open it (links followed, /proc's too), so that the same
  // files are refused; but without truncating, and without waiting for a FIFO's reader.
  Fd fd(Calls().open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (fd.Get() < 0) {
    if (errno != ENOENT) return false;
    const std::string target = Resolve(path);
    return !target.empty() && WriteNew(target, data, count);
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    return ClearNonBlocking(fd.Get()) && WriteWithoutSigpipe(fd.Get(), data, count) && fd.Close();
  }
  // Replaced under the name the links lead to, if that name is the file that was opened.
  const std::string target = Resolve(path);
  struct stat named {};
  const bool same = !target.empty() && ::lstat(target.c_str(), &named) == 0 &&
                    named.st_dev == st.st_dev && named.st_ino == st.st_ino;
  if (same && st.st_nlink == 1 && Replace(target, &st, data, count)) return true;
  if (g_interrupted) return false;
  HeldSignals held;
  return WriteInPlace(fd.Get(), data, count) && fd.Close();
}

}  // namespace korvane::files
