/*
 * Turns the data pieces the file readers find into one checked, ordered image, and picks the
 * reader for a file. DetectFormat looks only at how the file begins; ReadProgram passes the file
 * to the reader of the given format. The Intel HEX and S-record readers call Add for each data
 * record and Finish after the last, since overlaps show only once all pieces are known. Errors
 * travel back as text, and an empty string means success.
 */
#include "program/ProgramFile.h"

#include <algorithm>
#include <cstdio>

#include "program/HexText.h"

namespace korvane::cli {

std::string ImageBuilder::Add(uint64_t address, std::span<const uint8_t> bytes,
                              std::string origin) {
  // Finish counts on no piece being empty: its range text takes size - 1.
  if (bytes.empty()) return "";
  if (m_bytes.size() + bytes.size() > console::kAddressSpace)
    return origin + ": more bytes in all than the console's 16 MiB hold";
  // The piece keeps an index, as a pointer into m_bytes would dangle once the vector grows.
  m_pieces.push_back({address, bytes.size(), m_bytes.size(), std::move(origin)});
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return "";
}

std::string ImageBuilder::Finish(ProgramImage& image) {
  image = {};
  if (m_pieces.empty()) return "nothing to load: no data in the file";
  // Once sorted, comparing each piece with the one before finds any overlap. Equal addresses keep
  // the order of Add, so the message names the later one first.
  std::stable_sort(m_pieces.begin(), m_pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.address < b.address; });
  auto range = [](const Piece& p) { return Hex8(p.address) + "-" + Hex8(p.address + p.size - 1); };
  for (size_t i = 0; i < m_pieces.size(); ++i) {
    const Piece& p = m_pieces[i];
    if (p.address + p.size > console::kAddressSpace)
      return p.origin + ": " + range(p) + " reaches past the console's 24-bit address space";
    if (i > 0) {
      const Piece& before = m_pieces[i - 1];
      if (p.address < before.address + before.size)
        return p.origin + ": " + range(p) + " overlaps " + range(before) + " of " + before.origin;
    }
  }
  ProgramImage built;
  for (const Piece& p : m_pieces) {
    const auto from = m_bytes.begin() + static_cast<std::ptrdiff_t>(p.at);
    const auto to = from + static_cast<std::ptrdiff_t>(p.size);
    // 16 bytes at 0x100 and 4 at 0x110 meet, as 0x100 + 16 = 0x110, and become one block of 20.
    if (!built.blocks.empty() &&
        built.blocks.back().address + built.blocks.back().bytes.size() == p.address) {
      built.blocks.back().bytes.insert(built.blocks.back().bytes.end(), from, to);
    } else {
      built.blocks.push_back({static_cast<uint32_t>(p.address), std::vector<uint8_t>(from, to)});
    }
  }
  built.entry = m_entry;
  image = std::move(built);
  return "";
}

std::optional<ProgramFormat> DetectFormat(std::span<const uint8_t> file) {
  if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F')
    return ProgramFormat::Elf;
  size_t i = 0;
  while (i < file.size() &&
         (file[i] == ' ' || file[i] == '\t' || file[i] == '\r' || file[i] == '\n'))
    ++i;
  if (i < file.size() && file[i] == ':') return ProgramFormat::IntelHex;
  // The digit keeps text that merely starts with an S from passing as S-records.
  if (i + 1 < file.size() && (file[i] == 'S' || file[i] == 's') && file[i + 1] >= '0' &&
      file[i + 1] <= '9')
    return ProgramFormat::Srecord;
  return std::nullopt;
}

const char* FormatName(ProgramFormat format) {
  switch (format) {
    case ProgramFormat::Elf:
      return "elf";
    case ProgramFormat::IntelHex:
      return "ihex";
    case ProgramFormat::Srecord:
      return "srec";
  }
  return "?";
}

std::string ReadProgram(ProgramFormat format, std::span<const uint8_t> file, ProgramImage& image) {
  switch (format) {
    case ProgramFormat::Elf:
      return ReadElf(file, image);
    case ProgramFormat::IntelHex:
      return ReadIntelHex(file, image);
    case ProgramFormat::Srecord:
      return ReadSrecord(file, image);
  }
  return "unknown format";
}

}  // namespace korvane::cli
