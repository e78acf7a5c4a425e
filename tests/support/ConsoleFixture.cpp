/*
 * Plays the far side of the cable for link tests by reacting to port accesses, with no thread or
 * real time involved. A write to the data port feeds one clock-out change into a state machine,
 * which gathers nine-bit groups into a frame, carries the command out and queues an answer. A
 * status read shows that answer once the shared fake clock has reached its due time. The link's
 * own sampling moves that clock on, so polling is what makes delayed answers arrive.
 */
#include "tests/support/ConsoleFixture.h"

#include <limits>

#include <zlib.h>

#include "link/Cable.h"
#include "platform/LptPorts.h"

namespace korvane::test {

namespace {

// Leaves clear only bits 4 and 5, which StatusPort fills with the two input lines.
constexpr uint8_t kOtherStatusBits = 0xCF;

bool ParityOf(uint8_t byte) {
  return (__builtin_popcount(byte) & 1) != 0;
}

void PutWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

}  // namespace

// A read stores nothing; unwritten address 0 gives 0x5B and 0x100 gives 0x8C.
uint8_t ScriptedConsole::Memory(uint32_t address) const {
  const auto it = m_memory.find(address);
  if (it != m_memory.end()) return it->second;
  // Unwritten memory holds a pattern that differs between neighbours and pages.
  return static_cast<uint8_t>(address * 0x9Du + (address >> 8) * 0x31u + 0x5Bu);
}

void ScriptedConsole::ApplyDueAnswer() {
  // The signed difference keeps the comparison right when the tick count wraps past zero.
  if (m_tx.pending && static_cast<int32_t>(m_now - m_tx.pending->due) >= 0) {
    // Quiet time runs from the due time, not from the later access that applied the answer.
    m_tx.lastActivity = m_tx.pending->due;
    if (m_tx.pending->handshake != m_tx.handshake) ++m_tx.handshakeChanges;
    m_tx.handshake = m_tx.pending->handshake;
    m_tx.dataIn = m_tx.pending->dataIn;
    m_tx.pending.reset();
  }
}

uint8_t ScriptedConsole::StatusPort() {
  ApplyDueAnswer();
  // Data-in is inverted on odd milliseconds since the fault, so polls one millisecond apart see it
  // alternate.
  const bool dataIn =
      m_tx.flickerSince ? (((m_now - *m_tx.flickerSince) & 1) != 0) != m_tx.dataIn : m_tx.dataIn;
  return static_cast<uint8_t>(kOtherStatusBits | cable::StatusLines(dataIn, m_tx.handshake));
}

void ScriptedConsole::OnDataPort(uint8_t value) {
  const bool clock = cable::ClockOutActive(value);
  const bool dataOut = cable::DataOutActive(value);
  // Must come before the checks below: an answer already due counts as activity and is no longer
  // pending, so this change is no turn violation.
  ApplyDueAnswer();
  // Back at its start once clock-out has been quiet since its own last change or answer.
  if (m_tx.clockChanges > 0 && m_now - m_tx.lastActivity >= CLink::kQuietTimeMs) Restart();
  // Data-out may move freely between clock changes; it is sampled only when clock-out changes.
  if (clock == m_tx.clock) return;
  m_tx.clock = clock;
  m_tx.lastActivity = m_now;
  const uint32_t change = ++m_tx.clockChanges;
  if (m_tx.pending || m_tx.phase == Phase::kDone) ++m_tx.turnViolations;

  const auto fault = m_tx.faults.find(change);
  const Fault rule = fault == m_tx.faults.end() ? Fault{} : fault->second;
  if (rule.kind == Fault::kSilent) m_tx.silent = true;
  if (m_tx.silent) return;
  if (rule.kind == Fault::kDataOnly) {
    m_tx.flickerSince = m_now;
    return;
  }

  // A Peek of 4 bytes takes 91 changes: 54 carry the command, the 55th fetches reply bit 0, 35
  // more the other bits, and the last ends the transaction.
  Answer answer{m_now + rule.delayMs, !m_tx.handshake, m_tx.dataIn};
  switch (m_tx.phase) {
    case Phase::kReceiving:
      TakeBit(dataOut);
      break;
    case Phase::kAwaitTurn:
      m_tx.phase = Phase::kReplying;
      answer.dataIn = ReplyBit(m_tx.nextReplyBit++);
      break;
    case Phase::kReplying:
      if (m_tx.nextReplyBit < 9 * m_tx.reply.size()) {
        answer.dataIn = ReplyBit(m_tx.nextReplyBit++);
      } else {
        m_tx.phase = Phase::kDone;
      }
      break;
    case Phase::kDone:
      return;
  }
  m_tx.pending = answer;
}

void ScriptedConsole::TakeBit(bool bit) {
  if (m_tx.bits < 8) {
    m_tx.shift = static_cast<uint8_t>((m_tx.shift << 1) | (bit ? 1 : 0));
    m_tx.parity = m_tx.parity != bit;
    ++m_tx.bits;
    return;
  }
  // A byte with wrong parity is counted but still joins the frame, so the command is carried out
  // with it.
  if (bit != m_tx.parity) ++m_tx.parityErrors;
  m_tx.frame.push_back(m_tx.shift);
  m_tx.shift = 0;
  m_tx.bits = 0;
  m_tx.parity = false;
  if (m_tx.frame.size() == FrameLength()) Carry();
}

uint32_t ScriptedConsole::FrameWord(size_t at) const {
  return static_cast<uint32_t>(m_tx.frame[at]) << 24 |
         static_cast<uint32_t>(m_tx.frame[at + 1]) << 16 |
         static_cast<uint32_t>(m_tx.frame[at + 2]) << 8 | m_tx.frame[at + 3];
}

// The whole frame's length once enough of its header has arrived to tell; an unknown
// code never completes, so the console falls silent as a real one would.
size_t ScriptedConsole::FrameLength() const {
  constexpr size_t kNotYet = std::numeric_limits<size_t>::max();
  switch (m_tx.frame[0]) {
    case cable::kReadMemory:
      return 9;
    case cable::kWriteMemory:
      // The end address is inclusive: 0x300000 to 0x300FFF gives 9 + 4096 bytes.
      return m_tx.frame.size() < 9 ? kNotYet : 9 + size_t{FrameWord(5) - FrameWord(1) + 1};
    case cable::kExecute:
      return 5;
    case cable::kPoke:
      return m_tx.frame.size() < 6 ? kNotYet : 6 + size_t{m_tx.frame[5]};
    case cable::kPeek:
      return 6;
    default:
      return kNotYet;
  }
}

void ScriptedConsole::Carry() {
  const uint32_t address = FrameWord(1);
  switch (m_tx.frame[0]) {
    case cable::kReadMemory: {
      const uint32_t count = FrameWord(5) - address + 1;
      for (uint32_t i = 0; i < count; ++i) m_tx.reply.push_back(Memory(address + i));
      PutWord(m_tx.reply, static_cast<uint32_t>(crc32(0, m_tx.reply.data(), count)));
      break;
    }
    case cable::kWriteMemory: {
      const uint32_t count = FrameWord(5) - address + 1;
      for (uint32_t i = 0; i < count; ++i) SetMemory(address + i, m_tx.frame[9 + i]);
      PutWord(m_tx.reply, static_cast<uint32_t>(crc32(0, m_tx.frame.data() + 9, count)));
      break;
    }
    case cable::kExecute:
      m_executed = address;
      break;
    case cable::kPoke:
      for (uint32_t i = 0; i < m_tx.frame[5]; ++i) SetMemory(address + i, m_tx.frame[6 + i]);
      break;
    case cable::kPeek:
      for (uint32_t i = 0; i < m_tx.frame[5]; ++i) m_tx.reply.push_back(Memory(address + i));
      break;
  }
  // Execute, Poke and a Peek of zero bytes have no reply, so the answer to their last bit ends the
  // transaction.
  m_tx.phase = m_tx.reply.empty() ? Phase::kDone : Phase::kAwaitTurn;
}

bool ScriptedConsole::ReplyBit(size_t index) const {
  const size_t byte = index / 9;
  const size_t position = index % 9;
  // Bits go out highest first, then parity: index 10 is bit 6 of byte 1, index 17 its parity bit.
  if (position < 8) return ((m_tx.reply[byte] >> (7 - position)) & 1) != 0;
  return ParityOf(m_tx.reply[byte]) != (m_tx.corruptParity == byte);
}

void DrivenLink::ReadLines() {
  // Time moves before sampling, so an answer falling due in this millisecond is already visible.
  ++m_clock;
  CLptLink::ReadLines();
  if ((m_in ^ m_lastSample) & cable::kDataIn) ++m_dataInChanges;
  m_lastSample = m_in;
}

LinkTest::LinkTest() {
  port.OnWrite([this](uint16_t p, uint8_t value) {
    if (p == kDataPort) console.OnDataPort(value);
  });
  port.OnRead(
      [this](uint16_t p) -> uint16_t { return p == kStatusPort ? console.StatusPort() : 0; });
  port.ClearWrites();
}

void LinkTest::ResetBoth() {
  // Memory and the last executed address lie outside m_tx and survive this.
  console.Restart();
  link.Reset();
}

std::vector<uint8_t> LinkTest::DataPortBytes() const {
  std::vector<uint8_t> bytes;
  for (const MemoryPortIo::Write& w : port.Writes()) {
    if (w.port == kDataPort) bytes.push_back(w.value);
  }
  return bytes;
}

}  // namespace korvane::test
