// --sim-image: the simulated console's memory in a file, across runs.
#include "sim/SimImage.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/SimPort.h"
#include "sim/SimConsole.h"
#include "tests/support/TempDir.h"

namespace korvane::cli {
namespace {

using korvane::testing::RandomBytes;
using korvane::testing::ReadFile;
using korvane::testing::TempDir;
using korvane::testing::WriteFile;

// The streams come before env because members are initialized in declaration order and env is
// built from both. Its two callbacks are stubs: one always returns 0, the other returns at once.
struct Output {
  std::ostringstream out, err;
  Environment env{out, err, false, [] { return uint64_t{0}; }, [](uint32_t) {}};
};

// One run as main() does it: the console from the image, the command, the image back.
int RunOnImage(const std::string& image, std::vector<std::string> argv, Output& run) {
  // Declared outside the callback because RunCli gets only a raw pointer to the port: the console
  // must outlive that call, and is needed again for Save.
  std::unique_ptr<SimPort> sim;
  // The option goes ahead of the command's own words: {"peek", "0"} becomes {"--sim-image", image,
  // "peek", "0"}.
  argv.insert(argv.begin(), {"--sim-image", image});
  int status = RunCli(
      argv,
      [&](const Args& args, std::string& error) -> PortIo* {
        sim = MakeSimPort(args.simImage, error);
        return sim ? &sim->Port() : nullptr;
      },
      run.env);
  std::string error;
  // sim stays null when RunCli never asked for a port or the image could not be opened, and then
  // nothing is saved. Otherwise the memory is saved even if the command failed, and a failed save
  // replaces the command's status with 4.
  if (sim && !sim->Save(error)) {
    run.err << error;
    status = 4;
  }
  return status;
}

// What an image holds when no run has changed it. Tests patch in the bytes they poke and compare
// the whole file, so a stray write anywhere shows up too.
std::vector<uint8_t> InitialMemory() {
  std::vector<uint8_t> memory(kSimImageBytes);
  for (uint32_t a = 0; a < memory.size(); ++a) memory[a] = SimConsole::InitialByte(a);
  return memory;
}

TEST(SimImage, AMissingImageStartsFromTheUsualBytesAndEachRunKeepsWhatTheLastLeft) {
  TempDir dir;
  const std::string image = dir / "memory.bin";
  {
    Output run;
    EXPECT_EQ(RunOnImage(image, {"poke", "wram+10", "CAFE"}, run), 0) << run.err.str();
  }
  std::vector<uint8_t> expected = InitialMemory();
  // The offset in "wram+10" is hexadecimal and counts from 0x100000, giving 0x100010; the value is
  // stored high byte first.
  expected[0x100010] = 0xCA;
  expected[0x100011] = 0xFE;
  EXPECT_EQ(ReadFile(image), expected);
  {
    Output run;
    EXPECT_EQ(RunOnImage(image, {"read", "wram+10", "2"}, run), 0) << run.err.str();
    // Sixteen characters are the eight-digit address, two spaces and two bytes of three characters
    // each ("CA FE ").
    EXPECT_EQ(run.out.str().substr(0, 16), "00100010  CA FE ");
  }
  // A run that only reads saves the image as well, and that must leave the bytes as they were.
  EXPECT_EQ(ReadFile(image), expected);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"memory.bin"});
}

TEST(SimImage, AnImageThatCannotBeTheConsolesMemoryIsAFileErrorBeforeAnyRun) {
  TempDir dir;
  WriteFile(dir / "short.bin", std::vector<uint8_t>(100, 0));
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string image;
    const char* err;
  };
  const Case cases[] = {
      {dir / "short.bin", "holds 100 bytes, not the console's 16777216"},
      {dir / "folder", "is not a file that can be read"},
      {dir / "no/such/folder/memory.bin", "cannot write the memory image"},
  };
  for (const Case& c : cases) {
    Output run;
    bool opened = false;
    // Calls RunCli directly, with a callback that only records that it was reached: status 4 has
    // to come before any port is asked for.
    const int status = RunCli(
        {"--sim-image", c.image, "peek", "0"},
        [&](const Args&, std::string&) -> PortIo* {
          opened = true;
          return nullptr;
        },
        run.env);
    EXPECT_EQ(status, 4) << c.image;
    EXPECT_FALSE(opened) << c.image;
    EXPECT_NE(run.err.str().find(c.err), std::string::npos) << run.err.str();
  }
  // The refused file must not be overwritten or filled up to size.
  EXPECT_EQ(ReadFile(dir / "short.bin"), std::vector<uint8_t>(100, 0));
}

#ifdef KORVANE_CLI_PROGRAM
std::string AsText(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The program itself, twice: main() writes the image back at its end.
TEST(SimImage, TheProgramKeepsTheMemoryFromOneRunToTheNext) {
  TempDir dir;
  const std::string image = dir / "m.bin", out = dir / "out.txt";
  // The commands go through a shell, so the paths are in single quotes; a path that itself held a
  // single quote would break them.
  const std::string program =
      std::string("'") + KORVANE_CLI_PROGRAM + "' --sim-image '" + image + "' ";
  ASSERT_EQ(std::system((program + "poke 200000 1234 > '" + out + "'").c_str()), 0);
  ASSERT_EQ(std::system((program + "peek 200000 > '" + out + "'").c_str()), 0);
  const std::vector<uint8_t> printed = ReadFile(out);
  EXPECT_EQ(std::string(printed.begin(), printed.end()), "1234\n");
}

// `-` is standard input, taken as bytes: line ends, Ctrl-Z and NUL as they are.
TEST(SimImage, UploadAndLoadReadADashFromStandardInput) {
  TempDir dir;
  const std::string image = dir / "m.bin", out = dir / "out.txt";
  const std::string program =
      std::string("'") + KORVANE_CLI_PROGRAM + "' --sim-image '" + image + "' ";
  std::vector<uint8_t> bytes = RandomBytes(5000, 7);
  const uint8_t odd[] = {'\r', '\n', 0x1A, 0, '\n', '\r'};
  // The six special bytes replace random ones at offsets 100 to 105, so they sit inside the data,
  // not at an end where trimming might go unnoticed.
  std::copy(std::begin(odd), std::end(odd), bytes.begin() + 100);
  WriteFile(dir / "up.bin", bytes);
  ASSERT_EQ(std::system((program + "upload 100000 - --verify < '" + dir / "up.bin" + "' > '" + out +
                         "' 2>&1")
                            .c_str()),
            0)
      << AsText(ReadFile(out));
  // The end address is inclusive: 5000 bytes are 0x1388, so the last one is at 0x100000 + 0x1387 =
  // 0x101387.
  ASSERT_EQ(std::system((program + "dump 100000 101387 '" + dir / "back.bin" + "'").c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "back.bin"), bytes);
  // A program from a pipe names it so.
  const std::string srec = "S1040200AB4E\nS9030000FC\n";
  WriteFile(dir / "p.srec", std::vector<uint8_t>(srec.begin(), srec.end()));
  ASSERT_EQ(
      std::system(
          ("cat '" + dir / "p.srec" + "' | " + program + "load - > '" + out + "' 2>&1").c_str()),
      0)
      << AsText(ReadFile(out));
  EXPECT_EQ(AsText(ReadFile(out)), "standard input: srec, 1 bytes in 1 block: 00000200-00000200\n");
}
#endif

#if defined(KORVANE_CLI_PROGRAM) && !defined(_WIN32)
// The program with its standard output on /dev/null and its standard error into err.
pid_t Start(std::vector<std::string> words, const std::string& err) {
  words.insert(words.begin(), KORVANE_CLI_PROGRAM);
  // The pointers refer to the strings inside words, so they are taken only after the insert, which
  // may move them. The list must end in a null pointer.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than setting errno; any failure becomes -1, which
  // Status passes on as -1.
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Waits for the child to end and reaps it. A death by signal gives 128 plus the signal's number,
// as in a shell, so it can't pass for exit status 0.
int Status(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether another process holds the lock on path (the probe takes it for an instant
// otherwise).
bool LockedByAnother(const std::string& path) {
  // A file that doesn't exist yet counts as not locked, so a caller can poll before the other run
  // has created it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // flock locks belong to the open file description, so this fresh open conflicts with another
  // process's lock. LOCK_NB makes it fail rather than wait; a lock it does get goes with the
  // close.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

TEST(SimImage, TwoRunsOnOneImageAtOnceTakeTurnsAndKeepBothWrites) {
  // The lock on m.bin.lock; on a name with no room for ".lock", on the image itself.
  for (const std::string& name : {std::string("m.bin"), std::string(251, 'n') + ".bin"}) {
    TempDir dir;
    const std::string image = dir / name;
    // 255 bytes is the usual limit for a file name. "m.bin" needs 10 with the suffix; the long
    // name is already 255 and would need 260.
    const bool beside = name.size() + 5 <= 255;
    // Leaves an image on disk, so both competing runs start from an existing file.
    ASSERT_EQ(Status(Start({"--sim-image", image, "peek", "0"}, dir / "first.txt")), 0);
    // The first run's answers are late: it takes about a second and a half, and holds the
    // image all that time.
    const pid_t first =
        Start({"--sim-image", image, "--sim-faults", "slow:20", "poke", "100000", "1111"},
              dir / "first.txt");
    ASSERT_GT(first, 0);
    // The second run must start only once the first holds the lock, or it might go first and print
    // no waiting message. The poll gives up after about half a second (50 times 10 ms).
    for (int i = 0; i < 50 && !LockedByAnother(beside ? image + ".lock" : image); ++i)
      ::usleep(10000);
    const pid_t second =
        Start({"--sim-image", image, "poke", "100010", "2222"}, dir / "second.txt");
    EXPECT_EQ(Status(first), 0) << AsText(ReadFile(dir / "first.txt"));
    EXPECT_EQ(Status(second), 0) << AsText(ReadFile(dir / "second.txt"));
    EXPECT_EQ(AsText(ReadFile(dir / "second.txt")),
              "korvane-cli: the memory image " + image +
                  " is in use by another run; waiting for it to end\n")
        << beside;
    std::vector<uint8_t> expected = InitialMemory();
    // Each run saves the whole memory. Had the second loaded the image before the first saved it,
    // its own save would put the old bytes back at 0x100000.
    expected[0x100000] = expected[0x100001] = 0x11;
    expected[0x100010] = expected[0x100011] = 0x22;
    EXPECT_TRUE(ReadFile(image) == expected) << "a write was lost, " << beside;
    // The lock's own file is gone with the last run.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"first.txt", name, "second.txt"}));
  }
}
#endif

}  // namespace
}  // namespace korvane::cli
