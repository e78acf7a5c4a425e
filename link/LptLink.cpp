#include "link/LptLink.h"

#include "link/Cable.h"
#include "platform/LptPorts.h"

using korvane::kDataPort;
using korvane::kStatusPort;

CLptLink::CLptLink(PortIo& port) : m_port(port) {
  WriteLines();
  m_portImage = 0;
}

// Accepts a status value only once it has been read four times in a row; any status bit
// that changes starts the count again, not only the two the cable uses. A status that
// never settles (a floating input, a noisy cable) would keep it here for ever, so inside a
// handshake wait it gives up once the wait is overdue, and the wait fails.
void CLptLink::ReadLines() {
  uint16_t value = m_port.ReadPort(kStatusPort);
  int equal = 0;
  while (equal < 3) {
    const uint16_t next = m_port.ReadPort(kStatusPort);
    if (next == value) {
      ++equal;
    } else {
      equal = 0;
      // Only an unsettled status looks at the clock; a steady one costs four reads.
      if (WaitOverdue()) return;
    }
    value = next;
  }
  m_in = 0;
  if (korvane::cable::DataInActive(static_cast<uint8_t>(value))) m_in |= korvane::cable::kDataIn;
  if (korvane::cable::HandshakeInActive(static_cast<uint8_t>(value)))
    m_in |= korvane::cable::kHandshakeIn;
}

void CLptLink::WriteLines() {
  m_portImage = PortByte(m_out);
  m_port.WritePort(kDataPort, m_portImage);
}

// 0xFF first raises every data bit, D3 included, for the moment before the idle byte.
// The lines are idle for the link before the port is written: a port that fails under
// the writes leaves no stale state to the next command.
void CLptLink::Reset() {
  if (m_out & korvane::cable::kClockOut) NoteClockChange();
  m_in = 0;
  m_out = 0;
  m_port.WritePort(kDataPort, korvane::cable::kResetDataByte);
  WriteLines();
  m_portImage = 0;
}
