#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "link/LptLink.h"
#include "tests/support/MemoryPortIo.h"

namespace korvane::test {

// What the console does with one change of clock-out, counted from 1 in a transaction.
struct Fault {
  enum Kind {
    kDelay,     // answers as usual, delayMs after the change
    kSilent,    // never answers this change nor any later one
    kDataOnly,  // flips data-in at every poll from then on but never handshake-in
  };
  Kind kind = kDelay;
  uint32_t delayMs = 0;
};

// A console on the far side of the data and status ports. Every change of clock-out is
// answered by one change of handshake-in, shown on the status port once the fake clock
// reaches its due time; bytes come in with their parity bits, commands 8 to 12 are
// carried out on a sparse memory and their replies go out bit by bit.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(const uint32_t& clock) : m_now(clock) {}

  void OnDataPort(uint8_t value);
  uint8_t StatusPort();

  // Back to the state a transaction starts from; faults and counts are forgotten. The
  // console also does this by itself when clock-out changes after having been quiet for
  // the quiet time since its last change or answer.
  void Restart() { m_tx = {}; }
  void SetFault(uint32_t change, Fault fault) { m_tx.faults[change] = fault; }
  void SetHandshakeActive(bool active) { m_tx.handshake = active; }
  // Inverts the parity bit sent after reply byte `index`.
  void CorruptReplyParity(size_t index) { m_tx.corruptParity = index; }

  uint8_t Memory(uint32_t address) const;
  void SetMemory(uint32_t address, uint8_t value) { m_memory[address] = value; }

  // Bytes received in this transaction, command code first.
  const std::vector<uint8_t>& Received() const { return m_tx.frame; }
  const std::vector<uint8_t>& Reply() const { return m_tx.reply; }
  std::optional<uint32_t> Executed() const { return m_executed; }
  uint32_t ClockChanges() const { return m_tx.clockChanges; }
  uint32_t HandshakeChanges() const { return m_tx.handshakeChanges; }
  // Received bytes whose parity bit was wrong.
  uint32_t ParityErrors() const { return m_tx.parityErrors; }
  // Changes of clock-out made before the previous one had been answered and seen, or
  // after the transaction was over.
  uint32_t TurnViolations() const { return m_tx.turnViolations; }

 private:
  enum class Phase { kReceiving, kAwaitTurn, kReplying, kDone };
  struct Answer {
    uint32_t due;
    bool handshake;
    bool dataIn;
  };

  void ApplyDueAnswer();
  void TakeBit(bool bit);
  size_t FrameLength() const;
  uint32_t FrameWord(size_t at) const;
  void Carry();
  bool ReplyBit(size_t index) const;

  const uint32_t& m_now;
  std::map<uint32_t, uint8_t> m_memory;
  std::optional<uint32_t> m_executed;

  // Everything that Restart forgets.
  struct Transaction {
    bool clock = false;
    bool handshake = false;
    bool dataIn = false;
    std::optional<Answer> pending;
    std::optional<uint32_t> flickerSince;
    bool silent = false;
    Phase phase = Phase::kReceiving;
    uint8_t shift = 0;
    int bits = 0;
    bool parity = false;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> reply;
    size_t nextReplyBit = 0;
    std::optional<size_t> corruptParity;
    std::map<uint32_t, Fault> faults;
    uint32_t clockChanges = 0;
    uint32_t handshakeChanges = 0;
    uint32_t parityErrors = 0;
    uint32_t turnViolations = 0;
    uint32_t lastActivity = 0;
  } m_tx;
};

// CLptLink with the clock driven by the test: every sample of the lines moves it on by one
// millisecond, so a wait polls exactly once per millisecond of fake time; looking at the
// tick count costs no time, and a sleep moves the clock on by its length.
class DrivenLink : public CLptLink {
 public:
  DrivenLink(PortIo& port, uint32_t& clock) : CLptLink(port), m_clock(clock) {}

  void ReadLines() override;
  void WriteLines() override { CLptLink::WriteLines(); }
  void SetLines(uint8_t in, uint8_t out) {
    m_in = in;
    m_out = out;
  }
  uint8_t In() const { return m_in; }
  uint8_t Out() const { return m_out; }
  // The tick count most recently handed to the link.
  uint32_t LastTick() const { return m_lastTick; }
  // Samples whose data-in differed from the sample before.
  uint32_t DataInChangesSeen() const { return m_dataInChanges; }
  // Fake milliseconds spent asleep so far.
  uint64_t Slept() const { return m_slept; }

 protected:
  uint32_t TickCount() override {
    m_lastTick = m_clock;
    return m_clock;
  }
  void SleepMs(uint32_t milliseconds) override {
    m_clock += milliseconds;
    m_slept += milliseconds;
  }

 private:
  uint32_t& m_clock;
  uint32_t m_lastTick = 0;
  uint8_t m_lastSample = 0;
  uint32_t m_dataInChanges = 0;
  uint64_t m_slept = 0;
};

// The exception a call ends with, or none.
template <typename Call>
std::optional<CLink::LinkException> Failure(Call&& call) {
  try {
    call();
  } catch (CLink::LinkException e) {
    return e;
  }
  return std::nullopt;
}

// A link on an in-memory port wired to a scripted console, at the idle state with the
// construction write already cleared from the record.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest();

  // Console and link back to idle, as a caller's Reset leaves them between transactions.
  void ResetBoth();
  std::vector<uint8_t> DataPortBytes() const;

  uint32_t clock = 1000;
  ScriptedConsole console{clock};
  MemoryPortIo port;
  DrivenLink link{port, clock};
};

}  // namespace korvane::test
