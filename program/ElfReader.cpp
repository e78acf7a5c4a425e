// ELF32, big-endian, m68k, executable. What goes to the console is what objcopy -O binary
// (or -O srec) makes of the file: the bytes of each allocated section that has contents, at
// its load address, and nothing else. A PT_LOAD segment's file bytes are no such thing: GNU
// ld puts the ELF header and the program headers inside the first one in its usual layouts,
// and pads between sections with bytes nobody linked. What lies beyond the contents in memory
// (.bss) is for the program's own start-up to clear.
//
// A file stripped of its section headers has only the segments: their file bytes are taken,
// unless a segment holds the ELF header or the program headers, where what was linked and
// what is the file's own can no longer be told apart.
#include <optional>
#include <vector>

#include "program/HexText.h"
#include "program/ProgramFile.h"

namespace korvane::cli {

namespace {

constexpr size_t kHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kLoad = 1;
constexpr uint32_t kTls = 7;
constexpr uint32_t kNull = 0;
constexpr uint32_t kNoBits = 8;
constexpr uint32_t kFlagAlloc = 0x2;
constexpr uint32_t kFlagTls = 0x400;
constexpr uint32_t kExtendedIndex = 0xFFFF;
constexpr unsigned kExecutable = 2;
constexpr unsigned kM68k = 4;

uint32_t Be16(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint32_t>(f[at]) << 8 | f[at + 1];
}

uint32_t Be32(std::span<const uint8_t> f, size_t at) {
  return Be16(f, at) << 16 | Be16(f, at + 2);
}

std::string Offset(uint64_t at) {
  return "offset 0x" + Hex8(at);
}

struct Segment {
  uint32_t type;
  uint64_t offset, vaddr, paddr, filesz, memsz;
};

struct Section {
  uint32_t name, type, flags;
  uint64_t addr, offset, size;
  uint32_t link;
};

Section SectionAt(std::span<const uint8_t> f, size_t at) {
  return {Be32(f, at),      Be32(f, at + 4),  Be32(f, at + 8), Be32(f, at + 12),
          Be32(f, at + 16), Be32(f, at + 20), Be32(f, at + 24)};
}

// The place in memory the linker gave a section's contents, as the binutils read it: through
// the first segment that holds the section both in the file and in memory, offset in the
// segment's load address as it is in the file (a segment's sections have contiguous load
// addresses even where their run addresses are not); a section outside every segment loads
// at its run address.
uint64_t LoadAddress(const Section& s, const std::vector<Segment>& segments) {
  const bool tls = (s.flags & kFlagTls) != 0;
  for (const Segment& g : segments) {
    if (tls ? g.type != kTls : g.type != kLoad) continue;
    const bool inFile = s.offset >= g.offset && s.offset - g.offset + s.size <= g.filesz;
    const bool inMemory = s.addr >= g.vaddr && s.addr - g.vaddr + s.size <= g.memsz;
    if (inFile && inMemory) return g.paddr + (s.offset - g.offset);
  }
  return s.addr;
}

// The section-name table, when the file has a usable one.
std::optional<std::span<const uint8_t>> NameTable(std::span<const uint8_t> file,
                                                  const std::vector<Section>& sections,
                                                  uint32_t index) {
  if (index == kExtendedIndex && !sections.empty()) index = sections[0].link;
  if (index == 0 || index >= sections.size()) return std::nullopt;
  const Section& t = sections[index];
  if (t.type == kNoBits || t.offset + t.size > file.size()) return std::nullopt;
  return file.subspan(static_cast<size_t>(t.offset), static_cast<size_t>(t.size));
}

// "section 2 (.data)", or "section 2" without a name to show.
std::string SectionOrigin(size_t index, uint32_t name,
                          const std::optional<std::span<const uint8_t>>& names) {
  std::string origin = "section " + std::to_string(index);
  if (!names || name >= names->size()) return origin;
  std::string text;
  for (size_t i = name; i < names->size() && (*names)[i] != 0 && text.size() < 64; ++i) {
    const uint8_t c = (*names)[i];
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return text.empty() ? origin : origin + " (" + text + ")";
}

}  // namespace

std::string ReadElf(std::span<const uint8_t> file, ProgramImage& image) {
  image = {};
  if (file.size() < kHeaderSize)
    return Offset(0) + ": " + std::to_string(file.size()) +
           " bytes, too short for an ELF header (52)";
  if (file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
    return Offset(0) + ": not an ELF file";
  if (file[4] != 1) return Offset(4) + ": not a 32-bit ELF file";
  if (file[5] != 2) return Offset(5) + ": not big-endian, as m68k programs are";
  if (file[6] != 1) return Offset(6) + ": unknown ELF version " + std::to_string(file[6]);
  const uint32_t type = Be16(file, 16);
  if (type != kExecutable)
    return Offset(16) + ": type " + std::to_string(type) +
           (type == 1 ? ", an object file not yet linked" : ", not an executable");
  const uint32_t machine = Be16(file, 18);
  if (machine != kM68k)
    return Offset(18) + ": machine " + std::to_string(machine) + ", not m68k (4)";
  const uint32_t entry = Be32(file, 24);
  const uint64_t phoff = Be32(file, 28);
  const uint64_t shoff = Be32(file, 32);
  const uint64_t phentsize = Be16(file, 42);
  const uint64_t phnum = Be16(file, 44);
  const uint64_t shentsize = Be16(file, 46);
  uint64_t shnum = Be16(file, 48);
  const uint32_t shstrndx = Be16(file, 50);
  const bool hasSections = shoff != 0;
  if (phnum == 0 && !hasSections) return Offset(44) + ": no program headers, so nothing to load";
  if (phnum == 0xFFFF) return Offset(44) + ": more program headers than this reader takes";
  if (phnum != 0 && phentsize < kProgramHeaderSize)
    return Offset(42) + ": program headers of " + std::to_string(phentsize) +
           " bytes, too short (32)";
  if (phoff + phnum * phentsize > file.size())
    return Offset(28) + ": the program headers (" + Offset(phoff) + ", " + std::to_string(phnum) +
           " of " + std::to_string(phentsize) + " bytes) reach past the end of the file (" +
           std::to_string(file.size()) + " bytes)";

  std::vector<Segment> segments;
  for (uint64_t i = 0; i < phnum; ++i) {
    const size_t at = static_cast<size_t>(phoff + i * phentsize);
    const Segment g{Be32(file, at),      Be32(file, at + 4),  Be32(file, at + 8),
                    Be32(file, at + 12), Be32(file, at + 16), Be32(file, at + 20)};
    segments.push_back(g);
    if (g.type != kLoad) continue;
    const std::string where = "program header " + std::to_string(i);
    if (g.filesz > g.memsz)
      return where + ": " + std::to_string(g.filesz) + " bytes in the file but only " +
             std::to_string(g.memsz) + " in memory";
    if (g.offset + g.filesz > file.size())
      return where + ": its bytes (" + Offset(g.offset) + ", " + std::to_string(g.filesz) +
             ") reach past the end of the file (" + std::to_string(file.size()) + " bytes)";
  }

  ImageBuilder builder;
  if (hasSections) {
    if (shentsize < kSectionHeaderSize)
      return Offset(46) + ": section headers of " + std::to_string(shentsize) +
             " bytes, too short (40)";
    // More sections than 16 bits count: the real number is section 0's size.
    if (shnum == 0 && shoff + kSectionHeaderSize <= file.size())
      shnum = Be32(file, static_cast<size_t>(shoff) + 20);
    if (shoff + shnum * shentsize > file.size())
      return Offset(32) + ": the section headers (" + Offset(shoff) + ", " + std::to_string(shnum) +
             " of " + std::to_string(shentsize) + " bytes) reach past the end of the file (" +
             std::to_string(file.size()) + " bytes)";
    std::vector<Section> sections;
    sections.reserve(static_cast<size_t>(shnum));
    for (uint64_t i = 0; i < shnum; ++i)
      sections.push_back(SectionAt(file, static_cast<size_t>(shoff + i * shentsize)));
    const auto names = NameTable(file, sections, shstrndx);
    for (size_t i = 1; i < sections.size(); ++i) {
      const Section& s = sections[i];
      if ((s.flags & kFlagAlloc) == 0 || s.type == kNull || s.type == kNoBits || s.size == 0)
        continue;
      std::string where = SectionOrigin(i, s.name, names);
      if (s.offset + s.size > file.size())
        return where + ": its bytes (" + Offset(s.offset) + ", " + std::to_string(s.size) +
               ") reach past the end of the file (" + std::to_string(file.size()) + " bytes)";
      if (std::string error =
              builder.Add(LoadAddress(s, segments),
                          file.subspan(static_cast<size_t>(s.offset), static_cast<size_t>(s.size)),
                          std::move(where));
          !error.empty())
        return error;
    }
    if (builder.Empty()) return "no allocated section holds any bytes";
  } else {
    const uint64_t headersEnd = std::max<uint64_t>(Be16(file, 40), kHeaderSize);
    for (size_t i = 0; i < segments.size(); ++i) {
      const Segment& g = segments[i];
      if (g.type != kLoad || g.filesz == 0) continue;
      const std::string where = "program header " + std::to_string(i);
      auto holds = [&](uint64_t from, uint64_t to) {
        return g.offset < to && from < g.offset + g.filesz;
      };
      if (holds(0, headersEnd) || holds(phoff, phoff + phnum * phentsize))
        return where +
               ": its bytes hold the ELF file's own headers, and with no section "
               "headers what was linked cannot be told from them (link without "
               "stripping the section headers, or load objcopy's S-record)";
      if (std::string error = builder.Add(
              g.paddr, file.subspan(static_cast<size_t>(g.offset), static_cast<size_t>(g.filesz)),
              where);
          !error.empty())
        return error;
    }
    if (builder.Empty()) return "no loadable segment holds any bytes";
  }
  // The ELF convention: no entry point is written as 0.
  if (entry != 0) builder.SetEntry(entry);
  return builder.Finish(image);
}

}  // namespace korvane::cli
