/*
 * Turns an address argument into a number, trying plain hexadecimal first, so that text which
 * parses as hexadecimal is never looked up as a region's name.
 */
#include "cli/Regions.h"

#include "cli/CliArgs.h"

namespace korvane::cli {

std::optional<uint32_t> ParseAddress(const std::string& text, std::string& error) {
  if (const auto hex = ParseHex(text)) return hex;
  const size_t plus = text.find('+');
  const Region* region = FindRegion(std::string_view(text).substr(0, plus));
  if (region == nullptr) {
    error = "not a hexadecimal number of 32 bits or a region: " + text;
    return std::nullopt;
  }
  if (plus == std::string::npos) return region->start;
  const auto offset = ParseHex(text.substr(plus + 1));
  if (!offset) {
    error = "not a hexadecimal offset: " + text;
    return std::nullopt;
  }
  // The region's end is inclusive: an offset of exactly end - start is its last address and
  // passes.
  if (*offset > region->end - region->start) {
    error = text + " is past the end of " + region->name + " (" + RangeText(*region) + ")";
    return std::nullopt;
  }
  return region->start + *offset;
}

}  // namespace korvane::cli
