#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/Cable.h"

// Program files as an m68k toolchain writes them: ELF executables, and the Intel HEX and
// Motorola S-record files objcopy makes of them. Each reader validates the whole file before
// it gives anything back, so that a malformed file sends nothing.
namespace korvane::cli {

enum class ProgramFormat { Elf, IntelHex, Srecord };

struct ProgramBlock {
  uint32_t address;
  std::vector<uint8_t> bytes;
  uint32_t End() const { return address + static_cast<uint32_t>(bytes.size()) - 1; }
};

struct ProgramImage {
  // Ascending, none empty, none overlapping another, adjacent bytes in one block, all inside
  // the console's address space.
  std::vector<ProgramBlock> blocks;
  std::optional<uint32_t> entry;
};

// By content: the ELF magic, or the first character of the first line that is not blank.
std::optional<ProgramFormat> DetectFormat(std::span<const uint8_t> file);
const char* FormatName(ProgramFormat format);

// Empty on success; otherwise where (a line, an offset, a section or a program header) and
// what is wrong, and image is left empty.
std::string ReadElf(std::span<const uint8_t> file, ProgramImage& image);
std::string ReadIntelHex(std::span<const uint8_t> file, ProgramImage& image);
std::string ReadSrecord(std::span<const uint8_t> file, ProgramImage& image);
std::string ReadProgram(ProgramFormat format, std::span<const uint8_t> file, ProgramImage& image);

// Collects the pieces a reader finds, then checks them against each other and the address
// space and joins adjacent ones.
class ImageBuilder {
 public:
  // origin is what a message calls the piece ("line 12", "section 2 (.data)"). Empty on
  // success; pieces that hold more than the whole address space together are refused at
  // once, before they are copied.
  std::string Add(uint64_t address, std::span<const uint8_t> bytes, std::string origin);
  void SetEntry(uint32_t entry) { m_entry = entry; }
  bool Empty() const { return m_pieces.empty(); }
  // Empty on success.
  std::string Finish(ProgramImage& image);

 private:
  struct Piece {
    uint64_t address;
    uint64_t size;
    size_t at;  // in m_bytes
    std::string origin;
  };
  std::vector<Piece> m_pieces;
  std::vector<uint8_t> m_bytes;
  std::optional<uint32_t> m_entry;
};

}  // namespace korvane::cli
