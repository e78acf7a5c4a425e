#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "link/Cable.h"
#include "platform/PortIo.h"

namespace korvane {

// The four-wire cable with both of its ends. The PC end is a PortIo: writes to the data
// port drive data-out (D0) and clock-out (D1), reads of the status port show data-in
// (bit 4) and handshake-in (bit 5), all active low. The console end is the rest of the
// class, used by the simulated console on its own thread.
//
// Every change of clock-out is counted, so the console never misses one however late
// it looks, and each carries the data-out level of the write that made it. The cable
// also keeps the rule of turns: inside a transaction the PC must not change clock-out
// again before the console has answered, unless it gave up waiting (more than 500 ms).
class VirtualCable final : public PortIo {
 public:
  // The status bits the cable does not use read as an undriven port with pull-ups reads
  // them: bits 0-3 and 6 high, bit 7 (the inverted Busy input) low.
  static constexpr uint8_t kIdleStatusBits = 0x4F;
  // Both console lines inactive: also what a pulled cable reads.
  static constexpr uint8_t kIdleStatus = kIdleStatusBits | cable::kDataIn | cable::kHandshakeIn;
  // How often the console end polls before it gives way while waiting for a change.
  static constexpr uint32_t kDefaultSpinPolls = 4000;
  // Status reads the PC may spend on an answer that is due before each read gives way to
  // the console's thread.
  static constexpr uint32_t kPcSpinReads = 64;

  VirtualCable() = default;
  VirtualCable(const VirtualCable&) = delete;
  VirtualCable& operator=(const VirtualCable&) = delete;

  // The PC end. The data port reads back its last byte; other ports read 0xFF and ignore
  // writes.
  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;

  uint64_t StatusReads() const { return m_statusReads.load(std::memory_order_relaxed); }
  uint64_t DataWrites() const { return m_dataWrites.load(std::memory_order_relaxed); }
  // Changes of clock-out made inside a transaction before the previous one was answered,
  // less than 500 ms after it.
  uint64_t TurnViolations() const { return m_violations.load(std::memory_order_relaxed); }

  // The console end.
  struct Change {
    uint32_t count;      // changes of clock-out so far (wraps modulo 2^32)
    bool clockActive;    // level after the latest change
    bool dataOutActive;  // data-out as written together with the latest change
  };
  uint32_t Changes() const { return static_cast<uint32_t>(m_pc.load() >> 32); }
  Change LatestChange() const;

  enum class WaitResult { kChanged, kWoken, kTimedOut };
  // Returns once Changes() differs from seen, Wake() was called, or the deadline passed.
  // Polls spinPolls times first, then blocks; while the PC's end last waited on this
  // thread's processor, gives the processor away for a while instead of polling.
  WaitResult AwaitChange(uint32_t seen,
                         std::optional<std::chrono::steady_clock::time_point> deadline,
                         uint32_t spinPolls);
  // Ends the current (or next) AwaitChange early.
  void Wake();

  struct Drive {
    bool dataIn = false;
    bool handshakeIn = false;
    // Bits of the status byte shown flipped for the next glitchReads reads.
    uint8_t glitchMask = 0;
    uint8_t glitchReads = 0;
    // The last answer of a transaction: from here the cable waits for the next command,
    // and if handshake-in is left active it is released as soon as clock-out goes
    // inactive (in the same write, so a PC that starts its next command at once never
    // sees a stale handshake).
    bool endsTransaction = false;
  };
  // One answer to the latest change of clock-out.
  void Answer(const Drive& drive);
  // Shows the status with mask flipped for the next reads, without changing the lines.
  void Glitch(uint8_t mask, uint8_t reads);
  bool GlitchPending() const;
  // Both lines inactive, no glitch, waiting for a command.
  void ReleaseToStart();
  void SetPulled(bool pulled);
  bool Pulled() const;
  // Status bits shown flipped on every other read, whatever the console drives: a floating
  // input or a noisy line. 0 for none.
  void SetFlicker(uint8_t mask) { m_flicker.store(mask, std::memory_order_relaxed); }

 private:
  // Console-driven word: status, glitch, flags, and the count of answers given.
  static constexpr uint64_t kGlitchMaskShift = 8;
  static constexpr uint64_t kGlitchReadsShift = 16;
  static constexpr uint64_t kPulled = 1ull << 24;
  static constexpr uint64_t kReleaseArmed = 1ull << 25;
  static constexpr uint64_t kAtStart = 1ull << 26;
  static constexpr uint64_t kInTransaction = 1ull << 27;
  static constexpr uint64_t kAnswerShift = 32;

  static uint64_t WithStatus(uint64_t word, uint8_t status) { return (word & ~0xFFull) | status; }
  static uint64_t WithoutGlitch(uint64_t word) { return word & ~0xFFFF00ull; }
  void Notify();
  void ReleaseIfArmed();

  // Console end: lines, glitch, flags, answers. Written by both threads (CAS).
  alignas(64) std::atomic<uint64_t> m_console{kIdleStatus | kAtStart};
  // PC end: bits 0-7 the data byte, 8-15 the byte of the latest change, 32-63 the count
  // of changes. Written only by the PC's thread.
  alignas(64) std::atomic<uint64_t> m_pc{0xFF | (0xFFull << 8)};
  // Touched by the PC's thread on every access: kept off the lines the console polls.
  alignas(64) uint32_t m_lastChangeTick = 0;
  uint32_t m_dueReads = 0;  // status reads since the console owes an answer
  std::atomic<uint64_t> m_statusReads{0};
  std::atomic<uint8_t> m_flicker{0};
  std::atomic<uint64_t> m_dataWrites{0};
  std::atomic<uint64_t> m_violations{0};

  // The processor each end last waited on: while they are the same, a spinning end only
  // keeps the other from running. Written only when they change, read on every wait: a
  // line of their own.
  alignas(64) std::atomic<int> m_pcCpu{-1};
  std::atomic<int> m_consoleCpu{-2};

  alignas(64) std::atomic<bool> m_sleeping{false};
  std::atomic<bool> m_woken{false};
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

}  // namespace korvane
