#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The console's memory as programs name it: a fact of the console, as its address space is
// (link/Cable.h), for every front end.
namespace korvane::console {

// The console's memory map by name. None covers the I/O registers, where a read has side
// effects, so a name never leads a dump or a watch there.
struct Region {
  const char* name;
  uint32_t start;
  uint32_t end;  // included
  const char* what;
};

std::span<const Region> Regions();
const Region* FindRegion(std::string_view name);

// "prom     000000-0FFFFF  program ROM, first megabyte", one line each.
std::string RegionTable();

// The region an address is written in (NAME or NAME+HEX); null for a plain number.
const Region* RegionNamedIn(std::string_view text);
// "000000-0FFFFF"
std::string RangeText(const Region& region);

}  // namespace korvane::console
