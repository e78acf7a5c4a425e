#pragma once

#include <cstdint>

// The cable and the protocol as both of its ends see them: the PC's link, the simulated
// console, the fuzzers' cable and the tests' consoles all decode the lines from here.
namespace korvane::cable {

// The four lines. The PC drives data-out and clock-out on the data port, the console
// drives data-in and handshake-in on the status port; on the port every line is active
// low. The link's own line state (CLink's m_out and m_in) keeps each line at the same bit,
// set while the line is active.
inline constexpr uint8_t kDataOut = 0x01;      // data port D0, D-25 pin 2
inline constexpr uint8_t kClockOut = 0x02;     // data port D1, pin 3
inline constexpr uint8_t kDataIn = 0x10;       // status Select, pin 13
inline constexpr uint8_t kHandshakeIn = 0x20;  // status Paper End, pin 12

// The data-port bits the cable does not use are written as 0xF4 (D2 and D4-D7 high, D3
// low), so that a written byte is always 0xF4 to 0xF7.
inline constexpr uint8_t kDataPortRest = 0xF4;
// Every data bit high, D3 included: what a reset writes for a moment before the idle byte,
// and what the line test leaves the port at.
inline constexpr uint8_t kResetDataByte = 0xFF;

// The data-port byte for a line state: kDataPortRest plus each PC line that is inactive.
constexpr uint8_t DataPortByte(uint8_t out) {
  return static_cast<uint8_t>(kDataPortRest | ((out & kDataOut) ? 0 : kDataOut) |
                              ((out & kClockOut) ? 0 : kClockOut));
}
// Both PC lines inactive.
inline constexpr uint8_t kIdleDataByte = DataPortByte(0);
static_assert(kIdleDataByte == 0xF7);

constexpr bool ClockOutActive(uint8_t dataPort) {
  return (dataPort & kClockOut) == 0;
}
constexpr bool DataOutActive(uint8_t dataPort) {
  return (dataPort & kDataOut) == 0;
}
constexpr bool DataInActive(uint8_t status) {
  return (status & kDataIn) == 0;
}
constexpr bool HandshakeInActive(uint8_t status) {
  return (status & kHandshakeIn) == 0;
}
// The status bits of the console's lines for their levels.
constexpr uint8_t StatusLines(bool dataIn, bool handshakeIn) {
  return static_cast<uint8_t>((dataIn ? 0 : kDataIn) | (handshakeIn ? 0 : kHandshakeIn));
}

// The command codes, each the first byte of its frame.
enum Command : uint8_t {
  kReadMemory = 0x08,
  kWriteMemory = 0x09,
  kExecute = 0x0A,
  kPoke = 0x0B,
  kPeek = 0x0C,
};

}  // namespace korvane::cable

// The console's memory as the protocol reaches it: addresses travel in 32 bits, the
// 68000 decodes 24 of them.
namespace korvane::console {
inline constexpr uint32_t kAddressBits = 24;
inline constexpr uint64_t kAddressSpace = uint64_t{1} << kAddressBits;
inline constexpr uint32_t kAddressMask = static_cast<uint32_t>(kAddressSpace - 1);
}  // namespace korvane::console
