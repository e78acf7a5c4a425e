#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "link/Crc32.h"
#include "platform/LptPorts.h"
#include "tests/support/SimTestSupport.h"

namespace {

using korvane::FaultScope;
using korvane::Line;
using korvane::SimConsole;
using simtest::BigEndian32;
using simtest::InitialBytes;
using namespace std::chrono_literals;

// The probe: 16 bytes from 0x300000 (values 0x30 to 0x3F), so 20 reply bytes. The PC
// makes changes 1-81 for the 9 bytes it sends, 82 for the turnaround, then
// 83 + 9j + b to acknowledge bit b (8 = parity) of reply byte j; the console's answer to
// change 82 + 9j + b carries that bit.
constexpr uint32_t kStart = 0x300000;
constexpr uint32_t kCount = 16;
constexpr uint32_t kReply = kCount + 4;
constexpr uint8_t kUntouched = 0xEE;
constexpr uint32_t ReplyBit(uint32_t byte, uint32_t bit) {
  return 82 + 9 * byte + bit;
}

struct FaultCase {
  const char* name;
  // Sets the fault; `before` is the change count before the probe starts.
  std::function<void(SimConsole&, uint32_t before)> arm;
  std::optional<CLink::LinkException> thrown;
  uint32_t changesMade;  // by the PC in the probe, up to the failure
  uint32_t bytesKept;    // reply bytes in the buffer when the probe ends
  bool crcMatches;       // when nothing is thrown
  bool persistent;       // stays until ClearFaults
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class Fault : public ::testing::TestWithParam<FaultCase>, protected simtest::LinkFixture {};

TEST_P(Fault, FailsAtItsPointKeepsWhatCameAndTheNextOperationWorks) {
  const FaultCase& c = GetParam();
  const uint32_t before = console.ChangeCount();
  c.arm(console, before);

  std::vector<uint8_t> buffer(kReply, kUntouched);
  std::optional<CLink::LinkException> thrown;
  try {
    link.ReadMemory(kStart, kStart + kCount - 1, buffer.data());
  } catch (CLink::LinkException e) {
    thrown = e;
  }
  const uint32_t made = console.ChangeCount() - before;
  link.Reset();

  EXPECT_EQ(thrown, c.thrown);
  EXPECT_EQ(made, c.changesMade);
  std::vector<uint8_t> expected = InitialBytes(kStart, kCount);
  const uint32_t crc = Crc32(0, expected.data(), kCount - 1);
  for (int shift = 24; shift >= 0; shift -= 8)
    expected.push_back(static_cast<uint8_t>(crc >> shift));
  const uint32_t kept = c.thrown ? c.bytesKept : kCount;
  for (uint32_t i = 0; i < kReply; ++i) {
    if (i < kept) {
      EXPECT_EQ(buffer[i], expected[i]) << "byte " << i;
    } else if (c.thrown) {
      EXPECT_EQ(buffer[i], kUntouched) << "byte " << i;
    }
  }
  if (!c.thrown) {
    EXPECT_EQ(BigEndian32(buffer.data() + kCount) == crc, c.crcMatches);
  }

  if (c.persistent) console.ClearFaults();
  console.AwaitIdle();
  uint8_t out[2] = {};
  link.Peek(0x123456, 2, out);
  link.Reset();
  EXPECT_EQ(out[0], SimConsole::InitialByte(0x123456));
  EXPECT_EQ(out[1], SimConsole::InitialByte(0x123457));
}

const auto kNext = FaultScope::NextTransaction();

INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    ::testing::Values(
        FaultCase{"StopInTheRequest",
                  [](SimConsole& s, uint32_t) { s.StopAnsweringAfter(40, kNext); },
                  CLink::LINK_TIMEOUT, 41, 0, false, false},
        FaultCase{"StopInTheReply",
                  [](SimConsole& s, uint32_t) { s.StopAnsweringAfter(ReplyBit(5, 3) - 1, kNext); },
                  CLink::LINK_TIMEOUT, ReplyBit(5, 3), 5, false, false},
        FaultCase{"StopFromTheTurnaroundOn",
                  [](SimConsole& s, uint32_t b) {
                    s.StopAnsweringAfter(0, FaultScope::FromChange(b + 82));
                  },
                  CLink::LINK_TIMEOUT, 82, 0, false, true},
        // The parity error is seen after eight acknowledgements of the byte, not nine.
        FaultCase{"WrongParityOnADataByte",
                  [](SimConsole& s, uint32_t) { s.WrongParityOnReplyByte(3, kNext); },
                  CLink::LINK_DATA_ERROR, ReplyBit(3, 8), 3, false, false},
        FaultCase{"WrongParityOnACrcByte",
                  [](SimConsole& s, uint32_t b) {
                    s.WrongParityOnReplyByte(kCount + 1, FaultScope::FromChange(b + 1));
                  },
                  CLink::LINK_DATA_ERROR, ReplyBit(kCount + 1, 8), kCount + 1, false, true},
        FaultCase{"WrongCrc", [](SimConsole& s, uint32_t) { s.WrongCrc(kNext); }, std::nullopt,
                  ReplyBit(kReply, 0), 0, false, false},
        FaultCase{"DataInGlitches3Reads",
                  [](SimConsole& s, uint32_t) { s.Glitch(Line::kDataIn, 3, kNext); }, std::nullopt,
                  ReplyBit(kReply, 0), 0, true, false},
        FaultCase{"DataInGlitches1Read",
                  [](SimConsole& s, uint32_t b) {
                    s.Glitch(Line::kDataIn, 1, FaultScope::FromChange(b + 1));
                  },
                  std::nullopt, ReplyBit(kReply, 0), 0, true, true},
        FaultCase{"HandshakeGlitches3Reads",
                  [](SimConsole& s, uint32_t) { s.Glitch(Line::kHandshakeIn, 3, kNext); },
                  std::nullopt, ReplyBit(kReply, 0), 0, true, false},
        FaultCase{"HandshakeGlitches2Reads",
                  [](SimConsole& s, uint32_t b) {
                    s.Glitch(Line::kHandshakeIn, 2, FaultScope::FromChange(b + 50));
                  },
                  std::nullopt, ReplyBit(kReply, 0), 0, true, true},
        FaultCase{"SlowButInTime", [](SimConsole& s, uint32_t) { s.SlowAnswers(1ms, kNext); },
                  std::nullopt, ReplyBit(kReply, 0), 0, true, false},
        FaultCase{"TooSlowFromAReplyByte",
                  [](SimConsole& s, uint32_t b) {
                    s.SlowAnswers(700ms, FaultScope::FromChange(b + ReplyBit(2, 0)));
                  },
                  CLink::LINK_TIMEOUT, ReplyBit(2, 0), 2, false, true},
        FaultCase{"PulledBeforeTheCommand", [](SimConsole& s, uint32_t) { s.PullCable(kNext); },
                  CLink::LINK_TIMEOUT, 1, 0, false, false},
        // Pulled while handshake-in is active: the PC takes the drop of the line for bit 7
        // of byte 4, acknowledges it, and then waits in vain.
        FaultCase{"PulledInTheReply",
                  [](SimConsole& s, uint32_t b) {
                    s.PullCable(FaultScope::FromChange(b + ReplyBit(4, 0)));
                  },
                  CLink::LINK_TIMEOUT, ReplyBit(4, 1), 4, false, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A CLink that samples the status port once: the glitches must break it, or they would
// prove nothing about the debounce that hides them.
class UndebouncedLink : public CLink {
 public:
  explicit UndebouncedLink(PortIo& port) : m_port(port) { WriteLines(); }

 protected:
  void ReadLines() override {
    const uint16_t v = m_port.ReadPort(korvane::kStatusPort);
    m_in = static_cast<uint8_t>(((v & 0x10) ? 0 : 0x10) | ((v & 0x20) ? 0 : 0x20));
  }
  void WriteLines() override { m_port.WritePort(korvane::kDataPort, CLptLink::PortByte(m_out)); }

 private:
  PortIo& m_port;
};

TEST(GlitchFault, DataInGlitchFoolsALinkWithoutDebounce) {
  SimConsole console;
  UndebouncedLink bare(console.Port());
  uint8_t out = 0;
  bare.Peek(0x100000, 1, &out);  // clean: the bare link works on a clean line
  bare.Reset();
  EXPECT_EQ(out, SimConsole::InitialByte(0x100000));
  console.AwaitIdle();
  console.Glitch(Line::kDataIn, 1, FaultScope::NextTransaction());
  EXPECT_THROW(bare.Peek(0x100000, 1, &out), CLink::LinkException);
}

}  // namespace
