#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the Intel HEX and S-record readers share: lines, and pairs of hexadecimal digits.
namespace korvane::cli::text {

// Calls each(lineNumber, line) for every line, without its "\n" or "\r\n"; stops at the
// first non-empty result and returns it.
template <class Each>
std::string ForEachLine(std::span<const uint8_t> file, Each&& each) {
  const std::string_view all(reinterpret_cast<const char*>(file.data()), file.size());
  uint64_t number = 0;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (std::string error = each(++number, line); !error.empty()) return error;
  }
  return "";
}

inline bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

inline int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes written as pairs of digits; empty on success, else what is wrong (with the
// column, counted from 1 in the whole line, firstColumn being that of digits[0]).
inline std::string Bytes(std::string_view digits, size_t firstColumn, std::vector<uint8_t>& out) {
  out.clear();
  for (size_t i = 0; i < digits.size(); ++i) {
    if (Digit(digits[i]) < 0) {
      const unsigned char c = static_cast<unsigned char>(digits[i]);
      std::string shown =
          c >= 0x20 && c < 0x7F ? std::string("'") + digits[i] + "'" : "byte " + std::to_string(c);
      return "column " + std::to_string(firstColumn + i) + ": " + shown +
             " is not a hexadecimal digit";
    }
  }
  if (digits.size() % 2 != 0) return "an odd number of hexadecimal digits";
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(Digit(digits[i]) << 4 | Digit(digits[i + 1])));
  return "";
}

inline std::string Hex2(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

}  // namespace korvane::cli::text
