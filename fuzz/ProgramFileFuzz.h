#pragma once

// The program file readers on any bytes: a reader either refuses with a message and gives
// nothing, or gives blocks that keep every promise of ProgramImage, never more bytes than
// the file can hold.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/FuzzInput.h"
#include "program/ProgramFile.h"

namespace korvane::fuzz {

inline void CheckReader(korvane::cli::ProgramFormat format, const uint8_t* data, size_t size,
                        uint64_t bytesPerFileByte) {
  // Bytes of the file for each byte a block may hold; 0: no such bound.
  using namespace korvane::cli;
  const std::span<const uint8_t> file(data, size);
  (void)DetectFormat(file);
  ProgramImage image;
  const std::string error = ReadProgram(format, file, image);
  if (!error.empty()) {
    Check(image.blocks.empty() && !image.entry, "a refused file gives nothing");
    return;
  }
  Check(!image.blocks.empty(), "an accepted file has something to load");
  uint64_t total = 0;
  for (size_t i = 0; i < image.blocks.size(); ++i) {
    const ProgramBlock& b = image.blocks[i];
    Check(!b.bytes.empty(), "no block is empty");
    Check(b.address + b.bytes.size() <= console::kAddressSpace, "every block inside 24 bits");
    if (i > 0) {
      const ProgramBlock& before = image.blocks[i - 1];
      // Ascending, apart: adjacent bytes belong in one block.
      Check(before.address + before.bytes.size() < b.address, "blocks ascending and apart");
    }
    total += b.bytes.size();
  }
  // Text takes two digits a byte; an ELF file's segments may share its bytes.
  if (bytesPerFileByte != 0) Check(total * bytesPerFileByte <= size, "no more than the file holds");
}

}  // namespace korvane::fuzz
