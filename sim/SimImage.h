#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/Cable.h"

namespace korvane::cli {

// The simulated console's memory, as an image file holds it.
inline constexpr uint64_t kSimImageBytes = console::kAddressSpace;

// An image the console can start from: none at path (exists false), or a readable file of
// exactly kSimImageBytes, read into memory when it is not null. Empty on success, else why
// not. A name that is there but cannot be read is an error, never taken as missing: its
// contents would be replaced at the end of the run.
std::string ReadSimImage(const std::string& path, bool& exists, std::vector<uint8_t>* memory);

}  // namespace korvane::cli
