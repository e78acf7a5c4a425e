#include "sim/SimConsole.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "link/Crc32.h"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

using namespace cable;

constexpr uint32_t kMemorySize = static_cast<uint32_t>(console::kAddressSpace);

// Unwinds the console's program back to its start. quiet: the quiet time has already
// passed (or is not wanted).
struct Abort {
  bool quiet;
};
struct Stop {};

// A uniform draw in [0, 1) for one change: a function of the seed and the change number
// only, so a run gives the same faults whenever the console's thread happens to look.
// splitmix64's finaliser: small, and the same on every platform.
double Draw(uint64_t seed, uint32_t change, uint64_t which) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * ((uint64_t{change} << 1 | which) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

struct Slot {
  bool on = false;
  FaultScope scope = FaultScope::NextTransaction();
  bool bound = false;  // a NextTransaction fault, tied to the running transaction

  void Set(FaultScope s) {
    on = true;
    scope = s;
    bound = false;
  }
  bool Active(uint32_t change) const {
    if (!on) return false;
    if (scope.nextTransaction) return bound;
    return static_cast<int32_t>(change - scope.change) >= 0;
  }
  // 1-based position of the change inside the scope.
  uint32_t Position(uint32_t change, uint32_t txChange) const {
    return scope.nextTransaction ? txChange : change - scope.change + 1;
  }
};

// Owned by the console's thread; test threads send it changes as commands.
struct Faults {
  Slot stop;
  uint32_t stopAfter = 0;
  Slot parity;
  uint32_t parityByte = 0;
  Slot crc;
  Slot glitch;
  Line glitchLine = Line::kDataIn;
  uint8_t glitchReads = 0;
  Slot slow;
  std::chrono::milliseconds slowDelay{0};
  Slot pull;
  Slot random;
  uint64_t seed = 0;
  double flipProbability = 0;
  double dropProbability = 0;

  template <typename F>
  void ForEach(F f) {
    for (Slot* s : {&stop, &parity, &crc, &glitch, &slow, &pull, &random}) f(*s);
  }
};

// A change of clock-out as the console takes it.
struct Bit {
  bool dataOut;
  bool clockActive;
  bool flip;  // a random fault flips the data bit read or sent for this change
};

}  // namespace

class SimConsole::Impl {
 public:
  explicit Impl(Options options)
      : m_memory(std::make_unique_for_overwrite<uint8_t[]>(kMemorySize)),
        m_quietMs(options.quietTime.count()),
        m_spinPolls(options.spinPolls) {
    std::memcpy(m_memory.get(), SimConsole::InitialMemory().data(), kMemorySize);
    m_thread = std::thread([this] { Run(); });
  }

  ~Impl() {
    m_stop.store(true);
    m_cable.Wake();
    m_thread.join();
  }

  VirtualCable m_cable;
  std::unique_ptr<uint8_t[]> m_memory;
  std::atomic<int64_t> m_quietMs;
  const uint32_t m_spinPolls;

  // Requests from other threads.
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_returnRequests{0};
  std::mutex m_faultMutex;
  std::vector<std::function<void(Faults&)>> m_faultCommands;
  std::atomic<uint64_t> m_faultVersion{0};

  // What the console shows other threads.
  mutable std::mutex m_stateMutex;
  std::condition_variable m_stateCv;
  bool m_atStart = true;
  uint32_t m_seenShown = 0;
  std::atomic<uint64_t> m_returnsServed{0};  // changed only under m_stateMutex
  std::deque<uint32_t> m_executed;
  uint64_t m_executeCount = 0;
  std::vector<RandomFault> m_randomLog;
  std::atomic<uint64_t> m_completed{0};
  std::atomic<uint64_t> m_begun{0};

  void PostFault(std::function<void(Faults&)> command) {
    std::lock_guard lock(m_faultMutex);
    m_faultCommands.push_back(std::move(command));
    m_faultVersion.fetch_add(1);
  }

 private:
  // --- the console's thread from here on ---
  Faults m_faults;
  uint64_t m_faultVersionSeen = 0;
  uint32_t m_seen = 0;      // changes of clock-out taken so far
  uint32_t m_txChange = 0;  // position of the latest change in the transaction
  bool m_handshake = false;
  std::thread m_thread;

  Clock::time_point QuietDeadline() const {
    return Clock::now() + std::chrono::milliseconds(m_quietMs.load());
  }

  void Show(bool atStart) {
    std::lock_guard lock(m_stateMutex);
    m_atStart = atStart;
    m_seenShown = m_seen;
    m_stateCv.notify_all();
  }

  void CheckRequests() const {
    if (m_stop.load()) throw Stop{};
    if (m_returnRequests.load() != m_returnsServed.load()) throw Abort{true};
  }

  void DrainFaults() {
    const uint64_t version = m_faultVersion.load(std::memory_order_acquire);
    if (version == m_faultVersionSeen) return;
    std::lock_guard lock(m_faultMutex);
    for (auto& command : m_faultCommands) command(m_faults);
    m_faultCommands.clear();
    m_faultVersionSeen = m_faultVersion.load();
  }

  void Run() {
    bool resync = false;
    bool quiet = false;
    for (;;) {
      try {
        if (resync) {
          resync = false;
          if (!quiet) AwaitQuiet();
          BackToStart();
        }
        const Bit first = AwaitCommand();
        Transaction(first);
        EndTransaction();
        m_completed.fetch_add(1);
      } catch (const Abort& abort) {
        resync = true;
        quiet = abort.quiet;
      } catch (const Stop&) {
        return;
      }
    }
  }

  // Ends the NextTransaction faults of the transaction that just ended.
  void EndTransaction() {
    m_faults.ForEach([this](Slot& s) {
      if (!s.bound) return;
      if (&s == &m_faults.pull) m_cable.SetPulled(false);
      s = Slot{};
    });
  }

  void BackToStart() {
    EndTransaction();
    m_handshake = false;
    m_cable.ReleaseToStart();
    std::lock_guard lock(m_stateMutex);
    m_returnsServed.store(m_returnRequests.load());
    m_atStart = true;
    m_seenShown = m_seen;
    m_stateCv.notify_all();
  }

  // Waits until clock-out has not changed for the quiet time; a pulled console hears no
  // change at all.
  void AwaitQuiet() {
    Clock::time_point deadline = QuietDeadline();
    for (;;) {
      const auto wake = m_cable.AwaitChange(m_seen, deadline, m_spinPolls);
      CheckRequests();
      if (wake == VirtualCable::WaitResult::kTimedOut) return;
      if (wake != VirtualCable::WaitResult::kChanged) continue;
      m_seen = m_cable.Changes();
      if (!m_cable.Pulled()) deadline = QuietDeadline();
    }
  }

  // At the start: the first change to active clock-out is bit 7 of a command. Changes to
  // inactive (a reset, the end of a line pulse) are let pass.
  Bit AwaitCommand() {
    // Handshake-in is inactive at the start: released by the cable after a complete
    // transaction, or by BackToStart.
    m_handshake = false;
    Show(true);
    for (;;) {
      DrainFaults();
      const auto wake = m_cable.AwaitChange(m_seen, std::nullopt, m_spinPolls);
      if (m_stop.load()) throw Stop{};
      if (m_returnRequests.load() != m_returnsServed.load()) {
        BackToStart();
        continue;
      }
      if (wake != VirtualCable::WaitResult::kChanged) continue;
      const VirtualCable::Change latest = m_cable.LatestChange();
      const uint32_t count = latest.count - m_seen;
      m_seen = latest.count;
      if (m_cable.Pulled() || !latest.clockActive) {
        // Two changes at once here mean a PC that did not wait for an answer; the cable
        // took the first for a command, so tell it there is none.
        if (count > 1) m_cable.ReleaseToStart();
        Show(true);
        continue;
      }
      m_begun.fetch_add(1);
      Show(false);
      DrainFaults();
      m_faults.ForEach([](Slot& s) {
        if (s.on && s.scope.nextTransaction) s.bound = true;
      });
      m_txChange = 1;
      return Take(latest);
    }
  }

  // The next change of clock-out inside a transaction.
  Bit Next() {
    const Clock::time_point deadline = QuietDeadline();
    for (;;) {
      const auto wake = m_cable.AwaitChange(m_seen, deadline, m_spinPolls);
      CheckRequests();
      if (wake == VirtualCable::WaitResult::kTimedOut) throw Abort{true};
      if (wake != VirtualCable::WaitResult::kChanged) continue;
      const VirtualCable::Change latest = m_cable.LatestChange();
      const uint32_t count = latest.count - m_seen;
      m_seen = latest.count;
      if (m_cable.Pulled()) continue;
      // More than one change since the last answer: the PC gave up on this transaction.
      if (count != 1) throw Abort{false};
      ++m_txChange;
      DrainFaults();
      return Take(latest);
    }
  }

  // Faults that decide whether the change is heard and answered at all.
  Bit Take(const VirtualCable::Change& change) {
    Bit bit{change.dataOutActive, change.clockActive, false};
    if (m_faults.pull.Active(m_seen)) {
      m_cable.SetPulled(true);
      throw Abort{false};
    }
    if (m_faults.stop.Active(m_seen) &&
        m_faults.stop.Position(m_seen, m_txChange) > m_faults.stopAfter) {
      throw Abort{false};
    }
    if (m_faults.random.Active(m_seen)) {
      const bool drop = Draw(m_faults.seed, m_seen, 0) < m_faults.dropProbability;
      const bool flip = Draw(m_faults.seed, m_seen, 1) < m_faults.flipProbability;
      if (drop || flip) {
        std::lock_guard lock(m_stateMutex);
        m_randomLog.push_back({m_seen, drop ? RandomFault::kDrop : RandomFault::kFlip});
      }
      if (drop) throw Abort{false};
      bit.flip = flip;
    }
    return bit;
  }

  // Answers the latest change: one change of handshake-in, with data-in as given.
  void Answer(bool dataIn, bool last = false) {
    if (m_faults.slow.Active(m_seen)) {
      const Clock::time_point until = Clock::now() + m_faults.slowDelay;
      for (;;) {
        const auto wake = m_cable.AwaitChange(m_seen, until, 0);
        CheckRequests();
        if (wake == VirtualCable::WaitResult::kChanged) throw Abort{false};
        if (wake == VirtualCable::WaitResult::kTimedOut) break;
      }
    }
    VirtualCable::Drive drive;
    if (m_faults.glitch.Active(m_seen)) {
      if (m_faults.glitchLine == Line::kDataIn) {
        drive.glitchMask = cable::kDataIn;
        drive.glitchReads = m_faults.glitchReads;
      } else {
        ShowHandshakeGlitch();
      }
    }
    m_handshake = !m_handshake;
    drive.dataIn = dataIn;
    drive.handshakeIn = m_handshake;
    drive.endsTransaction = last;
    m_cable.Answer(drive);
  }

  // Handshake-in flipped for a few reads before the real answer: a PC that took it for
  // the answer is a change ahead from here on, and the transaction is lost. Which it did
  // shows in its next access, a change of clock-out (took it) or another read of the
  // status (still waiting): the answer waits for it, so that the outcome does not hang on
  // which of the two threads happens to run first.
  void ShowHandshakeGlitch() {
    m_cable.Glitch(cable::kHandshakeIn, m_faults.glitchReads);
    const Clock::time_point deadline = QuietDeadline();
    while (m_cable.GlitchPending()) {
      CheckRequests();
      if (m_cable.Changes() != m_seen) throw Abort{false};
      if (Clock::now() > deadline) throw Abort{true};
      std::this_thread::yield();
    }
    const uint64_t reads = m_cable.StatusReads();
    while (m_cable.StatusReads() == reads) {
      CheckRequests();
      if (m_cable.Changes() != m_seen) throw Abort{false};
      if (Clock::now() > deadline) throw Abort{true};
      std::this_thread::yield();
    }
  }

  // Eight bits and the parity bit; returns with the parity bit not yet answered, so that
  // the caller can act on the byte first. A wrong parity bit is never answered.
  uint8_t ReceiveByte(const Bit* first = nullptr) {
    uint8_t value = 0;
    bool parity = false;
    for (int i = 0; i < 8; ++i) {
      const Bit bit = (i == 0 && first != nullptr) ? *first : Next();
      const bool b = bit.dataOut != bit.flip;
      value = static_cast<uint8_t>((value << 1) | (b ? 1 : 0));
      parity = parity != b;
      Answer(false);
    }
    const Bit bit = Next();
    if ((bit.dataOut != bit.flip) != parity) throw Abort{false};
    return value;
  }

  uint8_t Receive() {
    const uint8_t value = ReceiveByte();
    Answer(false);
    return value;
  }

  uint32_t ReceiveAddress() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | Receive();
    return value;
  }

  void SendByte(uint8_t value, uint32_t index) {
    bool parity = false;
    for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
      const bool b = (value & mask) != 0;
      parity = parity != b;
      const Bit bit = Next();
      Answer(b != bit.flip);
    }
    const Bit bit = Next();
    if (m_faults.parity.Active(m_seen) && index == m_faults.parityByte) parity = !parity;
    Answer(parity != bit.flip);
  }

  void SendCrc(uint32_t crc, uint32_t index) {
    if (m_faults.crc.Active(m_seen + 1)) crc = ~crc;
    for (int shift = 24; shift >= 0; shift -= 8) {
      SendByte(static_cast<uint8_t>(crc >> shift), index++);
    }
  }

  // The PC's answer to the last reply bit, answered by the final change.
  void Finish() {
    Next();
    Answer(false, true);
  }

  uint8_t& At(uint32_t address) { return m_memory[address & kAddressMask]; }

  void Transaction(const Bit& first) {
    const uint8_t code = ReceiveByte(&first);
    if (code < kReadMemory || code > kPeek) throw Abort{false};
    Answer(false);
    switch (code) {
      case kReadMemory: {
        const uint32_t start = ReceiveAddress();
        const uint32_t end = ReceiveAddress();
        const uint32_t count = end - start + 1;
        uint32_t crc = 0;
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t b = At(start + i);
          crc = Crc32(crc, &b, 0);
          SendByte(b, i);
        }
        SendCrc(crc, count);
        Finish();
        break;
      }
      case kWriteMemory: {
        const uint32_t start = ReceiveAddress();
        const uint32_t end = ReceiveAddress();
        const uint32_t count = end - start + 1;
        uint32_t crc = 0;
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t b = Receive();
          At(start + i) = b;
          crc = Crc32(crc, &b, 0);
        }
        SendCrc(crc, 0);
        Finish();
        break;
      }
      case kExecute: {
        uint32_t address = 0;
        for (int i = 0; i < 3; ++i) address = (address << 8) | Receive();
        address = (address << 8) | ReceiveByte();
        {
          std::lock_guard lock(m_stateMutex);
          m_executed.push_back(address);
          if (m_executed.size() > kExecutedKept) m_executed.pop_front();
          ++m_executeCount;
        }
        Answer(false, true);
        break;
      }
      case kPoke: {
        const uint32_t address = ReceiveAddress();
        const uint8_t count = ReceiveByte();
        for (uint32_t i = 0; i < count; ++i) {
          Answer(false);
          At(address + i) = ReceiveByte();
        }
        Answer(false, true);
        break;
      }
      case kPeek: {
        const uint32_t address = ReceiveAddress();
        const uint8_t count = ReceiveByte();
        Answer(false, count == 0);
        if (count == 0) break;
        for (uint32_t i = 0; i < count; ++i) SendByte(At(address + i), i);
        Finish();
        break;
      }
      default:
        break;
    }
  }
};

// Computed once per process; every console starts from a copy.
const std::vector<uint8_t>& SimConsole::InitialMemory() {
  static const std::vector<uint8_t> memory = [] {
    std::vector<uint8_t> bytes(kMemorySize);
    for (uint32_t a = 0; a < kMemorySize; ++a) bytes[a] = InitialByte(a);
    return bytes;
  }();
  return memory;
}

SimConsole::SimConsole() : SimConsole(Options{}) {}
SimConsole::SimConsole(Options options) : m_impl(std::make_unique<Impl>(options)) {}
SimConsole::~SimConsole() = default;

PortIo& SimConsole::Port() {
  return m_impl->m_cable;
}
VirtualCable& SimConsole::Cable() {
  return m_impl->m_cable;
}

// A run at a time up to the end of memory, where the address wraps: a fuzz target reads all
// 16 MiB after each input.
std::span<const uint8_t> SimConsole::Memory() const {
  return {m_impl->m_memory.get(), kMemorySize};
}

std::vector<uint8_t> SimConsole::Read(uint32_t address, uint32_t count) const {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count;) {
    const uint32_t at = (address + i) & kAddressMask;
    const uint32_t run = std::min(count - i, kMemorySize - at);
    std::memcpy(bytes.data() + i, m_impl->m_memory.get() + at, run);
    i += run;
  }
  return bytes;
}

void SimConsole::Write(uint32_t address, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    m_impl->m_memory[(address + static_cast<uint32_t>(i)) & kAddressMask] = bytes[i];
  }
}

std::vector<uint32_t> SimConsole::ExecutedAddresses() const {
  std::lock_guard lock(m_impl->m_stateMutex);
  return {m_impl->m_executed.begin(), m_impl->m_executed.end()};
}

uint64_t SimConsole::ExecuteCount() const {
  std::lock_guard lock(m_impl->m_stateMutex);
  return m_impl->m_executeCount;
}

void SimConsole::SetQuietTime(std::chrono::milliseconds quietTime) {
  m_impl->m_quietMs.store(quietTime.count());
}

void SimConsole::ReturnToStart() {
  const uint64_t ticket = m_impl->m_returnRequests.fetch_add(1) + 1;
  m_impl->m_cable.Wake();
  std::unique_lock lock(m_impl->m_stateMutex);
  m_impl->m_stateCv.wait(lock, [&] { return m_impl->m_returnsServed.load() >= ticket; });
}

void SimConsole::AwaitIdle() {
  const uint32_t target = m_impl->m_cable.Changes();
  std::unique_lock lock(m_impl->m_stateMutex);
  m_impl->m_stateCv.wait(lock, [&] {
    return m_impl->m_atStart && static_cast<int32_t>(m_impl->m_seenShown - target) >= 0;
  });
}

void SimConsole::StopAnsweringAfter(uint32_t answers, FaultScope scope) {
  m_impl->PostFault([=](Faults& f) {
    f.stop.Set(scope);
    f.stopAfter = answers;
  });
}

void SimConsole::WrongParityOnReplyByte(uint32_t index, FaultScope scope) {
  m_impl->PostFault([=](Faults& f) {
    f.parity.Set(scope);
    f.parityByte = index;
  });
}

void SimConsole::WrongCrc(FaultScope scope) {
  m_impl->PostFault([=](Faults& f) { f.crc.Set(scope); });
}

void SimConsole::Glitch(Line line, uint32_t reads, FaultScope scope) {
  m_impl->PostFault([=](Faults& f) {
    f.glitch.Set(scope);
    f.glitchLine = line;
    f.glitchReads = static_cast<uint8_t>(reads);
  });
}

void SimConsole::SlowAnswers(std::chrono::milliseconds delay, FaultScope scope) {
  m_impl->PostFault([=](Faults& f) {
    f.slow.Set(scope);
    f.slowDelay = delay;
  });
}

void SimConsole::PullCable(FaultScope scope) {
  m_impl->PostFault([=](Faults& f) { f.pull.Set(scope); });
}

void SimConsole::RandomFaults(uint64_t seed, double flipProbability, double dropProbability,
                              FaultScope scope) {
  m_impl->PostFault([=](Faults& f) {
    f.random.Set(scope);
    f.seed = seed;
    f.flipProbability = flipProbability;
    f.dropProbability = dropProbability;
  });
}

void SimConsole::FlickerUnusedLine() {
  m_impl->m_cable.SetFlicker(0x40);
}

void SimConsole::ClearFaults() {
  m_impl->PostFault([](Faults& f) { f = Faults{}; });
  m_impl->m_cable.SetPulled(false);
  m_impl->m_cable.SetFlicker(0);
}

std::vector<SimConsole::RandomFault> SimConsole::RandomFaultLog() const {
  std::lock_guard lock(m_impl->m_stateMutex);
  return m_impl->m_randomLog;
}

uint32_t SimConsole::ChangeCount() const {
  return m_impl->m_cable.Changes();
}
uint64_t SimConsole::TurnViolations() const {
  return m_impl->m_cable.TurnViolations();
}
uint64_t SimConsole::CompletedTransactions() const {
  return m_impl->m_completed.load();
}
uint64_t SimConsole::BegunTransactions() const {
  return m_impl->m_begun.load();
}

}  // namespace korvane
