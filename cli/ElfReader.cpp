// ELF32, big-endian, m68k, executable: the program headers only. Each PT_LOAD segment's
// bytes in the file go to its physical address (where objcopy puts them too); what lies
// beyond them in memory (p_memsz) is for the program's own start-up to clear.
#include "cli/HexText.h"
#include "cli/ProgramFile.h"

namespace korvane::cli {

namespace {

constexpr size_t kHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr uint32_t kLoad = 1;
constexpr unsigned kExecutable = 2;
constexpr unsigned kM68k = 4;

// Big-endian, and with no bounds check: ReadElf has to prove that at + 1 lies inside the file
// before it calls.
uint32_t Be16(std::span<const uint8_t> f, size_t at) {
  return static_cast<uint32_t>(f[at]) << 8 | f[at + 1];
}

uint32_t Be32(std::span<const uint8_t> f, size_t at) {
  return Be16(f, at) << 16 | Be16(f, at + 2);
}

std::string Offset(uint64_t at) {
  return "offset 0x" + Hex8(at);
}

}  // namespace

// Returns an empty string on success, else a message that names the offset or the program header
// at fault. The first fault ends the reading.
std::string ReadElf(std::span<const uint8_t> file, ProgramImage& image) {
  // Cleared first, so a refusal before Finish leaves an empty image, not the program of an earlier
  // call.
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
  // Only type 2 passes, so a position-independent executable, which ELF marks as type 3, is
  // refused too.
  if (type != kExecutable)
    return Offset(16) + ": type " + std::to_string(type) +
           (type == 1 ? ", an object file not yet linked" : ", not an executable");
  const uint32_t machine = Be16(file, 18);
  if (machine != kM68k)
    return Offset(18) + ": machine " + std::to_string(machine) + ", not m68k (4)";
  const uint32_t entry = Be32(file, 24);
  // Held in 64 bits, so that the sums and products below cannot wrap as they could in 32.
  const uint64_t phoff = Be32(file, 28);
  const uint64_t phentsize = Be16(file, 42);
  const uint64_t phnum = Be16(file, 44);
  if (phnum == 0) return Offset(44) + ": no program headers, so nothing to load";
  // In ELF this value is a marker: the true count is then kept in the first section header, which
  // is not read here.
  if (phnum == 0xFFFF) return Offset(44) + ": more program headers than this reader takes";
  // Longer entries are accepted: the loop steps by phentsize and reads only fields within the
  // first 32 bytes.
  if (phentsize < kProgramHeaderSize)
    return Offset(42) + ": program headers of " + std::to_string(phentsize) +
           " bytes, too short (32)";
  // Keeps every Be32 of the loop in bounds. Two headers of 32 bytes at offset 52 need a file of at
  // least 116 bytes.
  if (phoff + phnum * phentsize > file.size())
    return Offset(28) + ": the program headers (" + Offset(phoff) + ", " + std::to_string(phnum) +
           " of " + std::to_string(phentsize) + " bytes) reach past the end of the file (" +
           std::to_string(file.size()) + " bytes)";

  ImageBuilder builder;
  for (uint64_t i = 0; i < phnum; ++i) {
    const size_t at = static_cast<size_t>(phoff + i * phentsize);
    const std::string where = "program header " + std::to_string(i);
    // Other header types are skipped before their ranges are looked at, so a bad one among them
    // does not refuse the file.
    if (Be32(file, at) != kLoad) continue;
    const uint64_t offset = Be32(file, at + 4);
    const uint64_t paddr = Be32(file, at + 12);
    const uint64_t filesz = Be32(file, at + 16);
    const uint64_t memsz = Be32(file, at + 20);
    if (filesz > memsz)
      return where + ": " + std::to_string(filesz) + " bytes in the file but only " +
             std::to_string(memsz) + " in memory";
    // Must come before the subspan below, which is undefined when its range leaves the file.
    if (offset + filesz > file.size())
      return where + ": its bytes (" + Offset(offset) + ", " + std::to_string(filesz) +
             ") reach past the end of the file (" + std::to_string(file.size()) + " bytes)";
    if (std::string error = builder.Add(
            paddr, file.subspan(static_cast<size_t>(offset), static_cast<size_t>(filesz)), where);
        !error.empty())
      return error;
  }
  // The ELF convention: no entry point is written as 0.
  if (entry != 0) builder.SetEntry(entry);
  // Reached without bytes when, for example, no header is of type PT_LOAD.
  if (builder.Empty()) return "no loadable segment holds any bytes";
  return builder.Finish(image);
}

}  // namespace korvane::cli
