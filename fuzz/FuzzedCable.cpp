#include "fuzz/FuzzedCable.h"

#include <algorithm>

#include "link/Cable.h"
#include "platform/LptPorts.h"

namespace korvane::fuzz {

namespace {

using namespace cable;
constexpr uint64_t kTimeoutUs = uint64_t{CLink::kTimeoutMs} * 1000;
// Reads allowed once the tick count has shown the time-out passed: enough for a debounced
// sample or two, not for a wait that goes on.
constexpr uint32_t kReadsAfterTimeout = 64;
// Far beyond any time-out: a wait still polling here has none.
constexpr uint64_t kHopelessUs = 10'000'000;

std::vector<uint8_t> Bytes(const uint8_t* bits, uint64_t count, const char* wrongParity) {
  std::vector<uint8_t> bytes;
  for (uint64_t i = 0; i < count; ++i, bits += 9) {
    uint8_t value = 0;
    int ones = 0;
    for (int k = 0; k < 8; ++k) {
      value = static_cast<uint8_t>(value << 1 | bits[k]);
      ones += bits[k];
    }
    Check((ones & 1) == bits[8], wrongParity);
    bytes.push_back(value);
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> WireRecord::Sent(size_t limit) const {
  return Bytes(dataOut.data(), std::min(dataOut.size() / 9, limit),
               "a byte sent with a wrong parity bit");
}

std::vector<uint8_t> WireRecord::Reply(uint64_t sent, uint64_t received) const {
  Check(dataInBefore.size() == 9 * sent + 9 * received + 1,
        "the changes of a transaction miscounted");
  return Bytes(dataInBefore.data() + 9 * sent + 1, received,
               "a reply byte taken with a wrong parity bit");
}

std::vector<uint8_t> WireRecord::Acknowledged(uint64_t sent) const {
  // Reply bit j is the sample before change 9 * sent + 1 + j; byte i is acknowledged once
  // the change after its parity bit exists.
  const uint64_t first = 9 * sent + 1;
  const uint64_t whole = dataInBefore.size() > first ? (dataInBefore.size() - first) / 9 : 0;
  return Bytes(dataInBefore.data() + first, whole,
               "a reply byte acknowledged with a wrong parity bit");
}

void FuzzedCable::NextRun() {
  if (m_script.Empty()) {
    // The console's last state stays (a flicker too); a read costs at least a millisecond
    // from here, so that waiting out a time-out or a quiet time takes few reads.
    m_runLeft = UINT32_MAX;
    m_stepUs = std::max<uint64_t>(m_stepUs, 1000);
    return;
  }
  m_status = m_script.Byte();
  const uint8_t control = m_script.Byte();
  m_flicker = m_script.Byte();
  m_runLeft = (control & 0x0F) + 1u;
  m_stepUs = kStepUs[control >> 4];
}

uint16_t FuzzedCable::ReadPort(uint16_t port) {
  if (port != kStatusPort) return port == kDataPort ? m_lastWrite : 0xFF;
  if (m_runLeft == 0) NextRun();
  --m_runLeft;
  m_nowUs += m_stepUs;
  Check(SinceLastWriteUs() < kHopelessUs, "a wait went on ten seconds past the last write");
  // At rest after a failure the link may watch the lines while it keeps the console's
  // quiet time; that is no wait gone past its time-out.
  if (m_tickShowedTimeout && !m_atRest) {
    Check(++m_readsAfterTimeout <= kReadsAfterTimeout,
          "a wait went on polling after its time-out had passed");
  }
  const uint8_t status = (++m_reads & 1) ? m_status : m_status ^ m_flicker;
  m_equalReads = (m_equalReads > 0 && status == m_lastStatus) ? m_equalReads + 1 : 1;
  m_lastStatus = status;
  return status;
}

uint32_t FuzzedCable::Tick() {
  m_nowUs += 1;
  // One millisecond of slack for the tick count's truncation to whole milliseconds.
  if (SinceLastWriteUs() > kTimeoutUs + 1000) m_tickShowedTimeout = true;
  return static_cast<uint32_t>(m_nowUs / 1000);
}

void FuzzedCable::WritePort(uint16_t port, uint16_t value16) {
  Check(port == kDataPort, "a write to a port other than the data port");
  const auto value = static_cast<uint8_t>(value16);
  Check((value & ~(kDataOut | kClockOut)) == kDataPortRest || value == kResetDataByte,
        "a data-port byte outside F4-F7, FF");
  if (m_resetting) {
    Check(value == kIdleDataByte, "a reset's 0xFF not followed by the idle byte");
    m_resetting = false;
  } else if (value == kResetDataByte) {
    m_resetting = true;
  } else if (((value ^ m_lastWrite) & kClockOut) == 0) {
    // Only the idle byte may be written without a change, and only at rest.
    Check(m_atRest && value == kIdleDataByte,
          "a write inside a transaction that does not change clock-out");
  } else {
    ++m_changes;
    m_current.dataInBefore.push_back(!m_firstOfTransaction && DataInActive(m_lastStatus));
    m_current.dataOut.push_back(DataOutActive(value));
    if (m_firstOfTransaction) {
      m_firstOfTransaction = false;
    } else {
      Check(m_equalReads >= 4, "clock-out changed without a sample of four equal reads");
      const bool handshake = HandshakeInActive(m_lastStatus);
      Check(handshake != m_referenceHandshake, "clock-out changed before handshake-in answered");
      m_referenceHandshake = handshake;
    }
    m_atRest = false;
  }
  if (m_resetting) {
    if (!m_current.dataOut.empty()) m_previous = std::move(m_current);
    m_current = {};
    m_atRest = true;
    m_firstOfTransaction = true;
    m_referenceHandshake = false;
  }
  m_lastWrite = value;
  m_lastWriteUs = m_nowUs;
  m_equalReads = 0;
  m_tickShowedTimeout = false;
  m_readsAfterTimeout = 0;
}

GuardedBuffer::GuardedBuffer(size_t size, uint8_t fill)
    : m_size(size), m_bytes(std::make_unique<uint8_t[]>(size + 2 * kGuard)) {
  std::fill_n(m_bytes.get(), kGuard, kGuardByte);
  std::fill_n(m_bytes.get() + kGuard, size, fill);
  std::fill_n(m_bytes.get() + kGuard + size, kGuard, kGuardByte);
}

void GuardedBuffer::CheckGuards() const {
  const uint8_t* before = m_bytes.get();
  const uint8_t* after = m_bytes.get() + kGuard + m_size;
  const auto intact = [](const uint8_t* p) {
    return std::all_of(p, p + kGuard, [](uint8_t b) { return b == kGuardByte; });
  };
  Check(intact(before), "a write before the start of the caller's buffer");
  Check(intact(after), "a write past the end of the caller's buffer");
}

}  // namespace korvane::fuzz
