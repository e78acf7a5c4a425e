/*
 * Looks up and formats named address ranges from one constant table, so returned pointers stay
 * valid for the whole run.
 */
#include "link/ConsoleMap.h"

#include <cstdio>

namespace korvane::console {

namespace {

constexpr Region kRegions[] = {
    {"prom", 0x000000, 0x0FFFFF, "program ROM, first megabyte"},
    {"wram", 0x100000, 0x10FFFF, "work RAM"},
    {"prom2", 0x200000, 0x2FFFFF, "program ROM, banked second part"},
    {"palette", 0x400000, 0x401FFF, "palette RAM"},
    {"bios", 0xC00000, 0xC1FFFF, "system ROM"},
    {"sram", 0xD00000, 0xD0FFFF, "backup RAM"},
};

std::string Range(const Region& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%06X-%06X", static_cast<unsigned>(r.start),
                static_cast<unsigned>(r.end));
  return text;
}

}  // namespace

std::string RangeText(const Region& region) {
  return Range(region);
}

const Region* RegionNamedIn(std::string_view text) {
  // Without a '+', find returns npos and the whole text is the name; "wram+10" looks up "wram" and
  // ignores the rest.
  return FindRegion(text.substr(0, text.find('+')));
}

std::span<const Region> Regions() {
  return kRegions;
}

const Region* FindRegion(std::string_view name) {
  for (const Region& r : kRegions)
    if (name == r.name) return &r;
  return nullptr;
}

std::string RegionTable() {
  std::string text;
  for (const Region& r : kRegions) {
    std::string name = r.name;
    // Nine columns leave two spaces after "palette", the longest name; resize would cut a name
    // longer than nine.
    name.resize(9, ' ');
    text += name + Range(r) + "  " + r.what + '\n';
  }
  return text;
}

}  // namespace korvane::console
