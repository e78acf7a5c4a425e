#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/Crc32.h"
#include "tests/support/SimTestSupport.h"

namespace {

using korvane::FaultScope;
using korvane::SimConsole;
using simtest::BigEndian32;

// What the PC saw of one operation.
struct Seen {
  int thrown;  // -1: nothing, else the LinkException
  std::vector<uint8_t> reply;
  bool agrees;  // with the shadow, and a read's CRC with its data
  bool operator==(const Seen&) const = default;
};

struct Soak {
  std::vector<Seen> seen;
  std::vector<uint8_t> memory;  // the block the operations work on, at the end
  size_t flips = 0;
  size_t drops = 0;
};

constexpr uint32_t kBase = 0x400000;
constexpr int kOperations = 36;

// Pokes, peeks and reads over one 64-byte block under random faults. An operation during
// which no fault fired must agree with a shadow of the block. One hit by faults may still
// return (two flips in one byte pass its parity bit) or stop half-way; after it the
// shadow takes what the console really holds, as the PC cannot know.
Soak RunSoak(uint64_t seed) {
  SimConsole console;
  CLptLink link(console.Port());
  console.RandomFaults(seed, 0.002, 0.0005, FaultScope::FromChange(1));
  std::vector<uint8_t> shadow = console.Read(kBase, 64);
  Soak soak;
  for (int i = 0; i < kOperations; ++i) {
    const auto offset = static_cast<uint32_t>((i * 11) % 48);
    Seen seen{-1, {}, true};
    const size_t faultsBefore = console.RandomFaultLog().size();
    try {
      switch (i % 3) {
        case 0: {
          const std::vector<uint8_t> bytes = simtest::RandomBytes(16, seed + i);
          link.Poke(kBase + offset, 16, bytes.data());
          std::copy(bytes.begin(), bytes.end(), shadow.begin() + offset);
          break;
        }
        case 1:
          seen.reply.resize(16);
          link.Peek(kBase + offset, 16, seen.reply.data());
          seen.agrees = std::equal(seen.reply.begin(), seen.reply.end(), shadow.begin() + offset);
          break;
        default:
          seen.reply.resize(36);
          link.ReadMemory(kBase, kBase + 31, seen.reply.data());
          seen.agrees = std::equal(shadow.begin(), shadow.begin() + 32, seen.reply.begin()) &&
                        BigEndian32(seen.reply.data() + 32) == Crc32(0, seen.reply.data(), 31);
          break;
      }
    } catch (CLink::LinkException e) {
      seen.thrown = e;
    }
    link.Reset();
    console.ReturnToStart();
    if (console.RandomFaultLog().size() == faultsBefore) {
      EXPECT_EQ(seen.thrown, -1) << "operation " << i;
      EXPECT_TRUE(seen.agrees) << "operation " << i;
    } else {
      shadow = console.Read(kBase, 64);
    }
    soak.seen.push_back(seen);
  }
  EXPECT_EQ(console.TurnViolations(), 0u);
  for (const auto& fault : console.RandomFaultLog()) {
    ++(fault.kind == SimConsole::RandomFault::kFlip ? soak.flips : soak.drops);
  }
  soak.memory = console.Read(kBase, 64);
  return soak;
}

TEST(Soak, RandomFaultsAreReproducibleFromTheSeed) {
  const Soak first = RunSoak(7);
  const Soak again = RunSoak(7);
  const Soak other = RunSoak(8);

  EXPECT_EQ(first.seen, again.seen);
  EXPECT_EQ(first.memory, again.memory);
  EXPECT_NE(first.seen, other.seen);
  // The faults did happen, and the link reported them both ways.
  EXPECT_GT(first.flips, 0u);
  EXPECT_GT(first.drops, 0u);
  int timeouts = 0, dataErrors = 0, fine = 0;
  for (const Seen& s : first.seen) {
    if (s.thrown == CLink::LINK_TIMEOUT) ++timeouts;
    if (s.thrown == CLink::LINK_DATA_ERROR) ++dataErrors;
    if (s.thrown == -1) ++fine;
  }
  EXPECT_GT(timeouts, 0);
  EXPECT_GT(dataErrors, 0);
  EXPECT_GT(fine, 0);
}

}  // namespace
