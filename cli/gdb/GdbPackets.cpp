/*
 * Converts between the byte stream of gdb's remote protocol and packet bodies. PacketReader takes
 * bytes in pieces of any size: its state, partial body and running checksum carry over from one
 * Feed() to the next. Frame() goes the other way and builds a whole packet at once. The
 * hexadecimal parsers share DigitValue(), whose -1 marks a character that is no digit, and one
 * such character makes them refuse the whole text.
 */
#include "cli/gdb/GdbPackets.h"

namespace korvane::gdb {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void PacketReader::Feed(std::string_view bytes, std::vector<Event>& events) {
  using Kind = Event::Kind;
  for (const char c : bytes) {
    const auto u = static_cast<uint8_t>(c);
    switch (m_state) {
      case State::Idle:
        if (c == '$') {
          m_state = State::Body;
          m_body.clear();
          m_overlong = false;
          m_sum = 0;
        } else if (c == '+') {
          events.push_back({Kind::Ack, {}});
        } else if (c == '-') {
          events.push_back({Kind::Nak, {}});
        } else if (u == 0x03) {
          events.push_back({Kind::Interrupt, {}});
        }
        // Anything else between packets is noise.
        break;
      case State::Body:
      case State::Escaped:
        if (c == '#') {
          // A '#' ends the packet even after an escape: it cannot be escaped data.
          m_state = State::Check1;
          break;
        }
        if (c == '$') {
          // A client that gave up on a packet starts it again.
          m_body.clear();
          m_overlong = false;
          m_sum = 0;
          m_state = State::Body;
          break;
        }
        // The checksum covers the bytes as sent, so the '}' counts, and the byte after it counts
        // before its XOR with 0x20 is undone.
        m_sum = static_cast<uint8_t>(m_sum + u);
        if (m_state == State::Body && c == '}') {
          m_state = State::Escaped;
          break;
        }
        // Past the limit bytes are still summed and swallowed, so the reader finds the packet's
        // real end and can tell a bad checksum from a body that is merely too long.
        if (m_body.size() >= kPacketSize)
          m_overlong = true;
        else
          m_body.push_back(m_state == State::Escaped ? static_cast<char>(u ^ 0x20) : c);
        m_state = State::Body;
        break;
      case State::Check1:
        m_check = DigitValue(c);
        m_state = State::Check2;
        break;
      case State::Check2: {
        m_state = State::Idle;
        const int low = DigitValue(c);
        // The digits are tested before the shift, since m_check is -1 after a bad first one.
        if (m_check < 0 || low < 0 || ((m_check << 4) | low) != m_sum) {
          events.push_back({Kind::BadChecksum, {}});
        } else if (m_overlong) {
          events.push_back({Kind::Overlong, {}});
        } else {
          events.push_back({Kind::Packet, std::move(m_body)});
        }
        // A moved-from string has no specified content, so it is emptied for certain.
        m_body.clear();
        break;
      }
    }
  }
}

// "OK" becomes "$OK#9a", as 0x4f + 0x4b = 0x9a. A lone '#' is sent as '}' and 0x03, which sum to
// 0x80. The sum wraps at 256.
std::string Frame(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 4);
  out.push_back('$');
  uint8_t sum = 0;
  auto put = [&](char c) {
    out.push_back(c);
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  };
  for (const char c : body) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      put('}');
      put(static_cast<char>(static_cast<uint8_t>(c) ^ 0x20));
    } else {
      put(c);
    }
  }
  out.push_back('#');
  out.push_back(kDigits[sum >> 4]);
  out.push_back(kDigits[sum & 0xF]);
  return out;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string ToHex(std::string_view text) {
  return ToHex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = DigitValue(text[i]);
    const int low = DigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return out;
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = DigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
    // Checked at each digit: the value has at most 32 bits before a shift, so 64 bits easily hold
    // the 36 it can reach, and "000000001" passes although it has nine digits.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace korvane::gdb
