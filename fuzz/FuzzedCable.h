#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "link/LptLink.h"
#include "platform/PortIo.h"

namespace korvane::fuzz {

// What one transaction carried, a bit for each change of clock-out.
struct WireRecord {
  // data-out (1 = active) as written with the change: the bit the link sends.
  std::vector<uint8_t> dataOut;
  // data-in (1 = active) in the sample the link had just taken: the bit it acknowledges
  // when it is receiving. The first change of a transaction follows no sample and has 0.
  std::vector<uint8_t> dataInBefore;

  // The bytes sent whole, at most limit of them (after them come the changes that
  // acknowledge a reply); aborts on a wrong parity bit.
  std::vector<uint8_t> Sent(size_t limit) const;
  // The reply of a transaction that sent `sent` bytes and received `received`, whole:
  // after the sent bytes and the turnaround, the sample each change acknowledges carries
  // the next reply bit, parity bits included. Aborts if the changes do not add up or a
  // parity bit was wrong (for a command that returned, both are faults).
  std::vector<uint8_t> Reply(uint64_t sent, uint64_t received) const;
  // The reply bytes whose parity bit the link acknowledged, in a transaction that sent
  // `sent` bytes and may have ended at any change: what it may have stored.
  std::vector<uint8_t> Acknowledged(uint64_t sent) const;
};

// The PC's end of a cable whose console is a fuzz input: the status byte and the time each
// read costs come from the input, and the clock moves only when the link looks at the port
// or the tick count, so a run never sleeps however long the link waits.
//
// It checks the link's side of the wire as it goes:
// - the data port only ever gets 0xF4-0xF7, or 0xFF followed by 0xF7 (a reset);
// - inside a transaction every write changes clock-out, and (after the first) only once the
//   last four reads were equal and showed handshake-in changed since the previous write:
//   the rule of turns as a PC with a four-read debounce must keep it;
// - a wait ends within its time-out: no more than a few reads once the tick count has shown
//   the time-out passed, and none ten seconds after the last write.
class FuzzedCable final : public PortIo {
 public:
  // Each run of the status script is three input bytes: the status; the number of reads it
  // lasts (low nibble + 1) and the cost of each read (high nibble, kStepUs); and a mask of
  // bits that flip on every other read (a flickering line). The last run lasts for ever.
  explicit FuzzedCable(FuzzInput script) : m_script(script) {}

  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;

  // The link's tick count: milliseconds of the cable's clock.
  uint32_t Tick();

  uint64_t NowUs() const { return m_nowUs; }
  uint64_t SinceLastWriteUs() const { return m_nowUs - m_lastWriteUs; }
  // No transaction under way: nothing written since construction or the last reset.
  bool AtRest() const { return m_atRest && !m_resetting; }
  // Changes of clock-out since construction.
  uint64_t ClockChanges() const { return m_changes; }
  // The bits of the transaction under way (since the last reset), and of the one before.
  const WireRecord& Current() const { return m_current; }
  const WireRecord& Previous() const { return m_previous; }
  // Lets time pass without any port access (a pause between operations).
  void Pass(uint64_t us) { m_nowUs += us; }

  static constexpr uint64_t kStepUs[16] = {0,   1,   2,    5,    10,    20,     50,     100,
                                           200, 500, 1000, 5000, 20000, 100000, 250000, 400000};

 private:
  void NextRun();

  FuzzInput m_script;
  uint8_t m_status = 0x7F;  // both lines inactive, the rest as an idle port reads
  uint8_t m_flicker = 0;
  uint32_t m_runLeft = 0;
  uint64_t m_stepUs = 1000;
  uint64_t m_reads = 0;

  uint64_t m_nowUs = 1'000'000;
  uint64_t m_lastWriteUs = 1'000'000;
  uint8_t m_lastWrite = cable::kIdleDataByte;
  bool m_resetting = false;
  bool m_atRest = true;  // between transactions: after construction or a reset
  bool m_firstOfTransaction = true;
  bool m_referenceHandshake = false;
  uint8_t m_lastStatus = 0;
  uint32_t m_equalReads = 0;  // consecutive equal reads since the last write
  bool m_tickShowedTimeout = false;
  uint32_t m_readsAfterTimeout = 0;
  uint64_t m_changes = 0;
  WireRecord m_current;
  WireRecord m_previous;
};

// CLptLink on a FuzzedCable, its tick count taken from the cable's clock.
class FuzzedLink final : public CLptLink {
 public:
  explicit FuzzedLink(FuzzedCable& cable) : CLptLink(cable), m_cable(cable) {}

 protected:
  uint32_t TickCount() override { return m_cable.Tick(); }
  // The quiet time after a failure passes on the cable's clock, not the machine's.
  void SleepMs(uint32_t milliseconds) override { m_cable.Pass(uint64_t{milliseconds} * 1000); }

 private:
  FuzzedCable& m_cable;
};

// A buffer with guard bytes on both sides, to see that nothing is written outside it.
class GuardedBuffer {
 public:
  static constexpr uint8_t kFill = 0xA5;
  explicit GuardedBuffer(size_t size, uint8_t fill = kFill);
  uint8_t* Data() { return m_bytes.get() + kGuard; }
  size_t Size() const { return m_size; }
  // Aborts if a guard byte changed.
  void CheckGuards() const;

 private:
  static constexpr size_t kGuard = 32;
  static constexpr uint8_t kGuardByte = 0xCD;
  size_t m_size;
  std::unique_ptr<uint8_t[]> m_bytes;
};

}  // namespace korvane::fuzz
