// No allocation failure ends the program: an operation that runs out of memory anywhere
// says "Block too large for memory  ", with the link reset, and returns.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "ops/Operations.h"
#include "sim/SimConsole.h"
#include "tests/support/Child.h"
#include "tests/support/MemoryPortIo.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace korvane {
namespace {

using testing::CountingLink;
using testing::Events;
using testing::RecordingUi;
using testing::Shown;
using testing::TempDir;

// Runs out of memory in the middle of the link's first transaction, as a link that
// allocates its frame would.
TEST(Allocation, AFailureInsideTheLinkCallResetsTheLinkThenTells) {
  TempDir dir;
  testing::WriteFile(dir / "up.bin", std::vector<uint8_t>(300, 0x5A));
  uint32_t peeked = 0xDEADBEEF;
  struct Case {
    const char* what;
    std::function<Outcome(Operations&)> run;
    Events events;
  };
  const Events report{"reset", Shown(kBlockTooLarge)};
  const Case cases[] = {
      {"download",
       [&](Operations& ops) { return ops.Download(0, 0xFF, dir / "d.bin"); },
       {"begin:256", "reset", Shown(kBlockTooLarge), "end"}},
      {"upload",
       [&](Operations& ops) { return ops.Upload(0, dir / "up.bin"); },
       {"begin:300", "reset", Shown(kBlockTooLarge), "end"}},
      {"execute", [](Operations& ops) { return ops.Execute(0x100000); }, report},
      {"poke", [](Operations& ops) { return ops.Poke(0x100000, 1, 1); }, report},
      {"peek", [&](Operations& ops) { return ops.Peek(0x100000, 1, &peeked); }, report},
  };
  for (const Case& c : cases) {
    MemoryPortIo port;
    Events events;
    CountingLink link(port, events);
    RecordingUi ui(link, events);
    Operations ops(link, ui);
    // The first change of the transaction; the reset after it goes through.
    int writes = 0;
    port.OnWrite([&](uint16_t, uint8_t) {
      if (++writes == 1) throw std::bad_alloc();
    });
    Outcome outcome = Outcome::Ok;
    EXPECT_NO_THROW(outcome = c.run(ops)) << c.what;
    EXPECT_EQ(outcome, Outcome::TooLarge) << c.what;
    EXPECT_EQ(events, c.events) << c.what;
    // The change that failed, then the reset's 0xFF and idle byte.
    EXPECT_EQ(writes, 3) << c.what;
    ASSERT_GE(port.Writes().size(), 2u) << c.what;
    EXPECT_EQ(port.Writes()[port.Writes().size() - 2].value, 0xFF) << c.what;
  }
  EXPECT_EQ(peeked, 0xDEADBEEFu);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"up.bin"});
}

// A front end that cannot allocate its message (a line on standard error, a dialog).
class FailingUi final : public OperatorUi {
 public:
  explicit FailingUi(int failures) : m_failures(failures) {}
  void Show(const Message& message) override {
    if (m_failures-- > 0) throw std::bad_alloc();
    shown.push_back(message.text);
  }
  void ReportLinkFailure(CLink::LinkException e) override { Show(MessageOf(e)); }
  std::vector<std::string> shown;

 private:
  int m_failures;
};

TEST(Allocation, AFrontEndThatCannotShowItsMessageEndsTheOperationNotTheProgram) {
  TempDir dir;
  struct Case {
    int failures;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {1, {kBlockTooLarge.text}},
      {2, {}},  // not even the memory message: the outcome still says it
  };
  for (const Case& c : cases) {
    MemoryPortIo port;
    CLptLink link(port);
    FailingUi ui(c.failures);
    Operations ops(link, ui);
    Outcome outcome = Outcome::Ok;
    EXPECT_NO_THROW(outcome = ops.Upload(0, dir / "missing.bin")) << c.failures;
    EXPECT_EQ(outcome, Outcome::TooLarge) << c.failures;
    EXPECT_EQ(ui.shown, c.shown) << c.failures;
  }
}

#ifndef KORVANE_ADDRESS_SANITIZER
uint64_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    uint64_t kib = 0;
    if (key == "VmSize:" && status >> kib) return kib * 1024;
  }
  return 0;
}
#endif

// With address space for the file's block and half as much again, an upload goes out: the
// link sends the file from the operation's buffer, without a copy of its own.
TEST(Allocation, AnUploadWithRoomForOneBlockDoesNotEndTheProgram) {
#ifdef KORVANE_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space "
                  "limit can be set under it";
#else
  TempDir dir;
  constexpr uint64_t kSize = 64 << 20;
  testing::MakeSparseFile(dir / "big.bin", kSize);
  const testing::ChildEnd child = testing::RunInChild([&](int report) {
    SimConsole console;
    // The console stops answering at once, so a block that does go out ends in a
    // time-out instead of minutes on the cable.
    console.StopAnsweringAfter(0, FaultScope::NextTransaction());
    Events events;
    CountingLink link(console.Port(), events);
    RecordingUi ui(link, events);
    Operations ops(link, ui);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = AddressSpaceInUse() + kSize + kSize / 2;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 98;
    const Outcome outcome = ops.Upload(0, dir / "big.bin");
    std::string text = std::to_string(static_cast<int>(outcome));
    for (const std::string& e : events) text += "\n" + e;
    testing::WriteReport(report, text);
    return 0;
  });
  ASSERT_FALSE(child.hung);
  ASSERT_TRUE(child.exited) << "signal " << child.signal;
  ASSERT_EQ(child.status, 0);
  const std::string sent = std::to_string(static_cast<int>(Outcome::Timeout)) +
                           "\nbegin:67108864\nfailure:timeout\nreset\n" + Shown(kTimeoutError) +
                           "\nend";
  EXPECT_EQ(child.report, sent);
#endif
}

}  // namespace
}  // namespace korvane
