#include "sim/VirtualCable.h"

#include <gtest/gtest.h>

#include "platform/LptPorts.h"

namespace korvane {
namespace {

constexpr uint8_t kClockActive = 0xF5;
constexpr uint8_t kIdle = 0xF7;

bool HandshakeActive(VirtualCable& cable) {
  return (cable.ReadPort(kStatusPort) & cable::kHandshakeIn) == 0;
}

// The last answer of a transaction leaves handshake-in active when it answers an active
// clock-out; the cable releases it when clock-out goes inactive, so that the next command
// starts with both lines inactive. A PC that did not wait for that answer may have made
// clock-out inactive already: the answer must then find it so and release at once.
TEST(VirtualCable, TheLastAnswerReleasesHandshakeInWhenClockOutIsAlreadyInactive) {
  struct Case {
    const char* name;
    bool clockInactiveBeforeAnswer;
  };
  for (const Case c : {Case{"clock-out released after the answer", false},
                       Case{"clock-out released before the answer", true}}) {
    SCOPED_TRACE(c.name);
    VirtualCable cable;
    cable.WritePort(kDataPort, kClockActive);  // a command's first change
    if (c.clockInactiveBeforeAnswer) cable.WritePort(kDataPort, kIdle);
    cable.Answer({.handshakeIn = true, .endsTransaction = true});
    if (!c.clockInactiveBeforeAnswer) {
      EXPECT_TRUE(HandshakeActive(cable)) << "released before clock-out went inactive";
      cable.WritePort(kDataPort, kIdle);
    }
    EXPECT_FALSE(HandshakeActive(cable));
  }
}

}  // namespace
}  // namespace korvane
