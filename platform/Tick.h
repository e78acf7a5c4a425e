#pragma once

#include <cstdint>

namespace korvane {

// Milliseconds from an arbitrary origin on the monotonic clock, truncated to 32 bits so
// that it wraps like the Windows tick count; differences are taken modulo 2^32.
uint32_t TickCount();

// Blocks the calling thread for the given number of milliseconds.
void SleepMs(uint32_t milliseconds);

}  // namespace korvane
