// Downloads and uploads against every kind of file a user may name, through the operations
// core and the simulated console, each in a child process of its own: as root or as nobody,
// with a file-layer call made to fail where only an injected failure shows the case, and a
// deadline so that an operation that hangs fails instead of stopping the run.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ops/Operations.h"
#include "platform/FilesPosix.h"
#include "sim/SimConsole.h"
#include "tests/support/Child.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTap.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnd;
using testing::CountingLink;
using testing::Events;
using testing::kNobody;
using testing::ReadFile;
using testing::RecordingUi;
using testing::RunInChild;
using testing::TempDir;
using testing::WireTap;
using testing::WriteFile;

constexpr uint32_t kStart = 0x100;
const std::vector<uint8_t> kOld{'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};

std::vector<uint8_t> ConsoleBytes(uint32_t start, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = SimConsole::InitialByte(start + i);
  return bytes;
}

enum class Who { kRoot, kNobody };

// What the child saw: the outcome, whether any byte went on the wire, the messages.
struct Seen {
  int outcome = -1;
  bool sent = false;
  std::vector<std::string> shown;
};

std::string Encode(Outcome outcome, bool sent, const Events& events) {
  std::ostringstream out;
  out << static_cast<int>(outcome) << ' ' << sent << '\n';
  for (const std::string& e : events)
    if (e.rfind("show:", 0) == 0) out << e.substr(5) << '\n';
  return out.str();
}

Seen Decode(const std::string& report) {
  Seen seen;
  std::istringstream in(report);
  in >> seen.outcome >> seen.sent;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) seen.shown.push_back(line);
  return seen;
}

// Runs one operation on a fresh console in a child, as who, with umask 022. inChild runs
// before the operation and returns what to do after it (or nothing).
using InChild = std::function<std::function<void()>()>;
ChildEnd RunOperation(Who who, const InChild& inChild,
                      const std::function<Outcome(Operations&)>& operation) {
  return RunInChild([&](int report) {
    ::umask(022);
    if (who == Who::kNobody && !testing::DropToNobody()) return 99;
    const std::function<void()> after = inChild ? inChild() : nullptr;
    SimConsole console;
    WireTap tap(console.Port());
    Events events;
    CountingLink link(tap, events);
    RecordingUi ui(link, events);
    Operations ops(link, ui);
    const Outcome outcome = operation(ops);
    if (after) after();
    testing::WriteReport(report, Encode(outcome, !tap.SentBytes(1).empty(), events));
    return 0;
  });
}

InChild Before(std::function<void()> f) {
  return [f] {
    f();
    return std::function<void()>();
  };
}

struct Stat {
  bool exists = false;
  bool symlink = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 0;
};

Stat StatOf(const std::string& path) {
  Stat s;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.symlink = S_ISLNK(st.st_mode);
  s.mode = st.st_mode & 07777;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  s.links = st.st_nlink;
  return s;
}

enum class Bytes { kOld, kNew };

// One file the case looks at afterwards.
struct FileAfter {
  std::string name;
  Bytes bytes;
  mode_t mode;
  uid_t owner = 0;  // the group is the owner's number here, both for root and nobody
  nlink_t links = 1;
};

struct FileCase {
  const char* what;
  Who who;
  // Sets the scene in the test's folder; returns the name to download to.
  std::function<std::string(const TempDir&)> before;
  // In the child, before the operation: a system call made to fail.
  InChild fault;
  Outcome outcome;
  bool sent;  // false: refused before anything went on the wire
  std::vector<FileAfter> files;
  std::vector<std::string> names;          // the folder afterwards, sorted
  std::vector<std::string> symlinks = {};  // names that must still be links
  uint32_t count = 256;
};

void Chown(const std::string& path, uid_t owner) {
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

// The mode after the owner: a change of owner clears set-id bits.
void Old(const std::string& path, mode_t mode, uid_t owner = 0) {
  WriteFile(path, kOld);
  Chown(path, owner);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  ASSERT_EQ(StatOf(path).mode, mode) << path;
}

using files::Calls;

// Calls().write fails with error once `after` bytes have gone to the file descriptors.
void WriteFailsAfter(size_t after, int error) {
  auto written = std::make_shared<size_t>(0);
  auto real = Calls().write;
  Calls().write = [=](int fd, const void* data, size_t count) -> ssize_t {
    if (*written + count > after) {
      errno = error;
      return -1;
    }
    *written += count;
    return real(fd, data, count);
  };
}

// One call always fails with error.
template <class Signature>
InChild Fails(std::function<Signature> files::PosixCalls::*call, int error) {
  return Before([=] {
    Calls().*call = [=](auto...) {
      errno = error;
      return -1;
    };
  });
}

// A full disk: no write and no reservation gets any room.
InChild DiskFull() {
  return Before([] {
    WriteFailsAfter(100, ENOSPC);
    Calls().fallocate = [](int, off_t, off_t) {
      errno = ENOSPC;
      return -1;
    };
  });
}

const std::string kName = "DUMP.BIN";
const std::string k255(255, 'n');
const std::string k250(250, 'm');
const std::string k248(248, 'k');

std::vector<FileCase> DownloadCases() {
  const auto name = [](const std::string& n) { return [n](const TempDir&) { return n; }; };
  return {
      {"a new file",
       Who::kRoot,
       name(kName),
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0644}},
       {kName}},
      {"an existing file keeps its mode",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0640), kName; },
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0640}},
       {kName}},
      {"set-id bits are not carried onto the new data",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 06755), kName; },
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0755}},
       {kName}},
      {"another user's file keeps its owner",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0600, kNobody), kName; },
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0600, kNobody}},
       {kName}},
      {"a file with a second hard link: both names see the new data",
       Who::kRoot,
       [](const TempDir& d) {
         Old(d / kName, 0644);
         fs::create_hard_link(d / kName, d / "other.bin");
         return kName;
       },
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0644, 0, 2}, {"other.bin", Bytes::kNew, 0644, 0, 2}},
       {kName, "other.bin"}},
      {"a set-id file with a second hard link: written in place, without the bits",
       Who::kRoot,
       [](const TempDir& d) {
         Old(d / kName, 06755);
         fs::create_hard_link(d / kName, d / "other.bin");
         return kName;
       },
       {},
       Outcome::Ok,
       true,
       {{"other.bin", Bytes::kNew, 0755, 0, 2}},
       {kName, "other.bin"}},
      {"a dangling link: written through, the link kept",
       Who::kRoot,
       [](const TempDir& d) {
         fs::create_symlink("target.bin", d / kName);
         return kName;
       },
       {},
       Outcome::Ok,
       true,
       {{"target.bin", Bytes::kNew, 0644}},
       {kName, "target.bin"},
       {kName}},
      {"a chain of an absolute and a relative link",
       Who::kRoot,
       [](const TempDir& d) {
         Old(d / "target.bin", 0600);
         fs::create_symlink("target.bin", d / "second");
         fs::create_symlink(d / "second", d / kName);
         return kName;
       },
       {},
       Outcome::Ok,
       true,
       {{"target.bin", Bytes::kNew, 0600}},
       {kName, "second", "target.bin"},
       {kName, "second"}},
      {"a link loop",
       Who::kRoot,
       [](const TempDir& d) {
         fs::create_symlink("second", d / kName);
         fs::create_symlink(kName, d / "second");
         return kName;
       },
       {},
       Outcome::FileError,
       false,
       {},
       {kName, "second"},
       {kName, "second"}},
      {"a name of 255 bytes, new",
       Who::kRoot,
       name(k255),
       {},
       Outcome::Ok,
       true,
       {{k255, Bytes::kNew, 0644}},
       {k255}},
      {"a name of 250 bytes, existing",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / k250, 0600), k250; },
       {},
       Outcome::Ok,
       true,
       {{k250, Bytes::kNew, 0600}},
       {k250}},
      {"a name of 248 bytes, its temporary name cut to fit",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / k248, 0600), k248; },
       {},
       Outcome::Ok,
       true,
       {{k248, Bytes::kNew, 0600}},
       {k248}},
      {"a read-only file, as root",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0444), kName; },
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0444}},
       {kName}},
      {"a read-only file of one's own",
       Who::kNobody,
       [](const TempDir& d) { return Old(d / kName, 0444, kNobody), kName; },
       {},
       Outcome::FileError,
       false,
       {{kName, Bytes::kOld, 0444, kNobody}},
       {kName}},
      {"one's own file",
       Who::kNobody,
       [](const TempDir& d) { return Old(d / kName, 0600, kNobody), kName; },
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0600, kNobody}},
       {kName}},
      {"another user's writable file: written in place, its owner kept",
       Who::kNobody,
       [](const TempDir& d) { return Old(d / kName, 0666), kName; },
       {},
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0666}},
       {kName}},
      {"a writable file in a folder one cannot write",
       Who::kNobody,
       [](const TempDir& d) {
         fs::create_directory(d / "ro");
         Old(d / ("ro/" + kName), 0666);
         EXPECT_EQ(::chmod((d / "ro").c_str(), 0555), 0);
         return "ro/" + kName;
       },
       {},
       Outcome::Ok,
       true,
       {{"ro/" + kName, Bytes::kNew, 0666}},
       {"ro"}},
      {"a new file in a folder one cannot write",
       Who::kNobody,
       [](const TempDir& d) {
         fs::create_directory(d / "ro");
         EXPECT_EQ(::chmod((d / "ro").c_str(), 0555), 0);
         return "ro/" + kName;
       },
       {},
       Outcome::FileError,
       false,
       {},
       {"ro"}},
      {"no such folder",
       Who::kRoot,
       name("missing/" + kName),
       {},
       Outcome::FileError,
       false,
       {},
       {}},
      {"a folder",
       Who::kRoot,
       [](const TempDir& d) {
         fs::create_directory(d / kName);
         return kName;
       },
       {},
       Outcome::FileError,
       false,
       {},
       {kName}},
      {"a rename refused as over a bind mount: written in place",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0640), kName; },
       Fails(&files::PosixCalls::rename, EBUSY),
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0640}},
       {kName}},
      {"a file system that keeps no modes: written in place",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0640), kName; },
       Fails(&files::PosixCalls::fchmod, EPERM),
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0640}},
       {kName}},
      {"an owner that cannot be kept: written in place",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0600, kNobody), kName; },
       Fails(&files::PosixCalls::fchown, EPERM),
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0600, kNobody}},
       {kName}},
      {"a full disk, existing file",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0640), kName; },
       DiskFull(),
       Outcome::FileError,
       true,
       {{kName, Bytes::kOld, 0640}},
       {kName}},
      {"a full disk, new file",
       Who::kRoot,
       name(kName),
       DiskFull(),
       Outcome::FileError,
       true,
       {},
       {}},
      {"a full disk, a file written in place: the space is reserved first",
       Who::kRoot,
       [](const TempDir& d) {
         Old(d / kName, 0644);
         fs::create_hard_link(d / kName, d / "other.bin");
         return kName;
       },
       DiskFull(),
       Outcome::FileError,
       true,
       {{kName, Bytes::kOld, 0644, 0, 2}},
       {kName, "other.bin"}},
      {"a write in place that fails after the space was reserved: back at its old length",
       Who::kRoot,
       [](const TempDir& d) {
         Old(d / kName, 0644);
         fs::create_hard_link(d / kName, d / "other.bin");
         return kName;
       },
       Before([] { WriteFailsAfter(0, EIO); }),
       Outcome::FileError,
       true,
       {{kName, Bytes::kOld, 0644, 0, 2}},
       {kName, "other.bin"}},
      {"no room for the temporary file, room in the file itself",
       Who::kRoot,
       [](const TempDir& d) { return Old(d / kName, 0640), kName; },
       Before([] {
         // The first write, to the temporary file, finds the disk full.
         auto failed = std::make_shared<bool>(false);
         auto real = Calls().write;
         Calls().write = [=](int fd, const void* data, size_t count) -> ssize_t {
           if (!*failed) {
             *failed = true;
             errno = ENOSPC;
             return -1;
           }
           return real(fd, data, count);
         };
       }),
       Outcome::Ok,
       true,
       {{kName, Bytes::kNew, 0640}},
       {kName}},
  };
}

void ExpectFile(const TempDir& dir, const FileAfter& f, const std::vector<uint8_t>& data,
                const std::string& what) {
  const Stat s = StatOf(dir / f.name);
  ASSERT_TRUE(s.exists) << what << ": " << f.name;
  EXPECT_EQ(ReadFile(dir / f.name), f.bytes == Bytes::kNew ? data : kOld) << what;
  EXPECT_EQ(s.mode, f.mode) << what << std::oct << ": mode " << s.mode;
  EXPECT_EQ(s.uid, f.owner) << what;
  EXPECT_EQ(s.gid, f.owner) << what;
  EXPECT_EQ(s.links, f.links) << what;
}

// A child that hung, died of a signal or could not set itself up fails its row; the table
// goes on with the next.
bool EndedWell(const ChildEnd& child, const char* what) {
  EXPECT_FALSE(child.hung) << what;
  EXPECT_TRUE(child.hung || child.exited) << what << ": ended by signal " << child.signal;
  EXPECT_TRUE(!child.exited || child.status == 0) << what << ": exit status " << child.status;
  return !child.hung && child.exited && child.status == 0;
}

bool CanBeNobody() {
  return ::geteuid() == 0;
}

TEST(FileCases, DownloadToEveryKindOfFile) {
  for (const FileCase& c : DownloadCases()) {
    if (c.who == Who::kNobody && !CanBeNobody()) {
      // Not root: these rows need a second user; run the suite as root to see them.
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root to drop to nobody\n";
      continue;
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string name = c.before(dir);
    const std::string path = dir / name;
    const uint32_t end = kStart + c.count - 1;
    const ChildEnd child = RunOperation(
        c.who, c.fault, [&](Operations& ops) { return ops.Download(kStart, end, path); });
    if (!EndedWell(child, c.what)) continue;
    const Seen seen = Decode(child.report);
    EXPECT_EQ(seen.outcome, static_cast<int>(c.outcome)) << c.what;
    EXPECT_EQ(seen.sent, c.sent) << c.what;
    const std::vector<std::string> shown = c.outcome == Outcome::Ok
                                               ? std::vector<std::string>{}
                                               : std::vector<std::string>{kCannotWrite.text};
    EXPECT_EQ(seen.shown, shown) << c.what;
    const std::vector<uint8_t> data = ConsoleBytes(kStart, c.count);
    for (const FileAfter& f : c.files) ExpectFile(dir, f, data, c.what);
    EXPECT_EQ(dir.Names(), c.names) << c.what;
    for (const std::string& link : c.symlinks)
      EXPECT_TRUE(StatOf(dir / link).symlink) << c.what << ": " << link;
    if (fs::exists(dir / "ro")) {
      size_t expected = 0;
      for (const FileAfter& f : c.files) expected += f.name.rfind("ro/", 0) == 0;
      size_t inRo = 0;
      for (const auto& entry : fs::directory_iterator(dir / "ro")) inRo += !entry.is_directory();
      EXPECT_EQ(inRo, expected) << c.what << ": what is left in ro/";
      ::chmod((dir / "ro").c_str(), 0755);
    }
  }
}

// A reader at the other end of a FIFO, which keeps `keep` bytes (all when 0) in got.bin.
InChild FifoReader(const std::string& fifo, size_t keep) {
  return [=] {
    const pid_t reader =
        testing::StartFifoReader(fifo, keep, fs::path(fifo).parent_path() / "got.bin");
    return std::function<void()>([reader, fifo] {
      // A reader that never saw a writer, because the download failed before it opened the
      // FIFO (a time-out on a loaded machine), would wait for ever: a writer that comes and
      // goes gives it its end of file, and the row fails on its outcome instead of hanging.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      testing::EndFifoReader(reader);
    });
  };
}

TEST(FileCases, NothingWaitsOnAFifoOrADevice) {
  struct Case {
    const char* what;
    bool upload;
    std::string path;                                       // "" for the FIFO in the test's folder
    std::function<InChild(const std::string& fifo)> other;  // the other end, if any
    Outcome outcome;
    const char* shown;  // nullptr: none
    bool sent;
    uint32_t count = 256;
    size_t got = 0;  // bytes the reader kept
  };
  const Case cases[] = {
      {"download to a FIFO without a reader", false, "", nullptr, Outcome::FileError,
       kCannotWrite.text, true},
      // More than the reader's pipe holds, so that the writer sees the reader go.
      {"download to a FIFO whose reader goes early", false, "",
       [](const std::string& fifo) { return FifoReader(fifo, 1); }, Outcome::FileError,
       kCannotWrite.text, true, 0x4000, 1},
      {"download to a FIFO with a reader", false, "",
       [](const std::string& fifo) { return FifoReader(fifo, 0); }, Outcome::Ok, nullptr, true,
       0x4000, 0x4000},
      {"download to /dev/null", false, "/dev/null", nullptr, Outcome::Ok, nullptr, true},
      {"upload from a FIFO without a writer", true, "", nullptr, Outcome::FileError,
       kCannotRead.text, false},
      {"upload from a FIFO with a writer and bytes waiting", true, "",
       [](const std::string& fifo) {
         return Before([fifo] {
           // Read and write at once: open never waits, and the bytes stay in the pipe.
           const int fd = ::open(fifo.c_str(), O_RDWR);
           ASSERT_GE(fd, 0);
           ASSERT_EQ(::write(fd, "0123456789", 10), 10);
         });
       },
       Outcome::FileError, kCannotRead.text, false},
      {"upload from a character device", true, "/dev/zero", nullptr, Outcome::FileError,
       kCannotRead.text, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string path = c.path.empty() ? fifo : c.path;
    const ChildEnd child =
        RunOperation(Who::kRoot, c.other ? c.other(fifo) : nullptr, [&](Operations& ops) {
          return c.upload ? ops.Upload(0x100000, path)
                          : ops.Download(kStart, kStart + c.count - 1, path);
        });
    if (!EndedWell(child, c.what)) continue;
    const Seen seen = Decode(child.report);
    EXPECT_EQ(seen.outcome, static_cast<int>(c.outcome)) << c.what;
    EXPECT_EQ(seen.sent, c.sent) << c.what;
    EXPECT_EQ(seen.shown, c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{})
        << c.what;
    EXPECT_TRUE(fs::is_fifo(fifo)) << c.what;
    if (c.other && !c.upload) {
      const std::vector<uint8_t> data = ConsoleBytes(kStart, c.count);
      EXPECT_EQ(ReadFile(dir / "got.bin"), std::vector<uint8_t>(data.begin(), data.begin() + c.got))
          << c.what;
    }
  }
}

TEST(FileCases, ASignalInTheFinalWriteRemovesTheTemporaryFileThenEndsTheProgram) {
  struct Case {
    const char* what;
    int signal;
    bool existing;
    enum { kDefault, kIgnored, kOwnHandler } before;  // what the program had set up
    int endedBy;                                      // 0: the program goes on
    // Written in place (a second hard link), the signal landing between two halves of the
    // write: the write ends first, so the file is the new bytes whole, then the signal acts.
    bool inPlace = false;
  };
  static std::atomic<int> handled{0};
  const Case cases[] = {
      {"SIGINT, existing file", SIGINT, true, Case::kDefault, SIGINT},
      {"SIGTERM, existing file", SIGTERM, true, Case::kDefault, SIGTERM},
      {"SIGHUP, new file", SIGHUP, false, Case::kDefault, SIGHUP},
      {"SIGHUP ignored, as under nohup: the download completes", SIGHUP, true, Case::kIgnored, 0},
      {"SIGTERM with a handler of the program's own, which then runs", SIGTERM, true,
       Case::kOwnHandler, 0},
      {"SIGTERM in the middle of a write in place", SIGTERM, true, Case::kDefault, SIGTERM, true},
      {"SIGINT in the middle of a write in place", SIGINT, true, Case::kDefault, SIGINT, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / kName;
    if (c.existing) Old(path, 0644);
    if (c.inPlace) fs::create_hard_link(path, dir / "other.bin");
    const InChild inChild = Before([&] {
      if (c.before == Case::kIgnored) ::signal(c.signal, SIG_IGN);
      if (c.before == Case::kOwnHandler) ::signal(c.signal, [](int) { handled = 1; });
      if (c.inPlace) {
        auto real = Calls().write;
        Calls().write = [=](int fd, const void* data, size_t count) {
          if (count < 2) return real(fd, data, count);
          const ssize_t half = real(fd, data, count / 2);
          ::kill(::getpid(), c.signal);
          return half;
        };
        return;
      }
      // The signal arrives while the temporary file is being flushed to disk.
      auto real = Calls().fsync;
      Calls().fsync = [=](int fd) {
        ::kill(::getpid(), c.signal);
        return real(fd);
      };
    });
    const ChildEnd child = RunOperation(Who::kRoot, inChild, [&](Operations& ops) {
      const Outcome outcome = ops.Download(kStart, kStart + 255, path);
      // Tells the parent whether the program's own handler ran.
      return handled ? static_cast<Outcome>(100) : outcome;
    });
    EXPECT_FALSE(child.hung) << c.what;
    if (child.hung) continue;
    std::vector<std::string> names =
        c.existing ? std::vector<std::string>{kName} : std::vector<std::string>{};
    if (c.inPlace) names.push_back("other.bin");
    if (c.endedBy != 0) {
      EXPECT_FALSE(child.exited) << c.what;
      EXPECT_EQ(child.signal, c.endedBy) << c.what;
      EXPECT_EQ(dir.Names(), names) << c.what;
      if (c.existing) {
        EXPECT_EQ(ReadFile(path), c.inPlace ? ConsoleBytes(kStart, 256) : kOld) << c.what;
      }
      continue;
    }
    if (!EndedWell(child, c.what)) continue;
    const Seen seen = Decode(child.report);
    EXPECT_EQ(dir.Names(), names) << c.what;
    if (c.before == Case::kOwnHandler) {
      // The temporary file went with the signal; the file is as it was.
      EXPECT_EQ(seen.outcome, 100) << c.what;
      EXPECT_EQ(ReadFile(path), kOld) << c.what;
    } else {
      EXPECT_EQ(seen.outcome, static_cast<int>(Outcome::Ok)) << c.what;
      EXPECT_EQ(ReadFile(path), ConsoleBytes(kStart, 256)) << c.what;
    }
  }
}

// A run killed where no handler runs (SIGKILL) leaves its temporary file; its name says
// whose it is, and the next run into the same folder removes it.
TEST(FileCases, ATemporaryFileLeftByAKilledRunIsRemovedByTheNext) {
  for (const std::string& name : {kName, k255}) {
    TempDir dir;
    const std::string path = dir / name;
    Old(path, 0644);
    const ChildEnd killed =
        RunOperation(Who::kRoot, Before([] {
                       Calls().fsync = [](int) {
                         ::kill(::getpid(), SIGKILL);
                         return 0;
                       };
                     }),
                     [&](Operations& ops) { return ops.Download(kStart, kStart + 255, path); });
    ASSERT_FALSE(killed.exited || killed.hung) << name.size();
    ASSERT_EQ(killed.signal, SIGKILL) << name.size();
    std::vector<std::string> left = dir.Names();
    ASSERT_EQ(left.size(), 2u) << name.size();
    const std::string temp = left[0] == name ? left[1] : left[0];
    // Hidden, the target's name (cut to fit), the process, a random part.
    const std::regex form("\\.(" + name.substr(0, 4) +
                          ").*\\.korvane-[1-9][0-9]*-[A-Za-z0-9]{6}\\.tmp");
    EXPECT_TRUE(std::regex_match(temp, form)) << temp;
    EXPECT_LE(temp.size(), 255u);
    EXPECT_EQ(ReadFile(path), kOld);

    const ChildEnd next = RunOperation(Who::kRoot, nullptr, [&](Operations& ops) {
      return ops.Download(kStart, kStart + 255, path);
    });
    ASSERT_TRUE(EndedWell(next, "the next run"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(path), ConsoleBytes(kStart, 256));
  }
}

// What the next run removes, and all it leaves alone.
TEST(FileCases, OnlyOurOwnTemporaryFilesOfRunsThatAreOverAreRemoved) {
  // A process number that is free: a child that has ended and been waited for.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  // This test's process: it runs, and started before any file below was made.
  const std::string alive = std::to_string(::getpid());
  const auto temp = [](const std::string& target, const std::string& pid, const char* random) {
    return "." + target + ".korvane-" + pid + "-" + random + ".tmp";
  };
  struct Leftover {
    const char* what;
    std::string name;
    bool removed;
    enum { kFile, kOld, kOthers, kLink, kFolder, kInSub } kind = kFile;
  };
  const std::vector<Leftover> leftovers = {
      {"this target's, its run gone", temp(kName, gone, "AbC123"), true},
      {"another target's in the same folder, its run gone", temp("other.bin", gone, "AbC124"),
       true},
      {"its run still going", temp(kName, alive, "AbC125"), false},
      {"its number given again to a process started after the file was written",
       temp(kName, alive, "AbC126"), true, Leftover::kOld},
      {"a symbolic link of our form", temp(kName, gone, "AbC127"), false, Leftover::kLink},
      {"a folder of our form", temp(kName, gone, "AbC128"), false, Leftover::kFolder},
      {"another user's", temp(kName, gone, "AbC129"), false, Leftover::kOthers},
      {"in a folder below", "sub/" + temp(kName, gone, "AbC130"), false, Leftover::kInSub},
      {"not hidden", temp(kName, gone, "AbC131").substr(1), false},
      {"a random part too short", temp(kName, gone, "AbC13"), false},
      {"no target's name", temp("", gone, "AbC132"), false},
      {"a number with a leading zero", temp(kName, "0" + gone, "AbC133"), false},
      {"another program's mark", "." + kName + ".korvana-" + gone + "-AbC134.tmp", false},
  };
  TempDir dir;
  fs::create_directory(dir / "sub");
  WriteFile(dir / "victim", kOld);
  for (const Leftover& l : leftovers) {
    // Another user's file needs root to be made.
    if (l.kind == Leftover::kOthers && !CanBeNobody()) continue;
    const std::string path = dir / l.name;
    switch (l.kind) {
      case Leftover::kLink:
        fs::create_symlink(dir / "victim", path);
        break;
      case Leftover::kFolder:
        fs::create_directory(path);
        break;
      default:
        WriteFile(path, kOld);
    }
    if (l.kind == Leftover::kOthers) Chown(path, kNobody);
    if (l.kind == Leftover::kOld) {
      // Written a day ago, long before this test's process started.
      const timespec times[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
  }
  const ChildEnd run = RunOperation(Who::kRoot, nullptr, [&](Operations& ops) {
    return ops.Download(kStart, kStart + 255, dir / kName);
  });
  ASSERT_TRUE(EndedWell(run, "the run"));
  EXPECT_EQ(ReadFile(dir / kName), ConsoleBytes(kStart, 256));
  for (const Leftover& l : leftovers) {
    if (l.kind == Leftover::kOthers && !CanBeNobody()) continue;
    const bool exists = fs::symlink_status(dir / l.name).type() != fs::file_type::not_found;
    EXPECT_EQ(exists, !l.removed) << l.what;
  }
  EXPECT_EQ(ReadFile(dir / "victim"), kOld);
}

}  // namespace
}  // namespace korvane
