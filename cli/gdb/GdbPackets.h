#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The framing of gdb's remote serial protocol: "$body#cs" packets, '+'/'-' acknowledgements,
// '}' escapes and the interrupt byte. Pure: no socket, no link, so it can be fuzzed alone.
namespace korvane::gdb {

// The longest packet body taken or sent, as told in qSupported (hexadecimal there).
// At 20 kB/s on the cable a reply of half of it (a memory read in hex) takes about 0.4 s,
// a write of all of it about 0.8 s: well inside gdb's 2 s wait.
inline constexpr size_t kPacketSize = 0x4000;

// Splits a byte stream from the client into what it holds.
class PacketReader {
 public:
  struct Event {
    enum class Kind {
      Packet,       // body holds the unescaped body
      BadChecksum,  // a packet whose checksum does not match (or is not hexadecimal)
      Overlong,     // a packet longer than kPacketSize; its body is dropped
      Interrupt,    // a 0x03 outside a packet
      Ack,          // '+'
      Nak,          // '-'
    };
    Kind kind;
    std::string body;
  };

  // Appends the events that bytes complete to events; a packet cut short waits for the rest.
  void Feed(std::string_view bytes, std::vector<Event>& events);

 private:
  enum class State { Idle, Body, Escaped, Check1, Check2 };
  State m_state = State::Idle;
  std::string m_body;
  bool m_overlong = false;
  uint8_t m_sum = 0;
  int m_check = 0;  // the first checksum digit, or -1 when it is no digit
};

// "$body#cs", with '$', '#', '}' and '*' escaped.
std::string Frame(std::string_view body);

// Two lower-case hexadecimal digits a byte.
std::string ToHex(std::span<const uint8_t> bytes);
std::string ToHex(std::string_view text);
// Pairs of hexadecimal digits; nothing when the text is not that.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);
// A hexadecimal number of one to eight digits (leading zeros aside), nothing else.
std::optional<uint32_t> ParseNumber(std::string_view text);

}  // namespace korvane::gdb
