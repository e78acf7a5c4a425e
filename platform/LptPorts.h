#pragma once

#include <cstdint>

namespace korvane {

// The first parallel port's registers, as the cable sees them.
inline constexpr uint16_t kDataPort = 0x378;
inline constexpr uint16_t kStatusPort = 0x379;

}  // namespace korvane
