#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/ConsoleMap.h"

namespace korvane::cli {

// The console's named regions, as korvane-cli's commands write them.
using console::FindRegion;
using console::RangeText;
using console::Region;
using console::RegionNamedIn;
using console::Regions;
using console::RegionTable;

// An address: hexadecimal as ParseHex, a region's name (its start) or NAME+HEX inside the
// region. On failure error says why.
std::optional<uint32_t> ParseAddress(const std::string& text, std::string& error);

}  // namespace korvane::cli
