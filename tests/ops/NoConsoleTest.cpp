// What the operations do before, or without, an answer from the console.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ops/Operations.h"
#include "tests/support/MemoryPortIo.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace korvane {
namespace {

using testing::CountingLink;
using testing::Events;
using testing::MakeSparseFile;
using testing::RecordingUi;
using testing::Shown;
using testing::TempDir;

// A cable with nobody at the other end: handshake-in never changes.
class NoConsole : public ::testing::Test {
 protected:
  // The members are built before this body runs, so any port writes made while building link are
  // dropped here and Writes() counts only what a test causes.
  NoConsole() { port.ClearWrites(); }
  MemoryPortIo port;
  Events events;
  CountingLink link{port, events};
  RecordingUi ui{link, events};
  Operations ops{link, ui};
  TempDir dir;
};

// Each call must stop before the link is used: the outcome, the exact event list and an empty port
// log are checked together. Download ends are inclusive, so 0 to 0x1FFFFF is 2097152 bytes, twice
// the 1 MiB limit set below. A download refused for its size still has its message between
// "begin:<bytes>" and "end", while the other refusals log the message alone.
TEST_F(NoConsole, RefusalsShowOneMessageAndSendNothing) {
  // The three sizes straddle the frame limit. With eight address bytes added, 4 GiB - 8 comes to
  // exactly 2^32 and no longer fits 32 bits, while 4 GiB - 9 comes to 0xFFFFFFFF and fits, so only
  // the block limit can stop it.
  MakeSparseFile(dir / "4GiB.bin", uint64_t{1} << 32);
  MakeSparseFile(dir / "4GiB-8.bin", (uint64_t{1} << 32) - 8);
  MakeSparseFile(dir / "4GiB-9.bin", (uint64_t{1} << 32) - 9);
  ops.SetBlockLimit(uint64_t{1} << 20);
  uint32_t peeked = 0xDEADBEEF;
  struct Case {
    const char* what;
    std::function<Outcome()> run;
    Outcome outcome;
    Events events;
  };
  // The lambdas capture by reference and run in the loop below, not while this table is built.
  const Case cases[] = {
      {"end below start",
       [&] { return ops.Download(10, 9, dir / "d.bin"); },
       Outcome::Refused,
       {Shown(kEndBelowStart)}},
      {"end far below start",
       [&] { return ops.Download(0xFFFFFFFF, 0, dir / "d.bin"); },
       Outcome::Refused,
       {Shown(kEndBelowStart)}},
      {"whole address space",
       [&] { return ops.Download(0, 0xFFFFFFFF, dir / "d.bin"); },
       Outcome::TooLarge,
       {"begin:4294967296", Shown(kRangeTooLarge), "end"}},
      // n + 5 would wrap to 0 in 32 bits here.
      {"n + 5 wraps",
       [&] { return ops.Download(0, 0xFFFFFFFB, dir / "d.bin"); },
       Outcome::TooLarge,
       {"begin:4294967292", Shown(kRangeTooLarge), "end"}},
      {"download over the memory limit",
       [&] { return ops.Download(0, 0x1FFFFF, dir / "d.bin"); },
       Outcome::TooLarge,
       {"begin:2097152", Shown(kBlockTooLarge), "end"}},
      // An empty download field: no file to write, so nothing to send.
      {"no file name",
       [&] { return ops.Download(0, 0xFF, ""); },
       Outcome::FileError,
       {Shown(kCannotWrite)}},
      {"missing upload",
       [&] { return ops.Upload(0, dir / "missing.bin"); },
       Outcome::FileError,
       {Shown(kFileNotFound)}},
      {"directory upload",
       [&] { return ops.Upload(0, dir.Path().string()); },
       Outcome::FileError,
       {Shown(kCannotRead)}},
      {"4 GiB upload",
       [&] { return ops.Upload(0x100000, dir / "4GiB.bin"); },
       Outcome::TooLarge,
       {Shown(kFileTooLarge)}},
      // Its write frame, data plus eight address bytes, would not fit a 32-bit length.
      {"4 GiB - 8 upload",
       [&] { return ops.Upload(0x100000, dir / "4GiB-8.bin"); },
       Outcome::TooLarge,
       {Shown(kFileTooLarge)}},
      {"4 GiB - 9 upload over the memory limit",
       [&] { return ops.Upload(0x100000, dir / "4GiB-9.bin"); },
       Outcome::TooLarge,
       {Shown(kBlockTooLarge)}},
      {"odd execute",
       [&] { return ops.Execute(0x100001); },
       Outcome::Refused,
       {Shown(kOddAddress)}},
      {"odd 16-bit poke",
       [&] { return ops.Poke(0x100001, 0x1234, 1); },
       Outcome::Refused,
       {Shown(kOddAddress)}},
      {"odd 32-bit poke",
       [&] { return ops.Poke(0x100001, 0x1234, 2); },
       Outcome::Refused,
       {Shown(kOddAddress)}},
      {"odd 16-bit peek",
       [&] { return ops.Peek(0x100001, 1, &peeked); },
       Outcome::Refused,
       {Shown(kOddAddress)}},
      {"odd 32-bit peek",
       [&] { return ops.Peek(0xFFFFFFFF, 2, &peeked); },
       Outcome::Refused,
       {Shown(kOddAddress)}},
  };
  // Only the event log is cleared between cases. A stray port write stays recorded and fails the
  // later cases too, so the first label reported is the one to look at.
  for (const Case& c : cases) {
    events.clear();
    EXPECT_EQ(c.run(), c.outcome) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
    EXPECT_TRUE(port.Writes().empty()) << c.what;
  }
  // Both odd peeks were handed &peeked, so the untouched marker shows that a refused peek leaves
  // the caller's result as it was.
  EXPECT_EQ(peeked, 0xDEADBEEFu);
  // No d.bin may appear: a refused download must not leave a file behind, not even an empty one.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"4GiB-8.bin", "4GiB-9.bin", "4GiB.bin"}));
}

// Without a memory limit the PC could well hold such a block; the link still cannot frame it.
TEST_F(NoConsole, BlocksTheFrameCannotCarryAreRefusedWhateverTheMemory) {
  // The largest limit takes memory out of the decision, so TooLarge can come only from the frame
  // size.
  ops.SetBlockLimit(UINT64_MAX);
  EXPECT_EQ(ops.Download(0, 0xFFFFFFFB, dir / "d.bin"), Outcome::TooLarge);
  // The sum wraps in 32-bit unsigned arithmetic to 0x0E, which lies below the start 0x10.
  EXPECT_EQ(ops.Download(0x10, 0x0F + 0xFFFFFFFF, dir / "d.bin"), Outcome::Refused);
  EXPECT_EQ(events,
            (Events{"begin:4294967292", Shown(kRangeTooLarge), "end", Shown(kEndBelowStart)}));
  EXPECT_TRUE(port.Writes().empty());
}

TEST_F(NoConsole, ATimeOutResetsOnceThenTellsAndLeavesResultsAlone) {
  uint32_t peeked = 0xDEADBEEF;
  // The file has to exist and be readable, or Upload would end in FileError before reaching the
  // link.
  testing::WriteFile(dir / "up.bin", std::vector<uint8_t>(10, 0x55));
  const std::string timeout[] = {"failure:timeout", "reset", Shown(kTimeoutError)};
  struct Case {
    const char* what;
    std::function<Outcome()> run;
    // True where the operation is expected to log "begin" and "end": the 256-byte download does,
    // the one-byte download does not.
    bool busy;
  };
  // The poke has width 0, a single byte, so its odd address is accepted and the call gets as far
  // as the link, unlike the wider pokes refused above.
  const Case cases[] = {
      {"download", [&] { return ops.Download(0, 0xFF, dir / "d.bin"); }, true},
      {"short download", [&] { return ops.Download(0, 0, dir / "d.bin"); }, false},
      {"upload", [&] { return ops.Upload(0, dir / "up.bin"); }, false},
      {"execute", [&] { return ops.Execute(0x100000); }, false},
      {"8-bit poke at an odd address", [&] { return ops.Poke(0x100001, 1, 0); }, false},
      {"peek", [&] { return ops.Peek(0x100000, 2, &peeked); }, false},
  };
  for (const Case& c : cases) {
    events.clear();
    EXPECT_EQ(c.run(), Outcome::Timeout) << c.what;
    // For a busy case the list becomes begin:256, failure:timeout, reset, message, end, so the
    // message must be shown before the busy state ends.
    Events expected(std::begin(timeout), std::end(timeout));
    if (c.busy) {
      expected.insert(expected.begin(), "begin:256");
      expected.push_back("end");
    }
    EXPECT_EQ(events, expected) << c.what;
  }
  EXPECT_EQ(peeked, 0xDEADBEEFu);
  // The timed-out downloads must leave no d.bin, whole or partial.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"up.bin"});
}

}  // namespace
}  // namespace korvane
