#include "sim/VirtualCable.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "link/Cable.h"
#include "link/Link.h"
#include "platform/LptPorts.h"
#include "platform/Tick.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace korvane {

namespace {

// The PC's time-out: after it, a new change is fair.
constexpr uint32_t kGiveUpMs = CLink::kTimeoutMs;

// How long the console's end, sharing a processor with the PC's, hands it over before it
// blocks: the PC runs meanwhile, and a hand-over by yielding costs far less than a wake-up
// through the kernel.
constexpr auto kYieldTime = std::chrono::microseconds(200);

// The processor the calling thread runs on, or -1 where that cannot be known.
int CurrentCpu() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessorNumber());
#else
  return sched_getcpu();
#endif
}

// Each end polls the other's processor number: a store that changes nothing would still
// take the line away from it.
void StoreIfChanged(std::atomic<int>& at, int value) {
  if (at.load(std::memory_order_relaxed) != value) at.store(value, std::memory_order_relaxed);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

uint8_t StatusOf(bool dataIn, bool handshakeIn) {
  return static_cast<uint8_t>(VirtualCable::kIdleStatusBits |
                              cable::StatusLines(dataIn, handshakeIn));
}

}  // namespace

uint16_t VirtualCable::ReadPort(uint16_t port) {
  if (port == kDataPort) return static_cast<uint8_t>(m_pc.load(std::memory_order_relaxed));
  if (port != kStatusPort) return 0xFF;
  const uint64_t reads = m_statusReads.fetch_add(1, std::memory_order_relaxed);
  const uint8_t flicker = (reads & 1) ? m_flicker.load(std::memory_order_relaxed) : 0;
  uint64_t word = m_console.load(std::memory_order_acquire);
  // An answer is due: past a few reads, polling only keeps a console that shares this
  // processor from giving it.
  const bool due = (word & (kInTransaction | kPulled)) == kInTransaction &&
                   static_cast<uint32_t>(word >> kAnswerShift) !=
                       static_cast<uint32_t>(m_pc.load(std::memory_order_relaxed) >> 32);
  if (!due) {
    m_dueReads = 0;
  } else if (++m_dueReads == 1) {
    StoreIfChanged(m_pcCpu, CurrentCpu());
  } else if (m_dueReads > kPcSpinReads || m_consoleCpu.load(std::memory_order_relaxed) ==
                                              m_pcCpu.load(std::memory_order_relaxed)) {
    std::this_thread::yield();
    word = m_console.load(std::memory_order_acquire);
  }
  for (;;) {
    if (word & kPulled) return kIdleStatus ^ flicker;
    const auto status = static_cast<uint8_t>(word ^ flicker);
    const auto left = static_cast<uint8_t>(word >> kGlitchReadsShift);
    if (left == 0) return status;
    const uint64_t next = word - (1ull << kGlitchReadsShift);
    if (m_console.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      return static_cast<uint8_t>(status ^ static_cast<uint8_t>(word >> kGlitchMaskShift));
    }
  }
}

void VirtualCable::WritePort(uint16_t port, uint16_t value) {
  if (port != kDataPort) return;
  m_dataWrites.fetch_add(1, std::memory_order_relaxed);
  const auto byte = static_cast<uint8_t>(value);
  const uint64_t old = m_pc.load(std::memory_order_relaxed);
  if (((old ^ byte) & cable::kClockOut) == 0) {
    m_pc.store((old & ~0xFFull) | byte);
    return;
  }

  const auto before = static_cast<uint32_t>(old >> 32);
  const uint32_t now = TickCount();
  const bool toActive = cable::ClockOutActive(byte);
  bool violation = false;
  uint64_t word = m_console.load(std::memory_order_acquire);
  for (;;) {
    uint64_t next = word;
    const auto answers = static_cast<uint32_t>(word >> kAnswerShift);
    violation = (word & kInTransaction) && !(word & kPulled) && answers != before &&
                static_cast<uint32_t>(now - m_lastChangeTick) <= kGiveUpMs;
    if (!toActive && (word & kReleaseArmed)) {
      next = WithStatus(next & ~kReleaseArmed, kIdleStatus) + (1ull << kAnswerShift);
    }
    if (toActive && (word & kAtStart) && !(word & kPulled)) {
      // A command begins: earlier unanswered changes (line pulses, resets) are settled.
      next = (next & ~kAtStart & 0xFFFFFFFFull) | kInTransaction |
             (static_cast<uint64_t>(before) << kAnswerShift);
    }
    if (next == word || m_console.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                                        std::memory_order_acquire)) {
      break;
    }
  }
  if (violation) m_violations.fetch_add(1, std::memory_order_relaxed);
  m_lastChangeTick = now;
  m_pc.store((static_cast<uint64_t>(before + 1) << 32) | (static_cast<uint64_t>(byte) << 8) | byte);
  // A last answer given between the exchange above and this store found clock-out still
  // active and left handshake-in to this change: release it (see Answer).
  if (!toActive) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    ReleaseIfArmed();
  }
  if (m_sleeping.load()) Notify();
}

VirtualCable::Change VirtualCable::LatestChange() const {
  const uint64_t pc = m_pc.load();
  const auto atChange = static_cast<uint8_t>(pc >> 8);
  return {static_cast<uint32_t>(pc >> 32), cable::ClockOutActive(atChange),
          cable::DataOutActive(atChange)};
}

VirtualCable::WaitResult VirtualCable::AwaitChange(
    uint32_t seen, std::optional<std::chrono::steady_clock::time_point> deadline,
    uint32_t spinPolls) {
  const auto ready = [&]() -> std::optional<WaitResult> {
    if (Changes() != seen) return WaitResult::kChanged;
    if (m_woken.load(std::memory_order_relaxed) && m_woken.exchange(false))
      return WaitResult::kWoken;
    return std::nullopt;
  };
  const int cpu = CurrentCpu();
  StoreIfChanged(m_consoleCpu, cpu);
  if (cpu < 0 || cpu != m_pcCpu.load(std::memory_order_relaxed)) {
    for (uint32_t i = 0; i < spinPolls; ++i) {
      if (const auto r = ready()) return *r;
      CpuRelax();
    }
  } else {
    // The PC's end waits on this processor: only giving it away lets the change come.
    const auto yieldUntil = std::chrono::steady_clock::now() + kYieldTime;
    for (uint32_t i = 1;; ++i) {
      if (const auto r = ready()) return *r;
      std::this_thread::yield();
      if (i % 8 == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= yieldUntil) break;
        if (deadline && now >= *deadline) return WaitResult::kTimedOut;
      }
    }
  }
  std::unique_lock lock(m_mutex);
  // Set before the last look at the count; WritePort stores the count before it looks
  // at this flag, so one of the two always sees the other.
  m_sleeping.store(true);
  WaitResult result = WaitResult::kChanged;
  for (;;) {
    if (Changes() != seen) break;
    if (m_woken.exchange(false)) {
      result = WaitResult::kWoken;
      break;
    }
    if (!deadline) {
      m_cv.wait(lock);
    } else if (m_cv.wait_until(lock, *deadline) == std::cv_status::timeout) {
      if (Changes() != seen) break;
      result = m_woken.exchange(false) ? WaitResult::kWoken : WaitResult::kTimedOut;
      break;
    }
  }
  m_sleeping.store(false);
  return result;
}

void VirtualCable::Notify() {
  std::lock_guard lock(m_mutex);
  m_cv.notify_all();
}

void VirtualCable::Wake() {
  m_woken.store(true);
  Notify();
}

void VirtualCable::Answer(const Drive& drive) {
  uint64_t word = m_console.load(std::memory_order_relaxed);
  for (;;) {
    uint64_t next = WithStatus(WithoutGlitch(word), StatusOf(drive.dataIn, drive.handshakeIn));
    next |= (static_cast<uint64_t>(drive.glitchMask) << kGlitchMaskShift) |
            (static_cast<uint64_t>(drive.glitchReads) << kGlitchReadsShift);
    next += 1ull << kAnswerShift;
    if (drive.endsTransaction) {
      next = (next & ~kInTransaction & ~kReleaseArmed) | kAtStart;
      if (drive.handshakeIn) next |= kReleaseArmed;
    }
    if (m_console.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
      break;
    }
  }
  // A PC that did not wait for this answer may have made clock-out inactive already; then
  // no later change releases handshake-in, and the next command would start with it active.
  if (drive.endsTransaction && drive.handshakeIn) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if ((m_pc.load() >> 8) & cable::kClockOut) ReleaseIfArmed();
  }
}

// Handshake-in back to inactive once clock-out is, counted as the answer to that change.
void VirtualCable::ReleaseIfArmed() {
  uint64_t word = m_console.load(std::memory_order_acquire);
  while (word & kReleaseArmed) {
    const uint64_t next = WithStatus(word & ~kReleaseArmed, kIdleStatus) + (1ull << kAnswerShift);
    if (m_console.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      return;
    }
  }
}

void VirtualCable::Glitch(uint8_t mask, uint8_t reads) {
  uint64_t word = m_console.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t next = WithoutGlitch(word) | (static_cast<uint64_t>(mask) << kGlitchMaskShift) |
                          (static_cast<uint64_t>(reads) << kGlitchReadsShift);
    if (m_console.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
      return;
    }
  }
}

bool VirtualCable::GlitchPending() const {
  return static_cast<uint8_t>(m_console.load(std::memory_order_acquire) >> kGlitchReadsShift) != 0;
}

void VirtualCable::ReleaseToStart() {
  uint64_t word = m_console.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t next =
        (WithStatus(WithoutGlitch(word), kIdleStatus) & ~kReleaseArmed & ~kInTransaction) |
        kAtStart;
    if (m_console.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
      return;
    }
  }
}

void VirtualCable::SetPulled(bool pulled) {
  if (pulled) {
    m_console.fetch_or(kPulled);
  } else {
    m_console.fetch_and(~kPulled);
  }
}

bool VirtualCable::Pulled() const {
  return (m_console.load() & kPulled) != 0;
}

}  // namespace korvane
