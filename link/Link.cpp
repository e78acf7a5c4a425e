#include "link/Link.h"

#include <cstring>
#include <memory>

#include "platform/Tick.h"

namespace {

constexpr uint8_t kDataOut = 0x01;
constexpr uint8_t kDataIn = 0x10;
constexpr uint8_t kHandshakeIn = 0x20;

constexpr uint8_t kReadMemory = 0x08;
constexpr uint8_t kWriteMemory = 0x09;
constexpr uint8_t kExecute = 0x0A;
constexpr uint8_t kPoke = 0x0B;
constexpr uint8_t kPeek = 0x0C;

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

// The time test comes before the comparison: a sample taken after the limit fails even
// when it shows the change. Only handshake-in ends the wait, in either direction.
void CLink::AwaitHandshakeChange(uint8_t reference, uint32_t start) {
  for (;;) {
    ReadLines();
    if (static_cast<uint32_t>(TickCount() - start) > kTimeoutMs) throw LINK_TIMEOUT;
    if ((m_in ^ reference) & kHandshakeIn) return;
  }
}

void CLink::SendByte(uint8_t value, bool withParity) {
  uint8_t reference = m_in;
  uint8_t parity = 0;
  for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
    const uint8_t bit = (value & mask) ? 1 : 0;
    m_out = static_cast<uint8_t>((m_out & ~kDataOut) | bit);
    ToggleClock();
    parity ^= bit;
    WriteLines();
    AwaitHandshakeChange(reference, TickCount());
    reference = m_in;
  }
  if (withParity) {
    m_out = static_cast<uint8_t>((m_out & ~kDataOut) | parity);
    ToggleClock();
    WriteLines();
    AwaitHandshakeChange(reference, TickCount());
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
    ToggleClock();
    WriteLines();
  }
  AwaitHandshakeChange(reference, TickCount());
  const uint8_t parityBit = (m_in & kDataIn) ? 1 : 0;
  // The parity bit stays unacknowledged on a mismatch.
  if (parityBit != parity) throw LINK_DATA_ERROR;
  ToggleClock();
  WriteLines();
  return result;
}

void CLink::Turnaround() {
  ToggleClock();
  WriteLines();
}

void CLink::WaitAck() {
  AwaitHandshakeChange(m_in, TickCount());
}

void CLink::Transact(uint8_t code, uint32_t payloadLength, const uint8_t* payload,
                     uint32_t replyLength, uint8_t* reply) {
  const uint64_t total = 1ull + payloadLength + replyLength;
  uint64_t done = 0;
  auto crossed = [&] {
    if (m_progress != nullptr) m_progress->OnProgress(++done, total);
  };

  SendByte(code, true);
  crossed();
  for (uint32_t i = 0; i < payloadLength; ++i) {
    SendByte(payload[i], true);
    crossed();
  }
  if (replyLength == 0) return;
  Turnaround();
  for (uint32_t i = 0; i < replyLength; ++i) {
    reply[i] = ReceiveByte();
    crossed();
  }
  WaitAck();
}

void CLink::ReadMemory(uint32_t start, uint32_t end, uint8_t* buffer) {
  uint8_t frame[8];
  PutAddress(frame, start);
  PutAddress(frame + 4, end);
  Transact(kReadMemory, sizeof frame, frame, end - start + 5, buffer);
}

void CLink::WriteMemory(uint32_t start, uint32_t end, uint8_t* data) {
  const uint32_t count = end - start + 1;
  const uint32_t frameLength = end - start + 9;
  auto frame = std::make_unique_for_overwrite<uint8_t[]>(frameLength);
  PutAddress(frame.get(), start);
  PutAddress(frame.get() + 4, end);
  if (count != 0) std::memcpy(frame.get() + 8, data, count);
  Transact(kWriteMemory, frameLength, frame.get(), 4, data);
}

void CLink::Execute(uint32_t address) {
  uint8_t frame[4];
  PutAddress(frame, address);
  Transact(kExecute, sizeof frame, frame, 0, nullptr);
}

void CLink::Poke(uint32_t address, uint32_t count, const uint8_t* bytes) {
  const uint32_t frameLength = count + 5;
  auto frame = std::make_unique_for_overwrite<uint8_t[]>(frameLength);
  PutAddress(frame.get(), address);
  frame[4] = static_cast<uint8_t>(count);
  if (count != 0) std::memcpy(frame.get() + 5, bytes, count);
  Transact(kPoke, frameLength, frame.get(), 0, nullptr);
}

void CLink::Peek(uint32_t address, uint32_t count, uint8_t* out) {
  uint8_t frame[5];
  PutAddress(frame, address);
  frame[4] = static_cast<uint8_t>(count);
  Transact(kPeek, sizeof frame, frame, count, out);
}
