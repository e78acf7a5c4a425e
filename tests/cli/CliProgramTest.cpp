// The built korvane-cli itself, on its simulated console, against real files: a full device
// on standard output, FIFOs, an unprivileged user, a bind mount and a full file system (in a
// mount namespace of their own), a signal in the middle of the final write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/SimConsole.h"
#include "tests/support/Child.h"
#include "tests/support/TempDir.h"

#ifndef KORVANE_CLI
#error "KORVANE_CLI names the program under test"
#endif
#ifndef KORVANE_FSYNC_SHIM
#error "KORVANE_FSYNC_SHIM names the preloaded library that signals in fsync"
#endif

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnd;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::vector<uint8_t> kOld{'o', 'l', 'd', '\n'};

std::vector<uint8_t> Console(uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t a = 0; a < count; ++a) bytes[a] = SimConsole::InitialByte(a);
  return bytes;
}

struct Program {
  std::vector<std::string> argv;  // after --sim; with shell: the script's words
  std::string out = "/dev/null";  // standard output ("": the report); standard error is the
                                  // report
  bool asNobody = false;
  std::string signal = {};  // KORVANE_RAISE_ON_FSYNC
  bool shell = false;       // argv[0] is a script for sh, with the program as $1; its
                            // standard output goes to the report too
  bool mounts = false;      // with shell: in a mount namespace of its own
  bool closedOut = false;   // standard output a pipe whose reader has gone (not out)
};

ChildEnd RunProgram(const Program& p) {
  return testing::RunInChild([&](int report) {
    int out = p.shell || p.out.empty() ? report : ::open(p.out.c_str(), O_WRONLY);
    if (int ends[2]; p.closedOut && ::pipe(ends) == 0) {
      ::close(ends[0]);
      out = ends[1];
    }
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(report, 2) < 0) return 97;
    if (p.asNobody && !testing::DropToNobody()) return 98;
    if (!p.signal.empty()) {
      ::setenv("LD_PRELOAD", KORVANE_FSYNC_SHIM, 1);
      ::setenv("KORVANE_RAISE_ON_FSYNC", p.signal.c_str(), 1);
      // A sanitized program wants its runtime first; the shim only wraps one call.
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS",
               (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    }
    std::vector<std::string> words;
    if (p.shell)
      words = {"sh", "-c", p.argv[0], "sh", KORVANE_CLI};
    else
      words = {KORVANE_CLI, "--sim"};
    if (p.mounts) words.insert(words.begin(), {"unshare", "-m"});
    if (!p.shell) words.insert(words.end(), p.argv.begin(), p.argv.end());
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    return 96;
  });
}

bool MountNamespaces() {
  return std::system("unshare -m true >/dev/null 2>&1") == 0;
}

struct Case {
  const char* what;
  // Sets the scene in the folder; returns the program to run and what to undo afterwards.
  std::function<Program(const TempDir&, std::function<void()>& undo)> before;
  int status;  // or, negative, the signal that ends the program
  std::string report;
  std::function<void(const TempDir&, const std::string& what)> after;
  enum { kAlways, kRoot, kMountNamespace } needs = kAlways;
};

const std::string kCannotWrite = "korvane-cli: Cannot Write to File\n";

// The folder holds exactly these names, each with these bytes.
std::function<void(const TempDir&, const std::string&)> Holds(
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files) {
  return [files](const TempDir& dir, const std::string& what) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
      names.push_back(name);
      if (fs::is_regular_file(dir / name)) {
        EXPECT_EQ(ReadFile(dir / name), bytes) << what << ": " << name;
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names) << what;
  };
}

Program Dump(const std::string& path, uint32_t end = 0xFF) {
  char last[16];
  std::snprintf(last, sizeof last, "%x", static_cast<unsigned>(end));
  return {{"dump", "0", last, path}};
}

const std::string k255(255, 'n');

// A script for sh, with the folder as $D.
Program Shell(const std::string& script, const TempDir& d) {
  Program p{{script, d.Path().string()}};
  p.shell = true;
  return p;
}

// The same in a mount namespace of its own.
Program Script(const std::string& script, const TempDir& d) {
  Program p = Shell(script, d);
  p.mounts = true;
  return p;
}

// A dump of 12 KiB into f.bin on a file system of two pages, f.bin holding "old" in one and the
// scene set up further by more; then the contents of name and what the folder holds.
std::function<Program(const TempDir&, std::function<void()>&)> FullFileSystem(
    const std::string& more, const std::string& name) {
  return [=](const TempDir& d, auto&) {
    fs::create_directory(d / "t");
    return Script(
        "mount -t tmpfs -o size=8k tmpfs \"$D/t\" || exit 90\n"
        "echo old > \"$D/t/f.bin\"\n" +
            more +
            "\"$1\" --sim --quiet dump 0 2fff \"$D/t/f.bin\"; s=$?\n"
            "cat \"$D/t/" +
            name +
            "\"; ls -A \"$D/t\"\n"
            "exit $s",
        d);
  };
}

std::vector<Case> Cases() {
  return {
      {"peek into a full device",
       [](const TempDir&, auto&) {
         return Program{{"peek", "100000"}, "/dev/full"};
       },
       74, "korvane-cli: standard output could not be written\n", Holds({})},
      {"exec into a full device",
       [](const TempDir&, auto&) {
         return Program{{"exec", "100000"}, "/dev/full"};
       },
       74, "korvane-cli: standard output could not be written\n", Holds({})},
      // `| head`, `| true`: a failed write, never SIGPIPE, and what the command did stays done.
      {"peek into a closed pipe",
       [](const TempDir&, auto&) {
         Program p{{"peek", "100000"}};
         p.closedOut = true;
         return p;
       },
       74, "korvane-cli: standard output could not be written\n", Holds({})},
      {"read into a closed pipe",
       [](const TempDir&, auto&) {
         // Streamed: some 300 KB of text, in pieces, the first of which fails.
         Program p{{"read", "wram"}};
         p.closedOut = true;
         return p;
       },
       74, "korvane-cli: standard output could not be written\n", Holds({})},
      {"watch into a closed pipe ends",
       [](const TempDir&, auto&) {
         Program p{{"watch", "100000", "10", "--interval", "1"}};
         p.closedOut = true;
         return p;
       },
       74, "korvane-cli: standard output could not be written\n", Holds({})},
      {"load into a closed pipe keeps the loaded memory image",
       [](const TempDir& d, auto&) {
         // 11 22 33 44 at 100000.
         const std::string srec = "S208100000112233443D\nS9030000FC\n";
         WriteFile(d / "p.srec", std::vector<uint8_t>(srec.begin(), srec.end()));
         Program p{{"--sim-image", d / "m.bin", "load", d / "p.srec"}};
         p.closedOut = true;
         return p;
       },
       74, "korvane-cli: standard output could not be written\n",
       [](const TempDir& d, const std::string& what) {
         std::vector<uint8_t> image = ReadFile(d / "m.bin");
         ASSERT_EQ(image.size(), uint64_t{1} << 24) << what;
         EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0x100000, image.begin() + 0x100004),
                   (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}))
             << what;
       }},
      {"dump to a FIFO without a reader",
       [](const TempDir& d, auto&) {
         ::mkfifo((d / "fifo").c_str(), 0644);
         return Dump(d / "fifo");
       },
       4, kCannotWrite, Holds({{"fifo", {}}})},
      // More than the reader's pipe holds, so that the writer is still writing when the
      // reader goes.
      {"dump to a FIFO whose reader goes early",
       [](const TempDir& d, std::function<void()>& undo) {
         ::mkfifo((d / "fifo").c_str(), 0644);
         const pid_t reader = testing::StartFifoReader(d / "fifo", 1, d / "got.bin");
         undo = [reader] { testing::EndFifoReader(reader); };
         return Dump(d / "fifo", 0x3FFF);
       },
       4, kCannotWrite, Holds({{"fifo", {}}, {"got.bin", Console(1)}})},
      {"upload from a FIFO without a writer",
       [](const TempDir& d, auto&) {
         ::mkfifo((d / "fifo").c_str(), 0644);
         return Program{{"upload", "100000", d / "fifo"}};
       },
       4, "korvane-cli: Cannot Read from File: $D/fifo\n", Holds({{"fifo", {}}})},
      // The kernel's own links, as in `korvane-cli dump 0 ff /dev/stdout | xxd`.
      {"dump to /dev/stdout, a pipe",
       [](const TempDir&, auto&) {
         Program p = Dump("/dev/stdout", 0xF);
         p.out = "";
         return p;
       },
       0,
       [] {
         const auto b = Console(16);
         return std::string(b.begin(), b.end());
       }(),
       Holds({})},
      {"a name of 255 bytes", [](const TempDir& d, auto&) { return Dump(d / k255); }, 0, "",
       Holds({{k255, Console(256)}})},
      {"a read-only file of one's own, as nobody",
       [](const TempDir& d, auto&) {
         WriteFile(d / "ro.bin", kOld);
         EXPECT_EQ(::chown((d / "ro.bin").c_str(), testing::kNobody, testing::kNobody), 0);
         EXPECT_EQ(::chmod((d / "ro.bin").c_str(), 0444), 0);
         Program p = Dump(d / "ro.bin");
         p.asNobody = true;
         return p;
       },
       4, kCannotWrite, Holds({{"ro.bin", kOld}}), Case::kRoot},
      {"SIGINT while the download is flushed to disk",
       [](const TempDir& d, auto&) {
         WriteFile(d / "DUMP.BIN", kOld);
         Program p = Dump(d / "DUMP.BIN");
         p.signal = std::to_string(SIGINT);
         return p;
       },
       -SIGINT, "", Holds({{"DUMP.BIN", kOld}})},
      {"SIGTERM while a new download is flushed to disk",
       [](const TempDir& d, auto&) {
         Program p = Dump(d / "DUMP.BIN");
         p.signal = std::to_string(SIGTERM);
         return p;
       },
       -SIGTERM, "", Holds({})},
      {"a bind-mounted file, as in a container volume",
       [](const TempDir& d, auto&) {
         WriteFile(d / "a.bin", kOld);
         WriteFile(d / "b.bin", kOld);
         return Script(
             "mount --bind \"$D/a.bin\" \"$D/b.bin\" || exit 90\n"
             "\"$1\" --sim dump 0 ff \"$D/b.bin\"; s=$?\n"
             "cmp -s \"$D/a.bin\" \"$D/b.bin\" && echo same\n"
             "exit $s",
             d);
       },
       0, "same\n", Holds({{"a.bin", Console(256)}, {"b.bin", kOld}}), Case::kMountNamespace},
      // A file size limit is a write error like any other, not the end of the program with
      // a partial temporary file beside the target. The shell's blocks are 512 bytes.
      {"ulimit -f: a new dump larger than the limit",
       [](const TempDir& d, auto&) {
         return Shell("ulimit -f 16\n\"$1\" --sim --quiet dump 0 7fff \"$D/new.bin\"", d);
       },
       4, kCannotWrite, Holds({})},
      {"ulimit -f: an existing file, written in place or replaced, keeps its old bytes",
       [](const TempDir& d, auto&) {
         WriteFile(d / "old.bin", kOld);
         ::link((d / "old.bin").c_str(), (d / "link.bin").c_str());
         WriteFile(d / "solo.bin", kOld);
         return Shell(
             "ulimit -f 16\n"
             "\"$1\" --sim --quiet dump 0 7fff \"$D/old.bin\"; a=$?\n"
             "\"$1\" --sim --quiet dump 0 7fff \"$D/solo.bin\"; echo $a $?",
             d);
       },
       0, kCannotWrite + kCannotWrite + "4 4\n",
       Holds({{"old.bin", kOld}, {"link.bin", kOld}, {"solo.bin", kOld}})},
      {"ulimit -f: a new memory image cannot be written back",
       [](const TempDir& d, auto&) {
         return Shell(
             "ulimit -f 16\n"
             "\"$1\" --sim --sim-image \"$D/mem.bin\" peek 100000 2>\"$D/err\"; s=$?\n"
             "sed \"s|$D/||\" \"$D/err\"; rm \"$D/err\"; exit $s",
             d);
       },
       4, "1011\nkorvane-cli: cannot write the console's memory back to mem.bin\n", Holds({})},
      {"a full file system", FullFileSystem("", "f.bin"), 4, kCannotWrite + "old\nf.bin\n",
       Holds({{"t", {}}}), Case::kMountNamespace},
      {"a full file system, a file that must be written in place",
       FullFileSystem("ln \"$D/t/f.bin\" \"$D/t/g.bin\"\n", "g.bin"), 4,
       kCannotWrite + "old\nf.bin\ng.bin\n", Holds({{"t", {}}}), Case::kMountNamespace},
  };
}

// One line of the shell under `ulimit -v`, its standard output and error in the report.
// Unused where the memory limit cannot be tried (under AddressSanitizer).
[[maybe_unused]] ChildEnd UnderLimit(uint64_t kib, const std::string& line) {
  Program p{{"ulimit -v " + std::to_string(kib) + " || exit 90\n" + line}};
  p.shell = true;
  return RunProgram(p);
}

// Whatever the address space allowed, each run ends in its own result or in a message with
// status 4: never an abort (a thread that cannot be made, a memory image, the output).
TEST(CliProgram, UnderAMemoryLimitEveryRunEndsInItsResultOrOutOfMemory) {
#ifdef KORVANE_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no program of this "
                  "build can run under ulimit -v";
#else
  TempDir dir;
  const std::string image = dir / "mem.bin";
  std::vector<uint8_t> memory(16 << 20);
  for (size_t a = 0; a < memory.size(); ++a) memory[a] = static_cast<uint8_t>(a * 7);
  WriteFile(image, memory);
  const std::string cli = std::string("\"") + KORVANE_CLI + "\" ";
  const std::string dump = dir / "d.bin";
  const std::vector<std::string> lines = {
      cli + "--sim peek 100000",
      cli + "--sim read 100000 40",
      cli + "--sim dump 0 ff \"" + dump + "\"",
      cli + "--sim-image \"" + image + "\" peek 10",
  };
  const std::vector<std::string> outOfMemory = {
      "korvane-cli: Block too large for memory\n",
      "korvane-cli: not enough memory to start a thread (Resource temporarily unavailable)\n"};
  // What each gives without a limit.
  std::vector<std::string> expected;
  for (const std::string& line : lines) {
    const ChildEnd end = UnderLimit(1 << 30, line);
    ASSERT_TRUE(end.exited && end.status == 0) << line << ": " << end.report;
    expected.push_back(end.report);
  }
  int ran = 0, failed = 0;
  for (uint64_t mib = 4; mib <= 96; mib += 4) {
    // Below what the loader needs, the program never starts: nothing of its own to see.
    if (UnderLimit(mib << 10, cli + "--version >/dev/null").status != 0) continue;
    for (size_t i = 0; i < lines.size(); ++i) {
      const ChildEnd end = UnderLimit(mib << 10, lines[i]);
      const std::string what = std::to_string(mib) + " MiB: " + lines[i];
      ASSERT_FALSE(end.hung) << what;
      ASSERT_TRUE(end.exited) << what << ": ended by signal " << end.signal;
      if (end.status == 0) {
        EXPECT_EQ(end.report, expected[i]) << what;
        ++ran;
        continue;
      }
      ++failed;
      EXPECT_EQ(end.status, 4) << what << ": " << end.report;
      // A peek whose value was printed before the image could not be written back.
      const bool known = std::any_of(outOfMemory.begin(), outOfMemory.end(), [&](auto& m) {
        return end.report == m || end.report == expected[i] + m;
      });
      EXPECT_TRUE(known) << what << ": " << end.report;
    }
    // Written whole or not at all, under any limit.
    EXPECT_EQ(ReadFile(image), memory) << mib << " MiB";
    if (fs::exists(dump)) {
      EXPECT_EQ(ReadFile(dump), Console(256)) << mib << " MiB";
      fs::remove(dump);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"mem.bin"}) << mib << " MiB";
  }
  // Both ends of the range were reached.
  EXPECT_GT(ran, 0);
  EXPECT_GT(failed, 0);
#endif
}

TEST(CliProgram, TransferFilesAndOutputAsAUserMeetsThem) {
  const bool root = ::geteuid() == 0;
  const bool namespaces = root && MountNamespaces();
  for (const Case& c : Cases()) {
    if (c.needs == Case::kRoot && !root) {
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root to become nobody\n";
      continue;
    }
    if (c.needs == Case::kMountNamespace && !namespaces) {
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root and mount namespaces\n";
      continue;
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    std::function<void()> undo;
    Program program = c.before(dir, undo);
    if (program.shell) {
      // The folder reaches the script as $D.
      program.argv[0] = "D='" + program.argv[1] + "'\n" + program.argv[0];
      program.argv.resize(1);
    }
    const ChildEnd end = RunProgram(program);
    if (undo) undo();
    EXPECT_FALSE(end.hung) << c.what;
    if (end.hung) continue;
    if (c.status >= 0) {
      EXPECT_TRUE(end.exited) << c.what << ": ended by signal " << end.signal;
      EXPECT_EQ(end.status, c.status) << c.what;
    } else {
      EXPECT_FALSE(end.exited) << c.what << ": exit status " << end.status;
      EXPECT_EQ(end.signal, -c.status) << c.what;
    }
    // $D in a report stands for the folder.
    std::string report = c.report;
    for (size_t at; (at = report.find("$D")) != std::string::npos;)
      report.replace(at, 2, dir.Path().string());
    EXPECT_EQ(end.report, report) << c.what;
    c.after(dir, c.what);
  }
}

}  // namespace
}  // namespace korvane
