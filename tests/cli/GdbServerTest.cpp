// korvane-cli gdbserver with the real client, gdb-multiarch in batch mode, and a real m68k
// program built with debug information (tests/cli/gdb/game.c): in this process behind a
// port that counts the link's transactions, and as the built program with its memory image.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "cli/gdb/GdbPackets.h"
#include "sim/SimConsole.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTap.h"

#ifndef KORVANE_CLI
#error "KORVANE_CLI names the program under test"
#endif
#ifndef KORVANE_GDB
#error "KORVANE_GDB names gdb-multiarch"
#endif
#ifndef KORVANE_GAME_ELF
#error "KORVANE_GAME_ELF names the m68k program"
#endif

extern char** environ;

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Where the program's globals are (tests/cli/gdb/game.ld).
constexpr uint32_t kPlayer = 0x100000;  // score (4), lives (2), name (6)
constexpr uint32_t kBuf = 0x10000C;     // 16 bytes
constexpr uint32_t kFrames = 0x100024;  // .bss, 4 bytes
constexpr uint32_t kEntry = 0x46;

// A program started with its standard output and error on one pipe, killed if it outlives
// its test.
class Spawned {
 public:
  explicit Spawned(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_fd = fds[0];
  }
  ~Spawned() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) ::close(m_fd);
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  // Reads until text has appeared `times` times (true) or the deadline or the end of the
  // output.
  bool ReadUntil(const std::string& text, std::chrono::milliseconds deadline = 30s, int times = 1) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    auto seen = [&] {
      int n = 0;
      for (size_t at = m_output.find(text); at != std::string::npos;
           at = m_output.find(text, at + 1))
        ++n;
      return n;
    };
    while (seen() < times) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  // Its exit status once it has ended (its output read to the end), or -1 when it did not
  // end in time (it is then killed) or ended by a signal.
  int Finish(std::chrono::milliseconds deadline = 60s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) break;
    }
    if (m_pid <= 0) return -1;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= until) return -1;  // killed by the destructor
      ::usleep(2000);
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int signal) const { ::kill(m_pid, signal); }
  const std::string& Output() const { return m_output; }

 private:
  bool ReadSome(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    m_output.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_output;
};

// The port number in "listening on 127.0.0.1:PORT".
std::string ListeningPort(const std::string& text) {
  const std::string mark = "listening on 127.0.0.1:";
  const size_t at = text.find(mark);
  if (at == std::string::npos) return "";
  size_t end = at + mark.size();
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(at + mark.size(), end - at - mark.size());
}

// gdb-multiarch in batch mode on the program, connected to the stub, running commands.
std::string RunGdb(const std::string& port, const std::vector<std::string>& commands,
                   int expectedStatus = 0) {
  std::vector<std::string> argv{KORVANE_GDB,
                                "-nx",
                                "-batch",
                                "-ex",
                                "set architecture m68k",
                                "-ex",
                                "target remote 127.0.0.1:" + port};
  for (const std::string& c : commands) {
    argv.push_back("-ex");
    argv.push_back(c);
  }
  argv.push_back(KORVANE_GAME_ELF);
  Spawned gdb(argv);
  const int status = gdb.Finish();
  EXPECT_EQ(status, expectedStatus) << gdb.Output();
  return gdb.Output();
}

// Sits on the simulated console's port and notes each transaction of the link by what the
// PC sent first: the command code and, for a read or write, its range.
class CountingPort final : public PortIo {
 public:
  struct Transaction {
    uint8_t code;
    uint32_t start;  // or Execute's address
    uint32_t end;
    bool operator==(const Transaction&) const = default;
  };

  explicit CountingPort(PortIo& inner) : m_tap(inner) {
    m_tap.OnReset([this] { Ended(); });
  }
  uint16_t ReadPort(uint16_t port) override { return m_tap.ReadPort(port); }
  void WritePort(uint16_t port, uint16_t value) override { m_tap.WritePort(port, value); }

  std::vector<Transaction> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_seen, {});
  }

 private:
  void Ended() {
    const std::vector<uint8_t> sent = m_tap.SentBytes(9);
    m_tap.Clear();
    if (sent.empty()) return;
    auto word = [&](size_t at) {
      uint32_t v = 0;
      for (size_t i = at; i < at + 4 && i < sent.size(); ++i) v = v << 8 | sent[i];
      return v;
    };
    std::lock_guard lock(m_mutex);
    m_seen.push_back({sent[0], word(1), word(5)});
  }

  testing::WireTap m_tap;
  std::mutex m_mutex;
  std::vector<Transaction> m_seen;
};

void PrintTo(const CountingPort::Transaction& t, std::ostream* os) {
  *os << "{code " << int{t.code} << ", " << std::hex << t.start << ", " << t.end << "}";
}

// A stream the server thread writes while the test reads it.
class SharedText final : public std::stringbuf {
 public:
  std::string Text() {
    std::lock_guard lock(m_mutex);
    return str();
  }

 protected:
  int sync() override { return 0; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(m_mutex);
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    std::lock_guard lock(m_mutex);
    return std::stringbuf::overflow(c);
  }

 private:
  // xsputn may call overflow.
  std::recursive_mutex m_mutex;
};

// gdbserver --sim --persist in a thread of this process, behind a counting port; Ctrl-C (the
// interrupt flag) ends it when the test does.
class InProcessStub : public ::testing::Test {
 protected:
  // As on the simulated console unless a test says otherwise.
  virtual void Configure(cli::Args& args) { args.sim = true; }

  void SetUp() override {
    cli::Args args;
    args.command = cli::Command::GdbServer;
    args.persist = true;
    args.listenPort = 0;
    Configure(args);
    m_thread = std::thread([this, args] {
      const auto origin = std::chrono::steady_clock::now();
      cli::Environment env{
          m_out, m_errStream, false,
          [origin] {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - origin)
                                             .count());
          },
          [](uint32_t ms) { std::this_thread::sleep_for(1ms * ms); }};
      env.interrupted = [this] { return m_stop.load(); };
      m_status = cli::RunCommand(args, counter, env);
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while ((port = ListeningPort(m_err.Text())).empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(port.empty()) << m_err.Text();
  }
  void TearDown() override {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    EXPECT_EQ(m_status, cli::kExitOk) << m_err.Text();
    EXPECT_NE(m_err.Text().find("stopped by Ctrl-C"), std::string::npos) << m_err.Text();
  }

  SimConsole console;
  CountingPort counter{console.Port()};
  std::string port;

 private:
  SharedText m_err;
  std::ostream m_errStream{&m_err};
  std::ostringstream m_out;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  int m_status = -1;
};

using Transaction = CountingPort::Transaction;
constexpr uint8_t kRead = 8, kWrite = 9, kExecute = 10;

TEST_F(InProcessStub, APrintOfAFourByteGlobalIsOneReadOfFourBytes) {
  const uint8_t frames[] = {0x00, 0x01, 0x23, 0x45};
  console.Write(kFrames, frames);
  const std::string out = RunGdb(port, {"print frames"});
  EXPECT_NE(out.find("$1 = 74565"), std::string::npos) << out;
  EXPECT_EQ(counter.Take(), (std::vector<Transaction>{{kRead, kFrames, kFrames + 3}}));
}

TEST_F(InProcessStub, AnXOfSixteenBytesTakesAtMostTwoTransactions) {
  // The block serves only requests that come within 20 ms of the one before: on a loaded
  // machine gdb may be late once, and that x then takes a few more. Three tries; whatever a
  // try takes, it reads the sixteen bytes in order, each once, in small blocks.
  size_t fewest = SIZE_MAX;
  for (int attempt = 0; attempt < 3 && fewest > 2; ++attempt) {
    const std::string out = RunGdb(port, {"x/16xb &buf"});
    EXPECT_NE(out.find("<buf>:"), std::string::npos) << out;
    EXPECT_NE(out.find("<buf+8>:"), std::string::npos) << out;
    const std::vector<Transaction> seen = counter.Take();
    uint64_t covered = kBuf;
    for (const Transaction& t : seen) {
      EXPECT_EQ(t.code, kRead);
      EXPECT_EQ(t.start, covered);  // in order, nothing twice
      EXPECT_LT(t.end - t.start, 48u);
      covered = uint64_t{t.end} + 1;
    }
    EXPECT_GE(covered, kBuf + 16);
    fewest = std::min(fewest, seen.size());
    // The bytes shown are the console's.
    const std::vector<uint8_t> bytes = console.Read(kBuf, 16);
    char first[64];
    std::snprintf(first, sizeof first, "0x%02x\t0x%02x", bytes[0], bytes[1]);
    EXPECT_NE(out.find(first), std::string::npos) << out;
  }
  EXPECT_LE(fewest, 2u);
}

TEST_F(InProcessStub, LoadWritesEachPacketAsOneBlockAndContinueExecutesTheEntryPoint) {
  const std::string out = RunGdb(
      port, {"load", "continue", "continue", "jump *0x100", "monitor exec 200", "monitor lines"});
  EXPECT_NE(out.find("Start address 0x00000046"), std::string::npos) << out;
  EXPECT_NE(out.find("Program stopped."), std::string::npos) << out;
  EXPECT_NE(out.find("Execute Command Sent"), std::string::npos) << out;
  EXPECT_NE(out.find("data-in 0\nhandshake-in 0"), std::string::npos) << out;
  const std::vector<Transaction> seen = counter.Take();
  // .text at 0 (0x52 bytes) and .data at 0x100000 (0x24 bytes), then Execute at the entry
  // point; the second continue has no new PC and sends nothing; then the jump and the exec.
  EXPECT_EQ(seen, (std::vector<Transaction>{{kWrite, 0, 0x51},
                                            {kWrite, kPlayer, kPlayer + 0x23},
                                            {kExecute, kEntry, 0},
                                            {kExecute, 0x100, 0},
                                            {kExecute, 0x200, 0}}));
  EXPECT_EQ(console.ExecutedAddresses(), (std::vector<uint32_t>{kEntry, 0x100, 0x200}));
  EXPECT_EQ(console.Read(kBuf, 2), (std::vector<uint8_t>{0x10, 0x21}));
}

TEST_F(InProcessStub, ABreakpointIsRefusedWithNothingWritten) {
  // gdb ends with an error: its continue was aborted.
  const std::string out = RunGdb(port, {"break step", "continue"}, 1);
  EXPECT_NE(out.find("Cannot insert breakpoint 1"), std::string::npos) << out;
  for (const Transaction& t : counter.Take()) {
    EXPECT_NE(t.code, kWrite);
    EXPECT_NE(t.code, kExecute);
  }
  EXPECT_EQ(console.ExecuteCount(), 0u);
  // step's code (from 0) is still the console's own bytes: no TRAP written.
  for (uint32_t a = 0; a < 0x46; ++a)
    ASSERT_EQ(console.Read(a, 1).at(0), SimConsole::InitialByte(a)) << a;
}

// A raw TCP client on the stub.
int Connect(const std::string& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// What arrives until the peer closes (or nothing more comes for ten seconds), or until
// `until` has arrived.
std::string ReceiveFrom(int fd, const std::string& until = "") {
  std::string got;
  char buffer[512];
  while (until.empty() || got.find(until) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// The same console as if on the cable: the stub's map holds the named regions alone.
class OnTheCable : public InProcessStub {
 protected:
  void Configure(cli::Args& args) override { args.sim = false; }
};
class OnTheCableWithTheWholeMap : public InProcessStub {
 protected:
  void Configure(cli::Args& args) override { args.mapAll = true; }
};

// 0x300000 lies between prom2 and the palette, where the I/O registers are.
const std::vector<std::string> kOutsideTheRegions{"print *(unsigned char *)0x300000",
                                                  "print *(unsigned char *)0x10ffff"};

TEST_F(OnTheCable, GdbIsToldOnlyTheNamedRegionsAndTheStubRefusesTheRest) {
  const std::string out = RunGdb(port, kOutsideTheRegions);
  EXPECT_NE(out.find("Cannot access memory at address 0x300000"), std::string::npos) << out;
  EXPECT_NE(out.find("$1 = "), std::string::npos) << out;  // the last byte of wram
  EXPECT_EQ(counter.Take(), (std::vector<Transaction>{{kRead, 0x10FFFF, 0x10FFFF}}));
  // A client that ignores the map is refused by the stub itself, with nothing sent.
  const int client = Connect(port);
  ASSERT_GE(client, 0);
  const std::string request = gdb::Frame("m300000,1") + gdb::Frame("D");
  ASSERT_EQ(::send(client, request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  EXPECT_EQ(ReceiveFrom(client), "+" + gdb::Frame("E01") + "+" + gdb::Frame("OK"));
  ::close(client);
  EXPECT_TRUE(counter.Take().empty());
}

TEST_F(OnTheCableWithTheWholeMap, MapAllServesTheWholeSixteenMegabytes) {
  const std::string out = RunGdb(port, kOutsideTheRegions);
  EXPECT_NE(out.find("$1 = "), std::string::npos) << out;
  EXPECT_NE(out.find("$2 = "), std::string::npos) << out;
  EXPECT_EQ(counter.Take(),
            (std::vector<Transaction>{{kRead, 0x300000, 0x300000}, {kRead, 0x10FFFF, 0x10FFFF}}));
}

TEST_F(InProcessStub, ServesOneConnectionAtATimeAndTellsASecondOneSo) {
  const int first = Connect(port);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::send(first, "$?#3f", 5, 0), 5);
  EXPECT_EQ(ReceiveFrom(first, "#b3"), "+$S00#b3");
  // A second one gets the refusal as the reply to its first packet, as gdb shows it.
  const int second = Connect(port);
  ASSERT_GE(second, 0);
  ASSERT_EQ(::send(second, "+$qSupported#37", 15, 0), 15);
  const std::string refusal = ReceiveFrom(second);
  EXPECT_TRUE(refusal.starts_with("+$E.")) << refusal;
  EXPECT_NE(refusal.find("one gdb at a time"), std::string::npos) << refusal;
  ::close(second);
  const std::string refused = RunGdb(port, {}, 1);
  EXPECT_NE(refused.find("Remote failure reply: E.korvane-cli gdbserver serves one gdb at a time"),
            std::string::npos)
      << refused;
  // The first is served on, and after its detach (with --persist) the next one is.
  ASSERT_EQ(::send(first, "$D#44", 5, 0), 5);
  EXPECT_EQ(ReceiveFrom(first), "+$OK#9a");
  ::close(first);
  const int third = Connect(port);
  ASSERT_GE(third, 0);
  ASSERT_EQ(::send(third, "$qC#b4", 6, 0), 6);
  EXPECT_EQ(ReceiveFrom(third, "#c5"), "+$QC1#c5");
  // Whatever a client sends, garbage and a kill included, the stub answers and lives on.
  const std::string junk = std::string(70000, '$') + "\x03}}#zz$m0,1#00" + gdb::Frame("k");
  ASSERT_EQ(::send(third, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
  ReceiveFrom(third);
  ::close(third);
  EXPECT_TRUE(counter.Take().empty());
  EXPECT_NE(RunGdb(port, {"print sizeof(player)"}).find("$1 = 12"), std::string::npos);
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
  return text;
}

// The built program on its memory image, as a user runs it.
TEST(GdbServerProgram, AWholeSessionOnTheImageAndEverySetVarKeptInIt) {
  TempDir dir;
  const std::string image = dir / "console.bin";
  const std::string dump = dir / "buf.bin";
  {
    // frames, in .bss, has a value only the console can give.
    Spawned poke(
        {KORVANE_CLI, "--sim-image", image, "poke", Hex(kFrames), "CAFEBEEF", "--width", "32"});
    ASSERT_EQ(poke.Finish(), 0) << poke.Output();
  }
  Spawned stub({KORVANE_CLI, "gdbserver", "--sim-image", image, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(stub.ReadUntil("listening on")) << stub.Output();
  stub.ReadUntil("\n", 5s);
  const std::string port = ListeningPort(stub.Output());
  const std::string out =
      RunGdb(port, {"load", "print player", "print buf[3]", "print table", "print/x frames",
                    "set var player.lives = 9", "set var table[2] = 300", "print player.lives",
                    "x/4xb &buf", "dump binary memory " + dump + " &buf &buf[16]",
                    "print *(unsigned char *)0x1000000", "print *(unsigned int *)0xfffffe",
                    "print *(unsigned char *)0xff100000", "monitor regions", "detach"});
  EXPECT_NE(out.find("$1 = {score = 1234, lives = 3, name = \"KORV\\000\"}"), std::string::npos)
      << out;
  EXPECT_NE(out.find("$2 = 67 'C'"), std::string::npos) << out;
  EXPECT_NE(out.find("$3 = {-1, 2, -3, 4}"), std::string::npos) << out;
  EXPECT_NE(out.find("$4 = 0xcafebeef"), std::string::npos) << out;
  EXPECT_NE(out.find("$5 = 9"), std::string::npos) << out;
  EXPECT_NE(out.find("0x10000c <buf>:\t0x10\t0x21\t0x32\t0x43"), std::string::npos) << out;
  // The second one gdb takes up to the map's end, and fails there.
  const size_t past = out.find("Cannot access memory at address 0x1000000");
  ASSERT_NE(past, std::string::npos) << out;
  EXPECT_NE(out.find("Cannot access memory at address 0x1000000", past + 1), std::string::npos)
      << out;
  EXPECT_NE(out.find("Cannot access memory at address 0xff100000"), std::string::npos) << out;
  EXPECT_NE(out.find("wram     100000-10FFFF  work RAM"), std::string::npos) << out;
  EXPECT_EQ(testing::ReadFile(dump),
            (std::vector<uint8_t>{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA,
                                  0xCB, 0xDC, 0xED, 0xFE, 0x0F}));
  EXPECT_EQ(stub.Finish(), 0) << stub.Output();
  EXPECT_NE(stub.Output().find("gdb detached"), std::string::npos) << stub.Output();

  // What set var wrote is in the image the stub left: lives = 9, table[2] = 300 (0x012C).
  Spawned read({KORVANE_CLI, "--sim-image", image, "read", Hex(kPlayer), "24"});
  ASSERT_EQ(read.Finish(), 0) << read.Output();
  EXPECT_NE(read.Output().find("00100000  00 00 04 D2 00 09 4B 4F  52 56 00 00"), std::string::npos)
      << read.Output();
  EXPECT_NE(read.Output().find("DC ED FE 0F FF FF 00 02"), std::string::npos) << read.Output();
  EXPECT_NE(read.Output().find("00100020  01 2C 00 04"), std::string::npos) << read.Output();
}

TEST(GdbServerProgram, ALinkFaultIsCannotAccessMemoryNeverAValue) {
  for (const char* fault : {"stall:20", "parity:1", "crc"}) {
    SCOPED_TRACE(fault);
    Spawned stub(
        {KORVANE_CLI, "gdbserver", "--sim", "--sim-faults", fault, "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(stub.ReadUntil("listening on")) << stub.Output();
    stub.ReadUntil("\n", 5s);
    const std::string out =
        RunGdb(ListeningPort(stub.Output()), {"print player.score", "print player.score", "kill"});
    EXPECT_NE(out.find("Cannot access memory at address 0x100000"), std::string::npos) << out;
    // The fault was in the first transaction only: the second print reads the console.
    EXPECT_NE(out.find("$1 = "), std::string::npos) << out;
    EXPECT_EQ(out.find("$2 = "), std::string::npos) << out;
    EXPECT_EQ(stub.Finish(), 0) << stub.Output();
    EXPECT_NE(stub.Output().find("gdb killed the session"), std::string::npos) << stub.Output();
  }
}

TEST(GdbServerProgram, APortInUseIsStatus69WithTheReason) {
  Spawned first({KORVANE_CLI, "gdbserver", "--sim", "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(first.ReadUntil("listening on")) << first.Output();
  first.ReadUntil("\n", 5s);
  const std::string port = ListeningPort(first.Output());
  Spawned second({KORVANE_CLI, "gdbserver", "--sim", "--listen", "127.0.0.1:" + port});
  EXPECT_EQ(second.Finish(), 69);
  EXPECT_NE(second.Output().find("cannot listen on 127.0.0.1:" + port + ": "), std::string::npos)
      << second.Output();
}

TEST(GdbServerProgram, PersistServesOneGdbAfterAnotherAndCtrlCKeepsTheImage) {
  TempDir dir;
  const std::string image = dir / "console.bin";
  Spawned stub(
      {KORVANE_CLI, "gdbserver", "--persist", "--sim-image", image, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(stub.ReadUntil("(Ctrl-C ends it)")) << stub.Output();
  const std::string port = ListeningPort(stub.Output());
  RunGdb(port, {"set var frames = 77", "detach"});
  EXPECT_NE(RunGdb(port, {"print frames"}).find("$1 = 77"), std::string::npos);
  // gdb in batch mode detaches as it ends.
  ASSERT_TRUE(stub.ReadUntil("gdb detached", 30s, 2)) << stub.Output();
  stub.Signal(SIGINT);
  EXPECT_EQ(stub.Finish(), 0) << stub.Output();
  EXPECT_NE(stub.Output().find("stopped by Ctrl-C"), std::string::npos) << stub.Output();
  const std::vector<uint8_t> memory = testing::ReadFile(image);
  ASSERT_EQ(memory.size(), 16u << 20);
  EXPECT_EQ(std::vector<uint8_t>(memory.begin() + kFrames, memory.begin() + kFrames + 4),
            (std::vector<uint8_t>{0, 0, 0, 77}));
}

}  // namespace
}  // namespace korvane
