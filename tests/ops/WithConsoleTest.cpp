// The operations against the simulated console: contents, messages, resets and files.
#include <sys/stat.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ops/Operations.h"
#include "sim/SimConsole.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTap.h"

namespace korvane {
namespace {

using testing::CountingLink;
using testing::Events;
using testing::RandomBytes;
using testing::ReadFile;
using testing::RecordingUi;
using testing::Shown;
using testing::TempDir;
using testing::WireTap;
using testing::WriteFile;

// A console, the link to it and a recording front end; one per case, so that no case sees
// what an earlier one left on the line.
struct Rig {
  // Declaration order matters here. Members are built from top to bottom, and each later one holds
  // on to earlier ones: the tap wraps the console's port, the link runs over the tap, and the
  // operations use the link and the front end. Link and front end write to the same event list,
  // which is what lets a test check their order relative to each other.
  SimConsole console;
  WireTap tap{console.Port()};
  Events events;
  CountingLink link{tap, events};
  RecordingUi ui{link, events};
  Operations ops{link, ui};
};

const std::vector<uint8_t> kOld{'o', 'l', 'd'};

// The busy box depends on the byte count. 0x000001 to 0x000040 is 64 bytes and shows none, while
// 0x100000 to 0x100040 is 65 and does.
TEST(WithConsole, DownloadWritesTheConsolesBytesWithTheBusyBoxFromSixtyFiveBytes) {
  TempDir dir;
  struct Case {
    uint32_t start, end;
    bool busy;
  };
  const Case cases[] = {
      {0x100000, 0x100000, false}, {0x000001, 0x000040, false},     {0x100000, 0x100040, true},
      {0x000000, 0x0000FF, true},  {0xFFFFFFF0, 0xFFFFFFFF, false},
  };
  // Every case writes to the same name, so from the second one on the download also replaces a
  // file. The directory check after the loop shows that no helper file stays beside it.
  for (const Case& c : cases) {
    Rig r;
    const std::string path = dir / "DUMP.BIN";
    ASSERT_EQ(r.ops.Download(c.start, c.end, path), Outcome::Ok) << std::hex << c.start;
    // The end address is inclusive: 0xFFFFFFF0 to 0xFFFFFFFF gives 0xF + 1 = 16 bytes, without
    // overflowing 32 bits.
    const uint32_t count = c.end - c.start + 1;
    EXPECT_EQ(ReadFile(path), r.console.Read(c.start, count)) << std::hex << c.start;
    Events expected{"reset"};
    if (c.busy) expected = {"begin:" + std::to_string(count), "reset", "end"};
    EXPECT_EQ(r.events, expected) << std::hex << c.start;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DUMP.BIN"});
}

#ifdef _WIN32
// rename cannot replace a file on Windows: every download into an existing name failed.
TEST(WithConsole, DownloadReplacesAnExistingFile) {
  TempDir dir;
  Rig r;
  WriteFile(dir / "DUMP.BIN", std::vector<uint8_t>(1000, 0xAA));
  ASSERT_EQ(r.ops.Download(0x10, 0x1F, dir / "DUMP.BIN"), Outcome::Ok);
  EXPECT_EQ(ReadFile(dir / "DUMP.BIN"), r.console.Read(0x10, 16));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DUMP.BIN"});
}
#endif

TEST(WithConsole, DownloadReplacesAnExistingFileKeepingItsModeAndALinkItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX file modes and symbolic links; Windows: DownloadReplacesAnExistingFile";
#else
  TempDir dir;
  Rig r;
  WriteFile(dir / "target.bin", kOld);
  ASSERT_EQ(::chmod((dir / "target.bin").c_str(), 0640), 0);
  // The link's target is relative, so it resolves inside the temporary directory whatever the
  // working directory is.
  std::filesystem::create_symlink("target.bin", dir / "link.bin");
  ASSERT_EQ(r.ops.Download(0x10, 0x1F, dir / "link.bin"), Outcome::Ok);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
  EXPECT_EQ(ReadFile(dir / "target.bin"), r.console.Read(0x10, 16));
  struct stat st {};
  // stat describes the target, not the link, and the mask 07777 below drops the file type bits so
  // that only the permissions are compared.
  ASSERT_EQ(::stat((dir / "target.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.bin", "target.bin"}));
#endif
}

using Fault = std::function<void(SimConsole&)>;

// The faults built here last for one transaction, so a second operation on the same console runs
// without them.
Fault WrongCrc() {
  return [](SimConsole& c) { c.WrongCrc(FaultScope::NextTransaction()); };
}
// The count is captured by value because the returned function runs after this one has ended.
Fault StopAfter(uint32_t answers) {
  return [=](SimConsole& c) { c.StopAnsweringAfter(answers, FaultScope::NextTransaction()); };
}
// Reply bytes count from 0, data first and then the four CRC bytes. After 256 data bytes, 257 is
// therefore the second byte of the CRC.
Fault WrongParity(uint32_t replyByte) {
  return [=](SimConsole& c) { c.WrongParityOnReplyByte(replyByte, FaultScope::NextTransaction()); };
}

struct FaultCase {
  const char* what;
  Fault fault;
  Outcome outcome;
  Events report;  // after the link call, inside the busy box
};

// For time-outs and data errors the link notes the failure first, then the line is reset, and only
// then is the message shown. A CRC mismatch has no failure entry, since the transfer itself ran to
// its end.
const Events kTimeoutReport{"failure:timeout", "reset", Shown(kTimeoutError)};
const Events kDataReport{"failure:data", "reset", Shown(kDataError)};

// Wraps a report in the busy box entries: 256 bytes with {"reset", message} become "begin:256",
// "reset", message, "end". The closing entry is expected after failures too.
Events InBusyBox(uint64_t bytes, const Events& report) {
  Events events{"begin:" + std::to_string(bytes)};
  events.insert(events.end(), report.begin(), report.end());
  events.push_back("end");
  return events;
}

TEST(WithConsole, ADownloadThatFailsLeavesAnExistingFileAsItWas) {
  TempDir dir;
  // The request is 9 bytes of 9 line changes, 81 in all, and one more change turns the line
  // around. Stopping after 20 answers therefore hits the third request byte. Stopping after 200
  // hits reply byte 13, as 200 - 82 = 118 = 13 * 9 + 1.
  const FaultCase cases[] = {
      {"CRC", WrongCrc(), Outcome::CrcMismatch, {"reset", Shown(kDownloadCrcError)}},
      {"time-out in the reply", StopAfter(200), Outcome::Timeout, kTimeoutReport},
      {"time-out in the request", StopAfter(20), Outcome::Timeout, kTimeoutReport},
      {"parity", WrongParity(100), Outcome::DataError, kDataReport},
      {"parity of the CRC", WrongParity(257), Outcome::DataError, kDataReport},
  };
  for (const FaultCase& c : cases) {
    Rig r;
    // Written anew for each case, because the successful download at the end of the previous one
    // has replaced it.
    WriteFile(dir / "DUMP.BIN", kOld);
    c.fault(r.console);
    EXPECT_EQ(r.ops.Download(0, 0xFF, dir / "DUMP.BIN"), c.outcome) << c.what;
    EXPECT_EQ(r.events, InBusyBox(256, c.report)) << c.what;
    EXPECT_EQ(ReadFile(dir / "DUMP.BIN"), kOld) << c.what;
    // A failed transfer must not leave a partial or temporary file next to the old one either.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DUMP.BIN"}) << c.what;
    // Nothing is retried, and the next operation works once the console is back at its start.
    r.console.ReturnToStart();
    EXPECT_EQ(r.ops.Download(0, 0xFF, dir / "DUMP.BIN"), Outcome::Ok) << c.what;
    EXPECT_EQ(ReadFile(dir / "DUMP.BIN"), r.console.Read(0, 256)) << c.what;
  }
}

#ifndef _WIN32
// Makes writes past limit bytes fail with EFBIG, as a full disk would, for real.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered. By default SIGXFSZ ends the process, so the
  // write would never get to return its error.
  explicit FileSizeLimit(rlim_t limit) {
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    rlimit lowered = m_old;
    lowered.rlim_cur = limit;
    m_ok = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  // Undoes the constructor in reverse. The limit goes back first, so there is no moment when a low
  // limit meets the default, fatal signal action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
  }
  // A constructor cannot return a result, so callers ask here whether the limit took effect before
  // they rely on it.
  bool Ok() const { return m_ok; }

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int);
  bool m_ok = false;
};
#endif

TEST(WithConsole, ADownloadThatCannotBeWrittenWholeLeavesNothingBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "RLIMIT_FSIZE and /dev/full are POSIX; on Windows the full disk goes through "
                  "the file layer's seam (tests/win: FilesWin.*)";
#else
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "DUMP.BIN", kOld);
  struct Case {
    const char* what;
    std::string path;
    rlim_t sizeLimit;  // 0: none
    bool sent;         // false: refused before the transfer
  };
  // The range 0x2000 to 0x3FFF is 8192 bytes. A limit of 4096 lets half of them through and 8191
  // all but the last, so both a large and a minimal loss must be noticed.
  const Case cases[] = {
      {"no such directory", dir / "missing/DUMP.BIN", 0, false},
      {"a directory", dir / "sub", 0, false},
      {"a full device", "/dev/full", 0, true},
      {"a short write", dir / "DUMP.BIN", 4096, true},
      {"a write that fails at the last byte", dir / "DUMP.BIN", 8191, true},
  };
  for (const Case& c : cases) {
    Rig r;
    Outcome outcome;
    if (c.sizeLimit != 0) {
      // The limit applies to the whole process, so it is held for the download alone and lifted at
      // the end of this block, before the checks run.
      FileSizeLimit limit(c.sizeLimit);
      ASSERT_TRUE(limit.Ok());
      outcome = r.ops.Download(0x2000, 0x3FFF, c.path);
    } else {
      outcome = r.ops.Download(0x2000, 0x3FFF, c.path);
    }
    EXPECT_EQ(outcome, Outcome::FileError) << c.what;
    if (c.sent) {
      // Transferred and verified first, then the file.
      EXPECT_EQ(r.events, (Events{"begin:8192", "reset", Shown(kCannotWrite), "end"})) << c.what;
    } else {
      // A path that is refused at once gives just the message: no busy box, and no reset because
      // the link was not used.
      EXPECT_EQ(r.events, Events{Shown(kCannotWrite)}) << c.what;
      EXPECT_EQ(r.tap.SentBytes(1), std::vector<uint8_t>{}) << c.what;
    }
    // Checked for the other paths as well, which shows that they do not disturb an unrelated file
    // in the same directory.
    EXPECT_EQ(ReadFile(dir / "DUMP.BIN"), kOld) << c.what;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"DUMP.BIN", "sub"})) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub")) << c.what;
  }
  // The same limit with room to spare is no failure.
  Rig r;
  // Exactly the size of the download, one byte more than the last failing case, so the boundary is
  // tested from both sides. The limit restricts writing only, and reading the file back below is
  // unaffected.
  FileSizeLimit limit(8192);
  EXPECT_EQ(r.ops.Download(0x2000, 0x3FFF, dir / "DUMP.BIN"), Outcome::Ok);
  EXPECT_EQ(ReadFile(dir / "DUMP.BIN"), r.console.Read(0x2000, 0x2000));
#endif
}

TEST(WithConsole, UploadStoresTheFileAndSendsTheEndAddressModuloTwoToThe32) {
  TempDir dir;
  struct Case {
    uint32_t start;
    size_t size;
    bool busy;
    uint32_t end;
  };
  // The end address is start + size - 1 in 32 bits. 0x200000 with 1000 bytes ends at 0x2003E7, and
  // 0xFFFFFFF0 with 32 bytes gives 0x10000000F, of which 0x0000000F is sent.
  const Case cases[] = {
      {0x100000, 1, false, 0x100000},      {0x100000, 64, false, 0x10003F},
      {0x100001, 65, true, 0x100041},      {0x200000, 1000, true, 0x2003E7},
      {0xFFFFFFF0, 32, false, 0x0000000F},  // wraps
  };
  for (const Case& c : cases) {
    Rig r;
    const std::vector<uint8_t> data = RandomBytes(c.size, c.start);
    WriteFile(dir / "UPLOAD.BIN", data);
    ASSERT_EQ(r.ops.Upload(c.start, dir / "UPLOAD.BIN"), Outcome::Ok) << std::hex << c.start;
    // The expected request is built by hand rather than with the code under test: the byte 0x09,
    // then start and end, each most significant byte first, followed by the data.
    const uint8_t head[] = {0x09,
                            uint8_t(c.start >> 24),
                            uint8_t(c.start >> 16),
                            uint8_t(c.start >> 8),
                            uint8_t(c.start),
                            uint8_t(c.end >> 24),
                            uint8_t(c.end >> 16),
                            uint8_t(c.end >> 8),
                            uint8_t(c.end)};
    std::vector<uint8_t> frame(std::begin(head), std::end(head));
    frame.insert(frame.end(), data.begin(), data.end());
    EXPECT_EQ(r.tap.SentBytes(frame.size()), frame) << std::hex << c.start;
    // In the last case this read wraps as the write did: 16 bytes at the top of the console's
    // memory and 16 from address 0.
    EXPECT_EQ(r.console.Read(c.start, static_cast<uint32_t>(c.size)), data) << std::hex << c.start;
    Events expected{"reset"};
    if (c.busy) expected = {"begin:" + std::to_string(c.size), "reset", "end"};
    EXPECT_EQ(r.events, expected) << std::hex << c.start;
  }
}

// With no bytes, start + size - 1 is 0x100000 - 1 = 0x000FFFFF, one below the start. The busy box
// appears even though uploads of 1 to 64 bytes do without it.
TEST(WithConsole, AnEmptyUploadSendsEndBelowStartWithTheBusyBox) {
  TempDir dir;
  WriteFile(dir / "empty.bin", {});
  {
    Rig r;
    EXPECT_EQ(r.ops.Upload(0x100000, dir / "empty.bin"), Outcome::Ok);
    EXPECT_EQ(r.events, (Events{"begin:0", "reset", "end"}));
    EXPECT_EQ(r.tap.SentBytes(9),
              (std::vector<uint8_t>{0x09, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xFF}));
  }
  // A console that does not answer 0 for no bytes; verify has nothing to read back.
  Rig r;
  r.console.WrongCrc(FaultScope::NextTransaction());
  // Verification is requested, yet one reset is expected: the CRC mismatch ends the upload before
  // any read-back.
  EXPECT_EQ(r.ops.Upload(0x100000, dir / "empty.bin", true), Outcome::CrcMismatch);
  EXPECT_EQ(r.events, (Events{"begin:0", "reset", Shown(kUploadCrcError), "end"}));
}

TEST(WithConsole, UploadFailuresAreReportedAfterTheReset) {
  TempDir dir;
  WriteFile(dir / "UPLOAD.BIN", RandomBytes(300, 1));
  // The request is 9 + 300 bytes of 9 changes each. 1000 answers cover 111 whole bytes, so the
  // time-out falls in the data, well past the addresses. The reply is the CRC alone, which makes
  // reply byte 2 its third byte.
  const FaultCase cases[] = {
      {"CRC", WrongCrc(), Outcome::CrcMismatch, {"reset", Shown(kUploadCrcError)}},
      {"time-out", StopAfter(1000), Outcome::Timeout, kTimeoutReport},
      {"parity of the CRC", WrongParity(2), Outcome::DataError, kDataReport},
  };
  for (const FaultCase& c : cases) {
    Rig r;
    c.fault(r.console);
    // Verification is on in each case, and the single reset in the expected events shows that a
    // failed write is not followed by a read-back.
    EXPECT_EQ(r.ops.Upload(0x100000, dir / "UPLOAD.BIN", true), c.outcome) << c.what;
    EXPECT_EQ(r.events, InBusyBox(300, c.report)) << c.what;
  }
}

TEST(WithConsole, AFileThatCannotBeReadWholeIsNotSent) {
  // Kernel files that are not what their size says.
  const char* const paths[] = {
      "/proc/self/status",               // cannot seek to its end
      "/proc/self/cmdline",              // measures 0 bytes and holds more: it "grew"
      "/sys/devices/system/cpu/online",  // measures 4096 bytes and holds fewer: a short read
  };
  for (const char* path : paths) {
    Rig r;
    EXPECT_EQ(r.ops.Upload(0x100000, path), Outcome::FileError) << path;
    // The message stands alone, without reset or busy box: the file has to be read completely
    // before the link is touched.
    EXPECT_EQ(r.events, Events{Shown(kCannotRead)}) << path;
    EXPECT_EQ(r.tap.SentBytes(1), std::vector<uint8_t>{}) << path;
    EXPECT_EQ(r.console.CompletedTransactions(), 0u) << path;
  }
}

TEST(WithConsole, VerifyReadsBackAcrossTheWrapOfTheConsolesAddressSpace) {
  TempDir dir;
  // An even and an odd size: the read-back follows a write of either parity of changes.
  for (size_t size : {size_t{4096}, size_t{4095}}) {
    Rig r;
    const std::vector<uint8_t> data = RandomBytes(size, 7);
    WriteFile(dir / "UPLOAD.BIN", data);
    // A marker value. A successful verification must leave the caller's variable as it was, which
    // is checked below.
    uint32_t difference = 0xDEADBEEF;
    EXPECT_EQ(r.ops.Upload(0xFFF800, dir / "UPLOAD.BIN", true, &difference), Outcome::Ok) << size;
    EXPECT_EQ(r.events, (Events{"begin:" + std::to_string(size), "reset", "reset", "end"})) << size;
    EXPECT_EQ(difference, 0xDEADBEEFu);
    // The console's memory ends at 0xFFFFFF, so 0x800 bytes lie below the wrap and the rest starts
    // at address 0. The two parts are read separately so that this check does not itself depend on
    // wrapping.
    std::vector<uint8_t> stored = r.console.Read(0xFFF800, 0x800);
    const std::vector<uint8_t> low = r.console.Read(0, static_cast<uint32_t>(size - 0x800));
    stored.insert(stored.end(), low.begin(), low.end());
    EXPECT_EQ(stored, data) << size;
  }
}

TEST(WithConsole, VerifyNamesTheFirstAddressThatDoesNotHoldTheFile) {
  TempDir dir;
  Rig r;
  const std::vector<uint8_t> data = RandomBytes(256, 9);
  WriteFile(dir / "UPLOAD.BIN", data);
  // Memory that does not keep what was written, changed between the write and the read-back.
  int resets = 0;
  // The first reset ends the write and the second ends the read-back, so only the first may change
  // memory. The write's own CRC is correct by then, and only the comparison can find the
  // difference.
  r.tap.OnReset([&] {
    if (++resets != 1) return;
    // The console works on a thread of its own, so it must have finished the write before its
    // memory is altered.
    r.console.AwaitIdle();
    // Inverting a byte guarantees that it differs, whatever the random data holds. Two are changed
    // so that the test can tell the lowest address, 0xFFFF00 + 0x11, from a later one.
    const uint8_t changed[] = {static_cast<uint8_t>(~data[0x11]),
                               static_cast<uint8_t>(~data[0x80])};
    r.console.Write(0xFFFF11, std::span(changed, 1));
    r.console.Write(0xFFFF80, std::span(changed + 1, 1));
  });
  uint32_t difference = 0;
  EXPECT_EQ(r.ops.Upload(0xFFFF00, dir / "UPLOAD.BIN", true, &difference), Outcome::CrcMismatch);
  EXPECT_EQ(difference, 0xFFFF11u);
  EXPECT_EQ(r.events, (Events{"begin:256", "reset", "reset", "difference:00FFFF11", "end"}));
}

TEST(WithConsole, ExecuteSendsTheAddressResetsThenTells) {
  Rig r;
  EXPECT_EQ(r.ops.Execute(0x100000), Outcome::Ok);
  // The line is reset before the message appears, so it is already released while the user reads.
  EXPECT_EQ(r.events, (Events{"reset", Shown(kExecuteSent)}));
  EXPECT_EQ(r.console.ExecutedAddresses(), std::vector<uint32_t>{0x100000});
}

TEST(WithConsole, PokeStoresTheSelectedWidthMostSignificantFirst) {
  struct Case {
    uint32_t address;
    int width;
    std::vector<uint8_t> stored;
  };
  // Width w stores 1 << w bytes, taken from the low end of the value: width 1 stores 0x56 0x78 out
  // of 0x12345678.
  const Case cases[] = {
      {0x100001, 0, {0x78}},  // 8 bits may use an odd address
      {0x100010, 1, {0x56, 0x78}},
      {0x100020, 2, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    Rig r;
    const auto count = static_cast<uint32_t>(c.stored.size());
    // The neighbours on both sides are noted before the poke, so that a write that is too wide or
    // misplaced shows up.
    const std::vector<uint8_t> around = {r.console.Read(c.address - 1, 1)[0],
                                         r.console.Read(c.address + count, 1)[0]};
    EXPECT_EQ(r.ops.Poke(c.address, 0x12345678, c.width), Outcome::Ok);
    EXPECT_EQ(r.events, Events{"reset"});
    EXPECT_EQ(r.console.Read(c.address, count), c.stored);
    EXPECT_EQ((std::vector<uint8_t>{r.console.Read(c.address - 1, 1)[0],
                                    r.console.Read(c.address + count, 1)[0]}),
              around);
  }
}

TEST(WithConsole, PeekAssemblesTheBytesMostSignificantFirst) {
  struct Case {
    uint32_t address;
    std::vector<uint8_t> memory;
    int width;
    uint32_t result;
    const char* text;
  };
  // The result is left-aligned, unlike the value given to a poke: 0xAB 0xCD at width 1 becomes
  // 0xABCD0000, and the text is taken from the top digits. The 0xEE bytes lie beyond the width and
  // must not appear.
  const Case cases[] = {
      {0x200000, {0xAB, 0xCD, 0xEE, 0xEE}, 1, 0xABCD0000, "ABCD"},
      {0x200000, {0x0F, 0xEE, 0xEE, 0xEE}, 0, 0x0F000000, "0F"},
      {0x200001, {0x0F, 0xEE, 0xEE, 0xEE}, 0, 0x0F000000, "0F"},
      {0x200000, {0x00, 0x00, 0x12, 0x34}, 2, 0x00001234, "00001234"},
  };
  for (const Case& c : cases) {
    Rig r;
    r.console.Write(c.address, c.memory);
    // Starts with all bits set, so the zeros below the bytes read must come from the peek.
    uint32_t result = 0xFFFFFFFF;
    EXPECT_EQ(r.ops.Peek(c.address, c.width, &result), Outcome::Ok);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(FormatPeek(result, c.width), c.text);
    EXPECT_EQ(r.events, Events{"reset"});
  }
}

// The window's normal use: one click after another on the same console.
TEST(WithConsole, OperationsFollowOneAnotherOnTheSameConsole) {
  TempDir dir;
  Rig r;
  uint32_t result = 0;
  EXPECT_EQ(r.ops.Execute(0x100000), Outcome::Ok);
  EXPECT_EQ(r.ops.Peek(0x100000, 2, &result), Outcome::Ok);
  // These are the console's initial bytes 0x10 to 0x13, so the execute before has not altered
  // memory.
  EXPECT_EQ(result, 0x10111213u);
  EXPECT_EQ(r.ops.Download(0x100000, 0x100000, dir / "one.bin"), Outcome::Ok);
  EXPECT_EQ(r.ops.Poke(0x100000, 0xBEEF, 1), Outcome::Ok);
  EXPECT_EQ(r.ops.Peek(0x100000, 1, &result), Outcome::Ok);
  EXPECT_EQ(result, 0xBEEF0000u);
  // Only the execute adds a message. The two peeks, the one-byte download and the poke leave one
  // reset each.
  EXPECT_EQ(r.events, (Events{"reset", Shown(kExecuteSent), "reset", "reset", "reset", "reset"}));
}

TEST(MemoryBlock, ReadGivesTheConsolesBytesAndLeavesTheBufferAloneOnAFailure) {
  {
    Rig r;
    std::vector<uint8_t> out;
    ASSERT_EQ(r.ops.Read(0x100000, 0x10003F, out), Outcome::Ok);
    EXPECT_EQ(out, r.console.Read(0x100000, 0x40));
    EXPECT_EQ(r.events, Events{"reset"});
  }
  struct Case {
    const char* what;
    std::function<void(SimConsole&)> fault;
    Outcome outcome;
    Events events;
  };
  const Case cases[] = {
      {"CRC", [](SimConsole& c) { c.WrongCrc(FaultScope::NextTransaction()); },
       Outcome::CrcMismatch, Events{"begin:256", "reset", Shown(kDownloadCrcError), "end"}},
      {"time-out", [](SimConsole& c) { c.StopAnsweringAfter(200, FaultScope::NextTransaction()); },
       Outcome::Timeout,
       Events{"begin:256", "failure:timeout", "reset", Shown(kTimeoutError), "end"}},
  };
  for (const Case& c : cases) {
    Rig r;
    c.fault(r.console);
    // The buffer starts with contents of its own, so clearing or resizing it before the transfer
    // has succeeded would be noticed.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(r.ops.Read(0, 0xFF, out), c.outcome) << c.what;
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << c.what;
    EXPECT_EQ(r.events, c.events) << c.what;
  }
  Rig r;
  std::vector<uint8_t> out;
  // An end one below the start would make the count 0. A read refuses this before using the line,
  // whereas an empty upload sends such a pair.
  EXPECT_EQ(r.ops.Read(0x10, 0xF, out), Outcome::Refused);
  EXPECT_EQ(r.events, Events{Shown(kEndBelowStart)});
  EXPECT_TRUE(r.tap.SentBytes(1).empty());
}

TEST(MemoryBlock, WriteStoresTheBytesChecksTheCrcAndVerifies) {
  const std::vector<uint8_t> data = RandomBytes(300, 7);
  {
    Rig r;
    ASSERT_EQ(r.ops.Write(0x200000, data, true), Outcome::Ok);
    EXPECT_EQ(r.console.Read(0x200000, 300), data);
    // The write and the read-back, each reset once, inside one busy box.
    EXPECT_EQ(r.events, (Events{"begin:300", "reset", "reset", "end"}));
  }
  {
    // Blocks shorter than the four bytes the CRC reply needs.
    Rig r;
    // One byte is written in the middle of three. Its neighbours must survive, although the CRC
    // reply is longer than the block.
    std::vector<uint8_t> expected = r.console.Read(0x200000, 3);
    expected[1] = 0xAB;
    ASSERT_EQ(r.ops.Write(0x200001, std::vector<uint8_t>{0xAB}, true), Outcome::Ok);
    EXPECT_EQ(r.console.Read(0x200000, 3), expected);
  }
  {
    Rig r;
    r.console.WrongCrc(FaultScope::NextTransaction());
    EXPECT_EQ(r.ops.Write(0x200000, data), Outcome::CrcMismatch);
    EXPECT_EQ(r.events, (Events{"begin:300", "reset", Shown(kUploadCrcError), "end"}));
  }
  {
    Rig r;
    // 300 bytes against a limit of 100: the block is turned down before the first byte is sent,
    // with neither busy box nor reset.
    r.ops.SetBlockLimit(100);
    EXPECT_EQ(r.ops.Write(0x200000, data), Outcome::TooLarge);
    EXPECT_EQ(r.events, Events{Shown(kBlockTooLarge)});
    EXPECT_TRUE(r.tap.SentBytes(1).empty());
  }
}

}  // namespace
}  // namespace korvane
