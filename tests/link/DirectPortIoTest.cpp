#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/DirectPortIo.h"
#include "platform/LptPorts.h"
#include "platform/PortBackend.h"
#include "tests/support/ConsoleFixture.h"

namespace korvane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The processor's port instructions played by the test: what was asked for is recorded,
// and the ports themselves are the scripted console's data and status registers moved to
// the base under test.
struct Machine {
  int permError = 0;  // errno for ioperm and iopl, 0 to grant
  uint16_t base = 0;
  std::vector<std::string> calls;
  std::set<uint16_t> touched;
  ScriptedConsole* console = nullptr;
};
Machine* machine = nullptr;

int FakeIoperm(unsigned long from, unsigned long count, int on) {
  machine->calls.push_back("ioperm " + std::to_string(from) + " " + std::to_string(count) + " " +
                           std::to_string(on));
  errno = machine->permError;
  return machine->permError ? -1 : 0;
}
int FakeIopl(int level) {
  machine->calls.push_back("iopl " + std::to_string(level));
  errno = machine->permError;
  return machine->permError ? -1 : 0;
}
uint8_t FakeInb(uint16_t port) {
  machine->touched.insert(port);
  if (machine->console && port == machine->base + 1) return machine->console->StatusPort();
  return 0xFF;
}
void FakeOutb(uint8_t value, uint16_t port) {
  machine->touched.insert(port);
  if (machine->console && port == machine->base) machine->console->OnDataPort(value);
}
constexpr PortInstructions kFake{FakeIoperm, FakeIopl, FakeInb, FakeOutb};

class DirectPort : public ::testing::Test {
 protected:
  DirectPort() { machine = &m; }
  ~DirectPort() override { machine = nullptr; }
  Machine m;
};

// Ports below 0x400 are asked for one by one (data and status only); above, only the whole
// I/O privilege level reaches them.
TEST_F(DirectPort, AsksForTheLeastAccessThatReachesTheBase) {
  struct Case {
    uint16_t base;
    const char* call;
  };
  for (const Case c : {Case{0x378, "ioperm 888 2 1"}, Case{0x278, "ioperm 632 2 1"},
                       Case{0x3BC, "ioperm 956 2 1"}, Case{0xD010, "iopl 3"}}) {
    SCOPED_TRACE(c.base);
    m.calls.clear();
    DirectPortIo io(c.base, kFake);
    EXPECT_TRUE(io.Open());
    EXPECT_TRUE(io.Open());  // asked once
    EXPECT_THAT(m.calls, ElementsAre(c.call));
    EXPECT_EQ(io.Error(), "");
  }
}

TEST_F(DirectPort, RefusedAccessIsReportedAndTouchesNoPort) {
  for (const int error : {EPERM, EINVAL}) {
    SCOPED_TRACE(error);
    m.permError = error;
    m.touched.clear();
    DirectPortIo io(0x278, kFake);
    EXPECT_FALSE(io.Open());
    EXPECT_EQ(io.ReadPort(kStatusPort), 0xFF);
    io.WritePort(kDataPort, 0xF7);
    EXPECT_TRUE(m.touched.empty());
    EXPECT_THAT(io.Error(), HasSubstr("io:0x278: ioperm: "));
    EXPECT_THAT(io.Error(), HasSubstr(std::strerror(error)));
    if (error == EPERM) {
      EXPECT_THAT(io.Error(), HasSubstr("CAP_SYS_RAWIO"));
    }
  }
  DirectPortIo none(0x378, PortInstructions{nullptr, nullptr, nullptr, nullptr});
  EXPECT_FALSE(none.Open());
  EXPECT_THAT(none.Error(), HasSubstr("not available"));
}

// Whole commands through the backend at another base: the console's memory changes and
// comes back, and no port but the base and the one after it is touched.
TEST_F(DirectPort, CommandsRunAtAnyBaseAndTouchOnlyItsTwoPorts) {
  for (const uint16_t base : {uint16_t{0x278}, uint16_t{0xD010}}) {
    SCOPED_TRACE(base);
    uint32_t clock = 1000;
    ScriptedConsole console{clock};
    m.base = base;
    m.console = &console;
    m.touched.clear();
    DirectPortIo io(base, kFake);
    DrivenLink link{io, clock};
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    link.Poke(0x100001, 3, bytes);
    link.Reset();
    console.Restart();
    uint8_t back[3] = {};
    link.Peek(0x100001, 3, back);
    EXPECT_THAT(back, ElementsAre(0x12, 0x34, 0x56));
    EXPECT_EQ(console.Memory(0x100002), 0x34);
    EXPECT_EQ(m.touched, (std::set<uint16_t>{base, static_cast<uint16_t>(base + 1)}));
    m.console = nullptr;
  }
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// --port picks the backend by its prefix: io: and an address for direct port I/O, anything
// else a ppdev device; the address takes what the Windows programs take.
TEST(PortBackends, PortTextChoosesTheBackendByItsPrefix) {
  struct Case {
    const char* text;
    const char* backend;  // null: refused
    uint16_t address;
    const char* name;  // as messages name the port, or the start of the error
  };
  const Case cases[] = {
      {"/dev/parport1", "ppdev", 0x378, "/dev/parport1"},
      {"io:0x278", "io", 0x278, "io:0x278"},
      {"io:D010", "io", 0xD010, "io:0xD010"},
      {"io:lpt3", "io", 0x3BC, "io:0x3BC"},
      {"io:0x12", nullptr, 0, "--port io:0x12: no parallel port's data port can be at 0x12"},
      {"io:0x27A", nullptr, 0, "--port io:0x27A: no parallel port's data port can be at 0x27A"},
      {"io:", nullptr, 0, "--port io:: not a port"},
      {"io:/dev/parport0", nullptr, 0, "--port io:/dev/parport0: not a port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<PortChoice> choice = ParsePortChoice(c.text, error);
    if (c.backend == nullptr) {
      EXPECT_FALSE(choice);
      EXPECT_EQ(error.rfind(c.name, 0), 0u) << error;
      continue;
    }
    ASSERT_TRUE(choice) << error;
    ASSERT_NE(choice->backend, nullptr);
    EXPECT_STREQ(choice->backend->name, c.backend);
    if (std::string(c.backend) == "io") {
      EXPECT_EQ(choice->address, c.address);
    }
    EXPECT_EQ(PortName(*choice), c.name);
  }
  // Without --port: the first device through ppdev.
  EXPECT_EQ(PortName(DefaultPortChoice()), "/dev/parport0");
  EXPECT_STREQ(DefaultPortChoice().backend->name, "ppdev");
}

// The help and the manual page take every backend's line from the table.
TEST(PortBackends, HelpNamesEveryBackend) {
  for (const PortBackend& backend : PortBackends()) {
    SCOPED_TRACE(backend.name);
    EXPECT_NE(PortHelp().find(backend.help), std::string::npos);
  }
  EXPECT_NE(PortHelp().find("io:ADDRESS"), std::string::npos);
  EXPECT_NE(PortHelp().find("CAP_SYS_RAWIO"), std::string::npos);
  // The help's default is the one the programs take.
  EXPECT_NE(PortHelp().find(std::string("(default ") + kFirstPpdevDevice + ")"), std::string::npos);
}

}  // namespace
}  // namespace korvane::test
