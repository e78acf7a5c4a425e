#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "platform/PpdevPortIo.h"
#include "tests/support/ConsoleFixture.h"

namespace korvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(DescribePortError, NamesDeviceStepReasonAndHint) {
  struct Case {
    int error;
    const char* hint;
  };
  const Case cases[] = {
      {EACCES, "owns the device, usually 'lp'"},
      {EPERM, "owns the device, usually 'lp'"},
      {ENXIO, "parport_pc is not loaded"},
      {ENODEV, "parport_pc is not loaded"},
      {EBUSY, "another program or driver, usually 'lp'"},
  };
  for (const Case c : cases) {
    SCOPED_TRACE(c.error);
    const std::string text = DescribePortError("/dev/parport0", "claim (PPCLAIM)", c.error);
    EXPECT_THAT(text, HasSubstr("/dev/parport0"));
    EXPECT_THAT(text, HasSubstr("claim (PPCLAIM)"));
    EXPECT_THAT(text, HasSubstr(std::strerror(c.error)));
    EXPECT_THAT(text, HasSubstr(c.hint));
  }
  EXPECT_THAT(DescribePortError("/dev/parport0", "open", EACCES),
              HasSubstr("must be in the group"));
}

TEST(DescribePortError, OtherErrorsGetNoHint) {
  const std::string text = DescribePortError("/dev/parport1", "open", EIO);
  EXPECT_EQ(text, std::string("/dev/parport1: open: ") + std::strerror(EIO));
}

// Neither a missing device nor a file that is no parallel port may crash or block: the
// reason is kept, reads say every line is inactive and writes go nowhere.
TEST(PpdevPortIo, UnusablePortFailsQuietly) {
  struct Case {
    const char* device;
    const char* step;
    int error;
  };
  const Case cases[] = {
      {"/nonexistent/korvane-parport", "open", ENOENT},
      {"/dev/null", "PPEXCL", ENOTTY},
  };
  for (const Case c : cases) {
    SCOPED_TRACE(c.device);
    PpdevPortIo port(c.device);
    EXPECT_EQ(port.Device(), c.device);
    EXPECT_TRUE(port.Error().empty()) << "nothing is tried before first use";
    EXPECT_FALSE(port.Open());
    const std::string error = port.Error();
    EXPECT_THAT(error, HasSubstr(c.device));
    EXPECT_THAT(error, HasSubstr(c.step));
    EXPECT_THAT(error, HasSubstr(std::strerror(c.error)));
    EXPECT_EQ(port.ReadPort(kStatusPort), 0xFF);
    port.WritePort(kDataPort, 0x00);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.Error(), error);
  }
}

// Whatever a user passes by mistake is named for what it is not, without a hint about
// drivers or groups that would send them looking in the wrong place.
TEST(PpdevPortIo, WhatIsNoParallelPortIsCalledThat) {
  const std::string dir = ::testing::TempDir() + "korvane-ppdev-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string file = dir + "/plain";
  const std::string fifo = dir + "/fifo";
  { std::ofstream(file) << "not a port"; }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& device : {std::string("/dev/null"), std::string("/dev/zero"),
                                    std::string("/dev/tty"), file, fifo, dir}) {
    SCOPED_TRACE(device);
    PpdevPortIo port(device);
    EXPECT_FALSE(port.Open());
    EXPECT_THAT(port.Error(), HasSubstr(device + ": not a parallel-port (ppdev) device"));
    EXPECT_THAT(port.Error(), Not(HasSubstr("driver")));
    EXPECT_THAT(port.Error(), Not(HasSubstr("group")));
  }
  // A ppdev path that is not there, or has no port behind it, points at the port's own
  // driver, not at the printer's.
  for (int error : {ENOENT, ENXIO, ENODEV}) {
    const std::string text = DescribePortError(dir + "/parport9", "open", error);
    EXPECT_THAT(text, HasSubstr("there is no parallel port, or parport_pc is not loaded: sudo "
                                "modprobe parport_pc, then ls /dev/parport*"));
    EXPECT_THAT(text, Not(HasSubstr("'lp'")));
  }
  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// A terminal given as the device must not become the controlling terminal of a program
// that has none (a daemon, a job started with setsid).
TEST(PpdevPortIo, ATerminalIsOpenedWithoutBecomingTheControllingOne) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    PpdevPortIo port(slave);
    port.Open();
    // /dev/tty opens only for a process with a controlling terminal.
    _exit(open("/dev/tty", O_RDWR) < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the terminal became the controlling terminal";
}

TEST(PpdevPortIo, FirstUseOpensTheDevice) {
  PpdevPortIo reading("/nonexistent/korvane-parport");
  EXPECT_EQ(reading.ReadPort(kStatusPort), 0xFF);
  EXPECT_FALSE(reading.Error().empty());
  PpdevPortIo writing("/nonexistent/korvane-parport");
  writing.WritePort(kDataPort, 0xF7);
  EXPECT_FALSE(writing.Error().empty());
}

TEST(PpdevPortIoDeathTest, OtherPortNumbersAreProgrammingErrors) {
  PpdevPortIo port("/nonexistent/korvane-parport");
  EXPECT_DEATH(port.ReadPort(kDataPort), "unsupported port 0x378");
  EXPECT_DEATH(port.WritePort(0x37A, 0), "unsupported port 0x37A");
}

// A PC without a port: the link is built and reset as usual, and a command ends in a
// time-out after the link's own 500 ms instead of hanging.
TEST(PpdevPortIo, LinkOnAMissingPortTimesOut) {
  PpdevPortIo port("/nonexistent/korvane-parport");
  CLptLink link(port);
  EXPECT_FALSE(port.Error().empty());
  link.Reset();
  EXPECT_EQ(Failure([&] { link.Execute(0x100000); }), CLink::LINK_TIMEOUT);
}

}  // namespace
}  // namespace korvane::test
