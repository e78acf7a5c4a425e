#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvane::cli {

// An address as the window shows one: "%08X".
inline std::string Hex8(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace korvane::cli
