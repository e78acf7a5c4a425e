#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "link/Link.h"
#include "platform/PortIo.h"
#include "sim/VirtualCable.h"

namespace korvane {

// Where a fault applies. NextTransaction: during the next transaction to begin, counted
// from its first change of clock-out, then the fault is gone. FromChange(c): from the
// PC's c-th change of clock-out (see SimConsole::ChangeCount) on, until ClearFaults.
struct FaultScope {
  static FaultScope NextTransaction() { return {true, 0}; }
  static FaultScope FromChange(uint32_t change) { return {false, change}; }

  bool nextTransaction;
  uint32_t change;
};

enum class Line { kDataIn, kHandshakeIn };

// A simulated console at the far end of a virtual cable, answering the five link
// commands on its own thread. Memory is the 68000's 24-bit space: 16 MiB, address bits
// 24-31 ignored, every byte at a starting as InitialByte(a). Execute only records the
// address.
//
// Between transactions it returns to its start (both lines inactive, the next change of
// clock-out taken as bit 7 of a command): after a complete transaction as soon as
// clock-out is inactive; after an aborted one once clock-out has been quiet for the
// quiet time; and at once on ReturnToStart().
//
//   korvane::SimConsole console;
//   CLptLink link(console.Port());
//   link.Peek(0x100000, 2, out);
class SimConsole {
 public:
  struct Options {
    // Longer than any gap inside a healthy transaction; the PC keeps the same time.
    std::chrono::milliseconds quietTime{CLink::kQuietTimeMs};
    uint32_t spinPolls = VirtualCable::kDefaultSpinPolls;
  };

  static constexpr uint32_t kAddressMask = console::kAddressMask;
  static constexpr uint8_t InitialByte(uint32_t a) {
    return static_cast<uint8_t>((a ^ (a >> 8) ^ (a >> 16)) & 0xFF);
  }
  // All of memory as a console starts: InitialByte of every address.
  static const std::vector<uint8_t>& InitialMemory();

  SimConsole();
  explicit SimConsole(Options options);
  // Stops the console's thread.
  ~SimConsole();
  SimConsole(const SimConsole&) = delete;
  SimConsole& operator=(const SimConsole&) = delete;

  // The PC's end of the cable.
  PortIo& Port();
  VirtualCable& Cable();

  // Memory, for tests and tools; use only while no transaction is running.
  std::vector<uint8_t> Read(uint32_t address, uint32_t count) const;
  void Write(uint32_t address, std::span<const uint8_t> bytes);
  // All 16 MiB in place, without a copy: for what saves the memory whole.
  std::span<const uint8_t> Memory() const;
  // The latest addresses Execute was sent (at most kExecutedKept), oldest first; a
  // console left running keeps no more than that.
  static constexpr size_t kExecutedKept = 1024;
  std::vector<uint32_t> ExecutedAddresses() const;
  // Every Execute carried out, those no longer kept included.
  uint64_t ExecuteCount() const;

  void SetQuietTime(std::chrono::milliseconds quietTime);
  // Abandons whatever the console is doing and returns to its start; returns once it is
  // there. Call only while the PC is not in an operation.
  void ReturnToStart();
  // Returns once the console is at its start and has seen every change made so far
  // (after an aborted transaction: once the quiet time has passed).
  void AwaitIdle();

  // Faults. Each kind holds one setting at a time; setting it again replaces it.
  // Answers `answers` changes from the start of the scope, then none.
  void StopAnsweringAfter(uint32_t answers, FaultScope scope);
  // Reply byte `index` (0 = first byte after the turnaround) goes with a wrong parity bit.
  void WrongParityOnReplyByte(uint32_t index, FaultScope scope);
  // The CRC-32 sent after a download or upload is complemented.
  void WrongCrc(FaultScope scope);
  // A flip of the line lasting `reads` status reads (1 to 3): data-in flipped in the
  // first reads of each answer, handshake-in flipped just before each answer.
  void Glitch(Line line, uint32_t reads, FaultScope scope);
  // Each change answered only after the delay.
  void SlowAnswers(std::chrono::milliseconds delay, FaultScope scope);
  // Every status line inactive and the console deaf from then on; a NextTransaction pull
  // is plugged back when the console returns to its start, a FromChange one by
  // ClearFaults.
  void PullCable(FaultScope scope);
  // For each change: with dropProbability no answer (and none until the console returns
  // to its start), else with flipProbability the data bit flipped (the one the console
  // reads or the one it sends). The same seed gives the same faults on the same traffic.
  void RandomFaults(uint64_t seed, double flipProbability, double dropProbability,
                    FaultScope scope);
  // An unused status line (bit 6, the printer's acknowledge input) changes on every read,
  // as a floating input does, until ClearFaults: no value is ever read four times in a row.
  void FlickerUnusedLine();
  void ClearFaults();

  struct RandomFault {
    enum Kind { kFlip, kDrop };
    uint32_t change;
    Kind kind;
    bool operator==(const RandomFault&) const = default;
  };
  std::vector<RandomFault> RandomFaultLog() const;

  // Changes of clock-out the PC has made so far (modulo 2^32).
  uint32_t ChangeCount() const;
  // Times the PC changed clock-out inside a transaction before the console's answer;
  // zero for a PC that keeps the rule of turns.
  uint64_t TurnViolations() const;
  // Transactions carried out to their last answer.
  uint64_t CompletedTransactions() const;
  // Commands begun: changes of clock-out the console took as the first bit of a command.
  uint64_t BegunTransactions() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

// The process-wide console behind SystemPortIo(), started on first use and stopped at
// exit. Defined by the target korvane_port_sim.
SimConsole& SystemSimConsole();

}  // namespace korvane
