#include <cerrno>
#include <cstring>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "platform/PpdevPortIo.h"
#include "tests/link/ConsoleFixture.h"

namespace korvane::test {
namespace {

using ::testing::HasSubstr;

TEST(DescribePortError, NamesDeviceStepReasonAndHint) {
  struct Case {
    int error;
    const char* hint;
  };
  const Case cases[] = {
      {EACCES, "group"},   {EPERM, "group"},   {ENXIO, "no such"},
      {ENODEV, "no such"}, {EBUSY, "another"},
  };
  for (const Case c : cases) {
    SCOPED_TRACE(c.error);
    const std::string text = DescribePortError("/dev/parport0", "claim (PPCLAIM)", c.error);
    EXPECT_THAT(text, HasSubstr("/dev/parport0"));
    EXPECT_THAT(text, HasSubstr("claim (PPCLAIM)"));
    EXPECT_THAT(text, HasSubstr(std::strerror(c.error)));
    EXPECT_THAT(text, HasSubstr(c.hint));
    EXPECT_THAT(text, HasSubstr("'lp'"));
  }
  EXPECT_THAT(DescribePortError("/dev/parport0", "open", ENXIO), HasSubstr("another driver"));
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
