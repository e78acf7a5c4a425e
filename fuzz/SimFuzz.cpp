// The simulated console against random traffic from the PC: frames of any command code,
// cut off at any change, with wrong parity bits and changes that do not wait their turn.
// The console must not crash, must leave memory outside what the frames addressed as it
// was, must record only Execute addresses that were sent and no more of them than its
// bound, and must be back at its start (answering a healthy Peek correctly) once the quiet
// time has passed.
//
// It runs in real time. Where the machine stalls a thread for longer than the quiet time
// inside a frame, the console may rightly start afresh in the middle of it; the target sees
// that (two commands begun in one frame) and then checks only what still holds, so a slow
// machine makes a run check less, never fail.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "link/Cable.h"
#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "sim/SimConsole.h"

using korvane::SimConsole;
namespace cable = korvane::cable;
using korvane::fuzz::Check;
using korvane::fuzz::FuzzInput;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietTime = std::chrono::milliseconds(30);
// How long the PC waits for an answer before it ends the frame. The console answers within
// microseconds unless it has given up on the frame; one that answers later than this only
// sees the frame end sooner, which it must take as well.
constexpr auto kAnswerWait = std::chrono::milliseconds(10);
constexpr uint32_t kMaxChanges = 4000;
constexpr unsigned kMaxFrames = 6;
constexpr uint32_t kMemorySize = static_cast<uint32_t>(korvane::console::kAddressSpace);

constexpr uint32_t kPage = 4096;

bool ParityOf(uint8_t b) {
  return (__builtin_popcount(b) & 1) != 0;
}

void PutLong(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// One frame as the PC sends it, and what it may make the console write or execute.
struct Frame {
  std::vector<uint8_t> sent;  // command code first
  uint64_t replyBytes = 0;    // 0: none, and no turnaround
  bool completes = false;     // a reply-less command ends with its last parity bit
  // Bytes from writeStart on that the console may store, once writeFrom bytes are sent.
  uint32_t writeStart = 0;
  size_t writeFrom = SIZE_MAX;
  uint32_t writeCount = 0;
  bool execute = false;
  uint32_t executeAddress = 0;
  unsigned repeats = 1;  // an Execute goes up to 2041 times, past what the console records

  uint64_t Changes() const { return 9 * sent.size() + (replyBytes ? 9 * replyBytes + 1 : 0); }
};

Frame MakeFrame(FuzzInput& in) {
  const uint8_t pick = in.Byte();
  const uint8_t code = pick < 0xF0 ? static_cast<uint8_t>(cable::kReadMemory + pick % 5) : pick;
  const uint32_t address = in.Long();
  const uint8_t n = in.Byte();
  Frame f;
  f.sent.push_back(code);
  PutLong(f.sent, address);
  switch (code) {
    case cable::kReadMemory:  // n bytes; none means end = start - 1, a read of 2^32 bytes
      PutLong(f.sent, address + n - 1);
      f.replyBytes = (uint64_t{static_cast<uint32_t>(n - 1)} + 1) + 4;
      break;
    case cable::kWriteMemory:
      PutLong(f.sent, address + n - 1);
      f.writeStart = address;
      f.writeFrom = f.sent.size();
      f.writeCount = n;
      for (unsigned i = 0; i < n; ++i) f.sent.push_back(in.Byte());
      f.replyBytes = 4;
      break;
    case cable::kExecute:
      f.execute = true;
      f.executeAddress = address;
      f.repeats = 1 + 8u * n;
      break;
    case cable::kPoke:
      f.sent.push_back(n);
      f.writeStart = address;
      f.writeFrom = f.sent.size();
      f.writeCount = n;
      for (unsigned i = 0; i < n; ++i) f.sent.push_back(in.Byte());
      break;
    case cable::kPeek:
      f.sent.push_back(n);
      f.replyBytes = n;
      break;
    default:  // no command: bytes after it
      for (unsigned i = 0; i < n % 16; ++i) f.sent.push_back(in.Byte());
      break;
  }
  return f;
}

// The PC's end, keeping the rule of turns unless told to rush one change.
class Pc {
 public:
  explicit Pc(PortIo& port) : m_port(port) {}

  // One change of clock-out with data-out; false if no answer came.
  bool Change(bool dataOut, bool wait = true) {
    m_clock = !m_clock;
    const uint8_t before = Handshake();
    m_port.WritePort(korvane::kDataPort, CLptLink::PortByte((dataOut ? 1 : 0) | (m_clock ? 2 : 0)));
    if (!wait) return true;
    const auto deadline = Clock::now() + kAnswerWait;
    while (Handshake() == before) {
      if (Clock::now() > deadline) return false;
    }
    return true;
  }
  void Reset() {
    m_port.WritePort(korvane::kDataPort, korvane::cable::kResetDataByte);
    m_port.WritePort(korvane::kDataPort, korvane::cable::kIdleDataByte);
    m_clock = false;
  }

 private:
  uint8_t Handshake() {
    return m_port.ReadPort(korvane::kStatusPort) & korvane::cable::kHandshakeIn;
  }
  PortIo& m_port;
  bool m_clock = false;
};

struct Sent {
  size_t begun;   // bytes of the frame of which at least one bit went out
  bool answered;  // every change made was answered
};

// Sends the frame up to cut changes.
Sent Send(Pc& pc, const Frame& f, uint64_t cut, size_t badParity, uint64_t rushAt) {
  uint64_t change = 0;
  // The rushed change is not waited for: the next one follows at once.
  const auto step = [&](bool bit) {
    const bool rush = change++ == rushAt;
    return pc.Change(bit, !rush);
  };
  for (size_t i = 0; i < f.sent.size(); ++i) {
    const uint8_t b = f.sent[i];
    for (int bit = 7; bit >= 0; --bit) {
      if (change >= cut) return {i + 1, true};
      if (!step(((b >> bit) & 1) != 0)) return {i + 1, false};
    }
    if (change >= cut) return {i + 1, true};
    if (!step(ParityOf(b) != (i == badParity))) return {i + 1, false};
  }
  // The reply: the PC's changes acknowledge the console's bits, data-out does not matter.
  for (uint64_t k = 0; f.replyBytes != 0 && k < 9 * f.replyBytes + 1; ++k) {
    if (change >= cut) break;
    if (!step(false)) return {f.sent.size(), false};
  }
  return {f.sent.size(), true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  SimConsole console(SimConsole::Options{.quietTime = kQuietTime});
  Pc pc(console.Port());
  // Addresses (24 bits) a frame may have written.
  std::vector<uint32_t> addressed;
  std::vector<uint32_t> executable;
  bool reframed = false;

  const unsigned frames = input.Byte() % kMaxFrames + 1;
  for (unsigned i = 0; i < frames && !reframed; ++i) {
    const Frame f = MakeFrame(input);
    const uint64_t cut = input.Word();  // 0xFFFF and beyond the frame: the whole of it
    const size_t badParity = input.Byte();
    const uint64_t rushAt = input.Word();
    const uint64_t limit = std::min<uint64_t>({cut, f.Changes(), kMaxChanges});
    const uint64_t begunBefore = console.BegunTransactions();

    // Only a frame sent whole, answered all through, is repeated.
    const bool whole = limit == f.Changes() && badParity >= f.sent.size() && rushAt >= limit;
    const unsigned repeats = whole ? f.repeats : 1;
    size_t begun = 0;
    for (unsigned r = 0; r < repeats; ++r) {
      const Sent sent = Send(pc, f, limit, badParity, rushAt);
      pc.Reset();
      console.AwaitIdle();
      begun = sent.begun;
      if (!sent.answered) break;
    }

    if (begun > f.writeFrom) {
      const uint32_t stored = std::min<uint64_t>(f.writeCount, begun - f.writeFrom + 1);
      for (uint32_t k = 0; k < stored; ++k) {
        addressed.push_back((f.writeStart + k) & SimConsole::kAddressMask);
      }
    }
    if (f.execute) executable.push_back(f.executeAddress);
    reframed = console.BegunTransactions() - begunBefore > repeats;
  }

  // Back at its start: a healthy Peek is answered with what memory holds. With the quiet
  // time the link is built for, so that a stall of this thread cannot reframe it.
  console.SetQuietTime(std::chrono::milliseconds(CLink::kQuietTimeMs));
  CLptLink link(console.Port());
  const uint32_t probe = input.Long() & SimConsole::kAddressMask & ~1u;
  uint8_t reply[2] = {0, 0};
  try {
    link.Peek(probe, 2, reply);
  } catch (CLink::LinkException) {
    korvane::fuzz::Fail("the console did not answer a Peek after the quiet time");
  }
  link.Reset();
  const std::vector<uint8_t> expected = console.Read(probe, 2);
  Check(reply[0] == expected[0] && reply[1] == expected[1], "a Peek after the traffic read wrong");

  if (reframed) return 0;
  // Compared a page at a time, byte by byte only where a page differs.
  std::sort(addressed.begin(), addressed.end());
  const std::vector<uint8_t> memory = console.Read(0, kMemorySize);
  const std::vector<uint8_t>& initial = SimConsole::InitialMemory();
  for (uint32_t page = 0; page < kMemorySize; page += kPage) {
    if (std::memcmp(memory.data() + page, initial.data() + page, kPage) == 0) continue;
    for (uint32_t a = page; a < page + kPage; ++a) {
      if (memory[a] != initial[a]) {
        Check(std::binary_search(addressed.begin(), addressed.end(), a),
              "memory changed that no frame addressed");
      }
    }
  }
  const std::vector<uint32_t> executed = console.ExecutedAddresses();
  Check(executed.size() <= SimConsole::kExecutedKept,
        "the record of Execute addresses grew past its bound");
  for (const uint32_t a : executed) {
    Check(std::find(executable.begin(), executable.end(), a) != executable.end(),
          "an Execute recorded at an address no frame sent");
  }
  return 0;
}
