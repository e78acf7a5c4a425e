/*
 * Splits the text at its last colon, so that a bracketed IPv6 host keeps its own colons, and sets
 * host and port only after both halves have passed.
 */
#include "platform/Socket.h"

namespace korvane::net {

bool SplitHostPort(std::string_view text, std::string& host, uint16_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = text.substr(0, colon);
  const std::string_view p = text.substr(colon + 1);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string_view::npos) {
    return false;  // a bare IPv6 address is ambiguous: [::1]:PORT
  }
  // Five digits at most keep value within 99999, so it cannot overflow before the range check.
  if (p.empty() || p.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return false;
  host = std::string(h);
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace korvane::net
