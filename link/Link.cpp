#include "link/Link.h"

#include <algorithm>
#include <stdexcept>

#include "link/Cable.h"
#include "platform/Tick.h"

namespace {

using namespace korvane::cable;

// While the link keeps the quiet time, a sample of a status that does not settle gives up
// after this long: it counts as no change.
constexpr uint32_t kQuietSampleLimitMs = 2;

void PutAddress(uint8_t* at, uint32_t address) {
  at[0] = static_cast<uint8_t>(address >> 24);
  at[1] = static_cast<uint8_t>(address >> 16);
  at[2] = static_cast<uint8_t>(address >> 8);
  at[3] = static_cast<uint8_t>(address);
}

}  // namespace

void CLink::Reset() {
  m_in = 0;
  m_out = 0;
}

uint32_t CLink::TickCount() {
  return korvane::TickCount();
}

void CLink::SleepMs(uint32_t milliseconds) {
  korvane::SleepMs(milliseconds);
}

CLink::ScopedWait::ScopedWait(CLink& link, uint32_t start_, uint32_t limit_)
    : start(start_), limit(limit_), lastLook(start_), m_link(link) {
  m_link.m_wait = this;
}

bool CLink::WaitOverdue() {
  if (m_wait == nullptr) return false;
  const uint32_t now = TickCount();
  m_wait->lookGap = std::max(m_wait->lookGap, static_cast<uint32_t>(now - m_wait->lastLook));
  m_wait->lastLook = now;
  const bool overdue = static_cast<uint32_t>(now - m_wait->start) > m_wait->limit;
  if (overdue) m_wait->unsettled = true;
  return overdue;
}

void CLink::NoteClockChange() {
  m_lastChange = TickCount();
}

void CLink::AssumeMidFrame(uint32_t quietForMs) {
  constexpr uint32_t kQuiet = kQuietTimeMs + kQuietMarginMs;
  m_lastChange = TickCount() - (quietForMs < kQuiet ? quietForMs : kQuiet);
  m_lastHandshakeChange = m_lastChange;
  m_failed = true;
}

void CLink::PcPaused(uint32_t ms) {
  m_timeoutCause = TimeoutCause::PcPaused;
  m_pcPauseMs = ms;
  throw LINK_TIMEOUT;
}

// A console may answer after the PC gave up, and one that counts its quiet time from its
// own last change then needs that much longer: the wait runs from the later of the PC's
// last change and the last change of handshake-in it has seen, and watches the lines for
// as long as an answer to the PC's last change could still come. A console that goes on
// changing its lines after that cannot hold the PC.
void CLink::AwaitQuiet() {
  if (!m_failed) return;
  constexpr uint32_t kQuiet = kQuietTimeMs + kQuietMarginMs;
  const uint8_t in = m_in;
  uint32_t quietSince = m_lastChange;
  if (static_cast<int32_t>(m_lastHandshakeChange - quietSince) > 0) {
    quietSince = m_lastHandshakeChange;
  }
  bool baseline = false;
  uint8_t previous = 0;
  for (;;) {
    const uint32_t now = TickCount();
    const auto quietFor = static_cast<uint32_t>(now - quietSince);
    if (quietFor > kQuiet) break;
    if (static_cast<uint32_t>(now - m_lastChange) > kQuietTimeMs) {
      SleepMs(kQuiet + 1 - quietFor);
      continue;
    }
    SleepMs(1);
    {
      // A status that does not settle gives up within a few milliseconds: it shows no
      // change.
      ScopedWait sample(*this, TickCount(), kQuietSampleLimitMs);
      ReadLines();
    }
    if (baseline && ((m_in ^ previous) & kHandshakeIn)) quietSince = TickCount();
    previous = m_in;
    baseline = true;
  }
  m_in = in;
  m_failed = false;
}

// The time test comes before the comparison: a sample taken after the limit fails even
// when it shows the change. Only handshake-in ends the wait, in either direction.
// A healthy wait samples the lines every few microseconds. When the sample that finds the
// wait overdue comes after a gap of the PC's own longer than the whole limit, or after a
// gap of more than the margin and shows the answer, the PC was away when the answer was due
// (a stopped process): the time-out is the PC's, not the console's. A sample that gave up
// on a status that never settled looked at the clock all along, so its gaps are short: that
// is the cable's; one that was stopped while it read shows the gap between its looks.
void CLink::AwaitHandshakeChange(uint8_t reference, uint32_t start) {
  ScopedWait wait(*this, start, kTimeoutMs);
  uint32_t sampled = start;
  for (;;) {
    wait.NewSample(sampled);
    ReadLines();
    const uint32_t now = TickCount();
    const bool changed = ((m_in ^ reference) & kHandshakeIn) != 0;
    if (changed) m_lastHandshakeChange = now;
    if (static_cast<uint32_t>(now - start) > kTimeoutMs) {
      const uint32_t gap = std::max(wait.lookGap, static_cast<uint32_t>(now - wait.lastLook));
      if (gap > kTimeoutMs || (!wait.unsettled && changed && gap > kQuietMarginMs)) PcPaused(gap);
      throw LINK_TIMEOUT;
    }
    if (changed) break;
    sampled = now;
  }
}

// Inside a transaction the console takes a gap of its quiet time as the end of it and the
// PC's next change as the start of a new command; a PC that was held up that long (a
// descheduled process, a suspended machine) gives up rather than send it.
uint32_t CLink::ChangeClock() {
  if (m_stop != nullptr && *m_stop != 0) throw Stopped{};
  const uint32_t now = TickCount();
  if (m_inTransaction && m_changedInTransaction &&
      static_cast<uint32_t>(now - m_lastChange) > kQuietTimeMs - kQuietMarginMs) {
    PcPaused(now - m_lastChange);
  }
  m_out ^= kClockOut;
  WriteLines();
  m_lastChange = now;
  m_changedInTransaction = true;
  return TickCount();
}

void CLink::SendByte(uint8_t value, bool withParity) {
  uint8_t reference = m_in;
  uint8_t parity = 0;
  for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
    const uint8_t bit = (value & mask) ? 1 : 0;
    m_out = static_cast<uint8_t>((m_out & ~kDataOut) | bit);
    parity ^= bit;
    AwaitHandshakeChange(reference, ChangeClock());
    reference = m_in;
  }
  if (withParity) {
    m_out = static_cast<uint8_t>((m_out & ~kDataOut) | parity);
    AwaitHandshakeChange(reference, ChangeClock());
  }
}

uint8_t CLink::ReceiveByte() {
  uint8_t reference = m_in;
  uint8_t result = 0;
  uint8_t parity = 0;
  for (int i = 0; i < 8; ++i) {
    AwaitHandshakeChange(reference, TickCount());
    const uint8_t bit = (m_in & kDataIn) ? 1 : 0;
    result = static_cast<uint8_t>((result << 1) | bit);
    parity ^= bit;
    reference = m_in;
    ChangeClock();
  }
  AwaitHandshakeChange(reference, TickCount());
  const uint8_t parityBit = (m_in & kDataIn) ? 1 : 0;
  // The parity bit stays unacknowledged on a mismatch.
  if (parityBit != parity) throw LINK_DATA_ERROR;
  ChangeClock();
  return result;
}

void CLink::Turnaround() {
  ChangeClock();
}

void CLink::WaitAck() {
  AwaitHandshakeChange(m_in, TickCount());
}

void CLink::Transact(uint8_t code, uint64_t payloadLength, const uint8_t* payload,
                     uint64_t replyLength, uint8_t* reply) {
  Run(code, {{payload, payloadLength}}, replyLength, reply);
}

// The payload goes out piece by piece, each straight from where it lies, so that a
// block is never copied into a frame of its own.
void CLink::Run(uint8_t code, std::initializer_list<Piece> payload, uint64_t replyLength,
                uint8_t* reply) {
  if (m_stop != nullptr && *m_stop != 0) throw Stopped{};
  AwaitQuiet();
  m_timeoutCause = TimeoutCause::Console;
  m_lastHandshakeChange = m_lastChange;
  uint64_t total = 1 + replyLength;
  for (const Piece& piece : payload) total += piece.length;
  uint64_t done = 0;
  auto crossed = [&] {
    if (m_progress != nullptr) m_progress->OnProgress(++done, total);
  };

  struct InTransaction {
    CLink& link;
    explicit InTransaction(CLink& l) : link(l) {
      link.m_inTransaction = true;
      link.m_changedInTransaction = false;
    }
    ~InTransaction() { link.m_inTransaction = false; }
  } inTransaction(*this);
  try {
    SendByte(code, true);
    crossed();
    for (const Piece& piece : payload) {
      for (uint64_t i = 0; i < piece.length; ++i) {
        SendByte(piece.data[i], true);
        crossed();
      }
    }
    if (replyLength == 0) return;
    Turnaround();
    for (uint64_t i = 0; i < replyLength; ++i) {
      reply[i] = ReceiveByte();
      crossed();
    }
    WaitAck();
  } catch (...) {
    // Whatever ended it, the console may be anywhere in the frame.
    m_failed = true;
    throw;
  }
}

void CLink::ReadMemory(uint32_t start, uint32_t end, uint8_t* buffer) {
  uint8_t frame[8];
  PutAddress(frame, start);
  PutAddress(frame + 4, end);
  const uint32_t count = end - start + 1;
  Run(kReadMemory, {{frame, sizeof frame}}, uint64_t{count} + 4, buffer);
}

void CLink::WriteMemory(uint32_t start, uint32_t end, uint8_t* data) {
  uint8_t head[8];
  PutAddress(head, start);
  PutAddress(head + 4, end);
  const uint32_t count = end - start + 1;
  Run(kWriteMemory, {{head, sizeof head}, {data, count}}, 4, data);
}

void CLink::Execute(uint32_t address) {
  uint8_t frame[4];
  PutAddress(frame, address);
  Run(kExecute, {{frame, sizeof frame}}, 0, nullptr);
}

void CLink::Poke(uint32_t address, uint32_t count, const uint8_t* bytes) {
  if (count > kMaxCount) throw std::length_error("Poke: more bytes than one frame carries");
  uint8_t head[5];
  PutAddress(head, address);
  head[4] = static_cast<uint8_t>(count);
  Run(kPoke, {{head, sizeof head}, {bytes, count}}, 0, nullptr);
}

void CLink::Peek(uint32_t address, uint32_t count, uint8_t* out) {
  if (count > kMaxCount) throw std::length_error("Peek: more bytes than one frame carries");
  uint8_t frame[5];
  PutAddress(frame, address);
  frame[4] = static_cast<uint8_t>(count);
  Run(kPeek, {{frame, sizeof frame}}, count, out);
}
