#pragma once

#include <cstdint>

// The standard (IEEE 802.3, reflected 0xEDB88320) CRC-32 of data[0..lastIndex].
// seed is the CRC of whatever precedes the block, 0 for a block of its own. A null data
// pointer yields 0; a negative lastIndex reads nothing and returns the seed.
uint32_t Crc32(uint32_t seed, const uint8_t* data, int32_t lastIndex);
