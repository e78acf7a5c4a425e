// The program file readers on small files written here, record by record; ProgramLoadTest
// has the real toolchain's files.
#include "program/ProgramFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::cli {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the string's full length, so embedded zero bytes survive.
Bytes Of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Two upper-case digits per byte, high nibble first: 0x1F becomes "1F".
std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) s += {kDigits[b >> 4], kDigits[b & 15]};
  return s;
}

// An Intel HEX record with its checksum.
std::string Ihex(uint8_t type, uint16_t offset, const Bytes& data) {
  // Byte count, offset high byte first, then type. The count is a single byte, so data must not
  // exceed 255 bytes.
  Bytes r{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
          static_cast<uint8_t>(offset), type};
  r.insert(r.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : r) sum += b;
  // The two's complement makes all the record's bytes sum to 0 modulo 256. An end record sums to
  // 1, so its checksum is FF and the line reads ":00000001FF".
  r.push_back(static_cast<uint8_t>(-sum));
  return ":" + Hex(r) + "\n";
}

// An S-record with its count and checksum.
std::string Srec(int type, uint32_t address, const Bytes& data) {
  // Width of the address field, indexed by the record type digit. For the count records S5 and S6
  // the address argument carries the count instead.
  static constexpr int kAddressBytes[] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
  // Holds the place of the count byte, which is known only once address and data are in.
  Bytes r{0};
  for (int i = kAddressBytes[type] - 1; i >= 0; --i)
    r.push_back(static_cast<uint8_t>(address >> (8 * i)));
  r.insert(r.end(), data.begin(), data.end());
  // The count covers address, data and checksum but not itself. The checksum isn't appended yet,
  // while the placeholder is counted, so the size is already right: two address bytes and two data
  // bytes give 5.
  r[0] = static_cast<uint8_t>(r.size());
  unsigned sum = 0;
  for (uint8_t b : r) sum += b;
  // One's complement of the sum, count included: 05 10 00 01 02 sum to 18, so the checksum is E7.
  r.push_back(static_cast<uint8_t>(~sum));
  return "S" + std::to_string(type) + Hex(r) + "\n";
}

// One program header for Elf. The file size comes from bytes, while memsz is separate so that a
// case can ask for memory with no bytes in the file. The file offset is left to Elf.
struct Segment {
  uint32_t type, paddr, vaddr;
  Bytes bytes;
  uint32_t memsz;
};

// Writes the low bytes of value big-endian, so Put(f, 16, 2, 2) stores 00 02. It overwrites and
// never grows the file: at() throws if the field lies outside it.
void Put(Bytes& f, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    f.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// An ELF32 big-endian m68k executable: the header, the program headers, then each segment's
// bytes in order.
Bytes Elf(uint32_t entry, const std::vector<Segment>& segments) {
  // The 52-byte header and 32 bytes for each program header, all zero at first. Fields not set
  // below stay zero, among them those for section headers, so the reader sees a file without any.
  Bytes f(52 + 32 * segments.size());
  const Bytes ident{0x7F, 'E', 'L', 'F', 1, 2, 1};
  std::copy(ident.begin(), ident.end(), f.begin());
  Put(f, 16, 2, 2);  // ET_EXEC
  Put(f, 18, 4, 2);  // EM_68K
  Put(f, 20, 1, 4);  // EV_CURRENT
  Put(f, 24, entry, 4);
  Put(f, 28, 52, 4);  // e_phoff
  Put(f, 40, 52, 2);  // e_ehsize
  Put(f, 42, 32, 2);  // e_phentsize
  Put(f, 44, static_cast<uint32_t>(segments.size()), 2);
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    const size_t ph = 52 + 32 * i;
    Put(f, ph, s.type, 4);
    // The current end of the file is where this segment's bytes are appended below, so the offset
    // has to be taken before the insert. With a single segment it is 52 + 32 = 84.
    Put(f, ph + 4, static_cast<uint32_t>(f.size()), 4);
    Put(f, ph + 8, s.vaddr, 4);
    Put(f, ph + 12, s.paddr, 4);
    Put(f, ph + 16, static_cast<uint32_t>(s.bytes.size()), 4);
    Put(f, ph + 20, s.memsz, 4);
    f.insert(f.end(), s.bytes.begin(), s.bytes.end());
  }
  return f;
}

// A file that must be read, with the blocks it must give in ascending address order and joined
// where they touch. An empty entry means that the file names no start address.
struct Good {
  const char* what;
  Bytes file;
  std::vector<ProgramBlock> blocks;
  std::optional<uint32_t> entry;
};

// Besides the contents, this checks that DetectFormat picks the same format from the bytes alone,
// so each good case also tests detection. The block count is asserted before the loop indexes both
// lists.
void ExpectRead(ProgramFormat format, const Good& g) {
  ProgramImage image;
  ASSERT_EQ(ReadProgram(format, g.file, image), "") << g.what;
  ASSERT_EQ(image.blocks.size(), g.blocks.size()) << g.what;
  for (size_t i = 0; i < g.blocks.size(); ++i) {
    EXPECT_EQ(image.blocks[i].address, g.blocks[i].address) << g.what << " block " << i;
    EXPECT_EQ(image.blocks[i].bytes, g.blocks[i].bytes) << g.what << " block " << i;
  }
  EXPECT_EQ(image.entry, g.entry) << g.what;
  EXPECT_EQ(DetectFormat(g.file), format) << g.what;
}

struct Bad {
  Bytes file;
  const char* error;  // the whole message starts with it
};

// Compares only the start of the message, so a case can leave out its tail. A refused file must
// also leave no blocks behind, even when earlier records were good; otherwise a caller could load
// part of it.
void ExpectRefused(ProgramFormat format, const Bad& b) {
  ProgramImage image;
  const std::string error = ReadProgram(format, b.file, image);
  EXPECT_EQ(error.rfind(b.error, 0), 0u) << "got: " << error << "\nwanted: " << b.error;
  EXPECT_TRUE(image.blocks.empty()) << b.error;
}

// The line ":00000001FF", which closes most of the Intel HEX cases.
const std::string kHexEnd = Ihex(1, 0, {});

TEST(IntelHex, RecordsGiveBlocksAtTheirAddressesAndTheStartAddress) {
  // A linear base is shifted by 16 bits: 0010 gives 0x100000. A segment base is shifted by 4: 1000
  // gives 0x10000, so offsets 000F and 0010 land at 0x1000F and 0x10010 and join although they
  // come in reverse. The segment start 1000:0020 is likewise 0x10020. After a linear base a record
  // may cross 64 KiB, as the four bytes from 0x1FFFE do.
  const Good cases[] = {
      {"linear base, adjacent records joined, a gap starts a block",
       Of(Ihex(4, 0, {0x00, 0x10}) + Ihex(0, 0x0000, {1, 2, 3}) + Ihex(0, 0x0003, {4}) +
          Ihex(0, 0x0100, {5, 6}) + Ihex(5, 0, {0x00, 0x10, 0x00, 0x00}) + kHexEnd),
       {{0x100000, {1, 2, 3, 4}}, {0x100100, {5, 6}}},
       0x100000},
      {"segment base and start, records out of order",
       Of(Ihex(2, 0, {0x10, 0x00}) + Ihex(0, 0x0010, {9}) + Ihex(0, 0x000F, {8}) +
          Ihex(3, 0, {0x10, 0x00, 0x00, 0x20}) + kHexEnd),
       {{0x1000F, {8, 9}}},
       0x10020},
      {"lower case, CRLF, blank lines, no start address",
       Of("\r\n:02002000abcd66\r\n\r\n:00000001ff\r\n\n"),
       {{0x20, {0xAB, 0xCD}}},
       std::nullopt},
      {"the last byte of the address space",
       Of(Ihex(4, 0, {0x00, 0xFF}) + Ihex(0, 0xFFFF, {7}) + kHexEnd),
       {{0xFFFFFF, {7}}},
       std::nullopt},
      {"a linear base: a record runs on into the next 64 KiB",
       Of(Ihex(4, 0, {0x00, 0x01}) + Ihex(0, 0xFFFE, {1, 2, 3, 4}) + kHexEnd),
       {{0x1FFFE, {1, 2, 3, 4}}},
       std::nullopt},
      {"a DOS end of file after the end-of-file record, and what follows it",
       Of(Ihex(0, 0x100, {5, 6}) + kHexEnd + "\x1A\x1A\r\n:junk\n"),
       {{0x100, {5, 6}}},
       std::nullopt},
      {"a DOS end of file on the end-of-file record's line",
       Of(Ihex(0, 0x100, {5, 6}) + ":00000001FF\x1A"),
       {{0x100, {5, 6}}},
       std::nullopt},
  };
  for (const Good& g : cases) ExpectRead(ProgramFormat::IntelHex, g);
}

TEST(IntelHex, AMalformedFileIsRefusedWithItsLineAndWhatIsWrong) {
  const std::string data = Ihex(0, 0x10, {1, 2});
  std::string badSum = data;
  // The last character is the newline, so this is the checksum's low digit. Choosing between 0 and
  // 1 guarantees that it really changes.
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
  // Lines and columns in messages count from 1. Start addresses of types 03 and 05 exclude each
  // other, and so do the two kinds of base, in either order. A range is written with its last
  // address included, so 0x10-0x12 and a byte at 0x12 overlap. A file with only an end record is
  // well formed but has nothing to load.
  const Bad cases[] = {
      {Of(data + badSum + kHexEnd), "line 2: checksum "},
      {Of("02001000010200EA\n" + kHexEnd), "line 1: a record starts with ':'"},
      {Of(":0200100001G200EA\n" + kHexEnd), "line 1, column 12: 'G' is not a hexadecimal digit"},
      {Of(":0200100001020\n" + kHexEnd), "line 1, an odd number of hexadecimal digits"},
      {Of(":00000000\n" + kHexEnd), "line 1: too short for a record"},
      {Of(":0300100001020E\n" + kHexEnd), "line 1: the record says 3 data bytes but holds 2"},
      {Of(Ihex(6, 0, {}) + kHexEnd), "line 1: unknown record type 06"},
      {Of(data + Ihex(1, 0, {0})), "line 2: an end-of-file record holds 0 bytes, not 1"},
      {Of(Ihex(4, 0, {1}) + kHexEnd), "line 1: a linear address record holds 2 bytes, not 1"},
      {Of(Ihex(2, 0, {1, 2, 3}) + kHexEnd), "line 1: a segment address record holds 2 bytes"},
      {Of(Ihex(5, 0, {0, 0, 0, 0}) + Ihex(3, 0, {0, 0, 0, 2}) + data + kHexEnd),
       "line 2: a second start address; line 1 gave one"},
      {Of(data + kHexEnd + data), "line 3: a record after the end-of-file record of line 2"},
      {Of(data), "no end-of-file record (01): the file is cut short"},
      {Of(Ihex(0, 0xFFFF, {1, 2}) + kHexEnd), "line 1: the data runs past the end of its 64 KiB"},
      {Of(Ihex(2, 0, {0x10, 0x00}) + Ihex(0, 0xFFFE, {1, 2, 3}) + kHexEnd),
       "line 2: the data runs past the end of its 64 KiB segment (only after a linear"},
      // objcopy adds the two bases together; a tool that takes the last would not.
      {Of(Ihex(4, 0, {0x00, 0x01}) + Ihex(2, 0, {0x10, 0x00}) + Ihex(0, 0x10, {9}) + kHexEnd),
       "line 2: a segment address record after a linear one (04, line 1)"},
      {Of(Ihex(2, 0, {0x10, 0x00}) + Ihex(0, 0, {7}) + Ihex(4, 0, {0x00, 0x02}) + kHexEnd),
       "line 3: a linear address record after a segment one (02, line 1)"},
      {Of(Ihex(0, 0x100, {5, 6}) + "\x1A" + kHexEnd),
       "line 2: a DOS end of file (Ctrl-Z) before the end-of-file record (01)"},
      {Of(Ihex(4, 0, {0x01, 0x00}) + Ihex(0, 0, {1}) + kHexEnd),
       "line 2: 01000000-01000000 reaches past the console's 24-bit address space"},
      {Of(Ihex(0, 0x10, {1, 2, 3}) + Ihex(0, 0x12, {4}) + kHexEnd),
       "line 2: 00000012-00000012 overlaps 00000010-00000012 of line 1"},
      {Of(kHexEnd), "nothing to load"},
      {Of(""), "no end-of-file record"},
  };
  for (const Bad& b : cases) ExpectRefused(ProgramFormat::IntelHex, b);
}

TEST(Srecord, RecordsOfEveryAddressSizeGiveBlocksAndTheStartAddress) {
  // The S5 count of 3 covers the S1, S2 and S3 records but not the S0 header. Blocks join across
  // address sizes: S1 fills 0x1000-0x1001 and S2 continues at 0x1002. The start address comes from
  // the closing S7, S8 or S9.
  const Good cases[] = {
      {"S1, S2 and S3 with a header, a count and an S9",
       Of(Srec(0, 0, Of("hdr")) + Srec(1, 0x1000, {1, 2}) + Srec(2, 0x001002, {3}) +
          Srec(3, 0x00200000, {4, 5}) + Srec(5, 3, {}) + Srec(9, 0x1000, {})),
       {{0x1000, {1, 2, 3}}, {0x200000, {4, 5}}},
       0x1000},
      {"S8", Of(Srec(2, 0x100000, {0xAA}) + Srec(8, 0x100000, {})), {{0x100000, {0xAA}}}, 0x100000},
      {"S7, S6, CRLF and blank lines",
       Of(Srec(3, 0xC00000, {1}) + "\r\n" + Srec(6, 1, {}) + Srec(7, 0xC00000, {}) + "\n"),
       {{0xC00000, {1}}},
       0xC00000},
  };
  for (const Good& g : cases) ExpectRead(ProgramFormat::Srecord, g);
}

TEST(Srecord, AMalformedFileIsRefusedWithItsLineAndWhatIsWrong) {
  const std::string data = Srec(1, 0x1000, {1, 2});
  const std::string end = Srec(9, 0, {});
  std::string badSum = data;
  // Alters the checksum's low digit, just before the newline.
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
  // The count byte is checked against the line itself: 06 is refused where 10 00 01 02 26 make
  // five bytes. An S5 record is checked against the data records read before it. Two bytes at
  // 0xFFFFFF end at 0x1000000, one past the 24-bit space.
  const Bad cases[] = {
      {Of(data + badSum + end), "line 2: checksum "},
      {Of("X1051000010226\n" + end), "line 1: a record starts with 'S' and its type"},
      {Of("S4051000010226\n" + end), "line 1: unknown record type '4'"},
      {Of("SX051000010226\n" + end), "line 1: unknown record type 'X'"},
      {Of("S1061000010226\n" + end), "line 1: the count says 6 bytes follow, but the line holds 5"},
      {Of("S10210ED\n" + end), "line 1: too short for its address"},
      {Of("S105100001022Z\n" + end), "line 1, column 14: 'Z' is not a hexadecimal digit"},
      {Of(data + Srec(5, 2, {}) + end),
       "line 2: the file says 2 data records come before this one, but there are 1"},
      {Of(data + Srec(5, 1, {7}) + end), "line 2: a record count holds no data"},
      {Of(data + Srec(9, 0, {7})), "line 2: a termination record holds no data"},
      {Of(data + end + data), "line 3: a record after the termination record of line 2"},
      {Of(data), "no termination record (S7, S8 or S9): the file is cut short"},
      {Of(Srec(3, 0xFFFFFF, {1, 2}) + end),
       "line 1: 00FFFFFF-01000000 reaches past the console's 24-bit address space"},
      {Of(data + Srec(1, 0x1001, {3}) + end), "line 2: 00001001-00001001 overlaps"},
      {Of(Srec(0, 0, {}) + end), "nothing to load"},
  };
  for (const Bad& b : cases) ExpectRefused(ProgramFormat::Srecord, b);
}

// The ELF program header types for a loadable segment and for a note.
constexpr uint32_t kLoad = 1, kNote = 4;

TEST(Elf, WithoutSectionHeadersEachLoadSegmentsFileBytesGoToItsPhysicalAddress) {
  // The second load segment runs at 0x10C000 but is stored at 0x100004, right after the code, so
  // both join in one block. The last one has memory but no file bytes and adds nothing. In the
  // other case the headers are in descending order while the blocks come out ascending, and an
  // entry of 0 counts as none.
  const Good cases[] = {
      {"code, initial data stored after it, zeroed data not sent, a note ignored",
       Elf(0x100000, {{kLoad, 0x100000, 0x100000, {1, 2, 3, 4}, 4},
                      {kNote, 0, 0, {9, 9}, 2},
                      {kLoad, 0x100004, 0x10C000, {5, 6}, 2},
                      {kLoad, 0x100006, 0x10C002, {}, 0x100}}),
       {{0x100000, {1, 2, 3, 4, 5, 6}}},
       0x100000},
      {"two places, no entry point",
       Elf(0, {{kLoad, 0x200000, 0x200000, {7}, 1}, {kLoad, 0x100000, 0x100000, {8}, 1}}),
       {{0x100000, {8}}, {0x200000, {7}}},
       std::nullopt},
  };
  for (const Good& g : cases) ExpectRead(ProgramFormat::Elf, g);
}

TEST(Elf, AMalformedFileIsRefusedWithItsOffsetOrProgramHeader) {
  // Headers up to offset 84, then two data bytes: 86 bytes in all.
  const Bytes good = Elf(0x100000, {{kLoad, 0x100000, 0x100000, {1, 2}, 2}});
  // Damages one field of a fresh copy, so each case below has a single fault and its message can't
  // come from another one.
  auto with = [&](size_t at, uint32_t value, int bytes) {
    Bytes f = good;
    Put(f, at, value, bytes);
    return f;
  };
  // 300 segments, each of the same 64 KiB of the file at an address of its own: more than
  // the address space, refused before the copies add up.
  Bytes shared = Elf(2, std::vector<Segment>(300, Segment{kLoad, 0, 0, {}, 0}));
  // Just behind the 300 program headers, so the shared bytes don't cover the file's own headers,
  // which would be refused for another reason.
  const uint32_t at = static_cast<uint32_t>(shared.size());
  shared.resize(shared.size() + 0x10000);
  // Sets file offset, physical address, file size and memory size. The addresses are 64 KiB apart
  // so that no two segments overlap. Headers 0 to 255 fill exactly 16 MiB, which makes 256 the
  // first one too many.
  for (uint32_t i = 0; i < 300; ++i) {
    Put(shared, 52 + 32 * i + 4, at, 4);
    Put(shared, 52 + 32 * i + 12, i << 16, 4);
    Put(shared, 52 + 32 * i + 16, 0x10000, 4);
    Put(shared, 52 + 32 * i + 20, 0x10000, 4);
  }
  // Header faults are reported by the offset of the field at fault, segment faults by the program
  // header's index. Offsets from 52 on lie in program header 0: +4 is its file offset, +12 its
  // physical address, +16 its file size and +20 its memory size. Claiming two headers needs 116
  // bytes, more than the 86 there are.
  const Bad cases[] = {
      {shared, "program header 256: more bytes in all than the console's 16 MiB hold"},
      {Bytes(good.begin(), good.begin() + 51), "offset 0x00000000: 51 bytes, too short"},
      {with(0, 0x7F454C47, 4), "offset 0x00000000: not an ELF file"},
      {with(4, 2, 1), "offset 0x00000004: not a 32-bit ELF file"},
      {with(5, 1, 1), "offset 0x00000005: not big-endian"},
      {with(6, 0, 1), "offset 0x00000006: unknown ELF version 0"},
      {with(16, 1, 2), "offset 0x00000010: type 1, an object file not yet linked"},
      {with(16, 3, 2), "offset 0x00000010: type 3, not an executable"},
      {with(18, 3, 2), "offset 0x00000012: machine 3, not m68k (4)"},
      {with(44, 0, 2), "offset 0x0000002C: no program headers"},
      {with(44, 0xFFFF, 2), "offset 0x0000002C: more program headers"},
      {with(42, 16, 2), "offset 0x0000002A: program headers of 16 bytes, too short (32)"},
      {with(28, 0xFFFFFFF0, 4), "offset 0x0000001C: the program headers (offset 0xFFFFFFF0"},
      {with(44, 2, 2), "offset 0x0000001C: the program headers"},
      {with(52 + 4, 0xFFFFFFFF, 4), "program header 0: its bytes (offset 0xFFFFFFFF, 2)"},
      {with(52 + 16, 0x1000, 4), "program header 0: 4096 bytes in the file but only 2"},
      {with(52 + 20, 1, 4), "program header 0: 2 bytes in the file but only 1 in memory"},
      {with(52 + 12, 0xFFFFFF, 4), "program header 0: 00FFFFFF-01000000 reaches past"},
      {with(52 + 4, 0, 4), "program header 0: its bytes hold the ELF file's own headers"},
      {Elf(2, {{kLoad, 0x10, 0x10, {1, 2}, 2}, {kLoad, 0x11, 0x11, {3}, 1}}),
       "program header 1: 00000011-00000011 overlaps 00000010-00000011 of program header 0"},
      {Elf(2, {{kLoad, 0x10, 0x10, {}, 0x100}}), "no loadable segment holds any bytes"},
  };
  for (const Bad& b : cases) ExpectRefused(ProgramFormat::Elf, b);
}

// An ELF file as a linker writes one: program headers naming file offsets, the sections'
// bytes at theirs, then the section-name table and the section headers.
struct Placed {
  // Offset and file size are given outright here, so a segment can cover headers and padding. The
  // virtual address comes before the physical one, the reverse of Segment's order; both structs
  // are filled by position.
  uint32_t type, offset, vaddr, paddr, filesz, memsz;
};
// The section's size is that of bytes. For kNobits only that size counts, and the contents are
// never written to the file.
struct SectionOf {
  std::string name;
  uint32_t type, flags, addr, offset;
  Bytes bytes;
};
// ELF section types for stored contents and for zeroed memory, and the flag of a section that
// takes up memory at run time.
constexpr uint32_t kProgbits = 1, kNobits = 8, kAlloc = 2;

// Keeps headers and section contents in the first 0x400 bytes, then adds the names and the section
// headers. Nothing checks that the parts keep apart, so a case must place its sections behind the
// program headers and end them by 0x400.
Bytes ElfOf(const std::vector<Placed>& segments, const std::vector<SectionOf>& sections) {
  Bytes f = Elf(0x100100, {});
  f.resize(0x400, 0xEE);  // what no section holds: the linker's padding
  Put(f, 44, static_cast<uint32_t>(segments.size()), 2);
  for (size_t i = 0; i < segments.size(); ++i) {
    const Placed& g = segments[i];
    const size_t ph = 52 + 32 * i;
    // A whole program header in file order; the last two words are its flags and alignment.
    const uint32_t fields[] = {g.type, g.offset, g.vaddr, g.paddr, g.filesz, g.memsz, 7, 2};
    for (size_t k = 0; k < 8; ++k) Put(f, ph + 4 * k, fields[k], 4);
  }
  // The table starts with a zero byte so that name offset 0 is the empty name. The first section's
  // name is then at 1.
  Bytes names{0};
  std::vector<uint32_t> nameAt;
  for (const SectionOf& s : sections) {
    nameAt.push_back(static_cast<uint32_t>(names.size()));
    names.insert(names.end(), s.name.begin(), s.name.end());
    names.push_back(0);
    // This copy has no bounds check, unlike Put.
    if (s.type != kNobits) std::copy(s.bytes.begin(), s.bytes.end(), f.begin() + s.offset);
  }
  const uint32_t namesAt = static_cast<uint32_t>(f.size());
  f.insert(f.end(), names.begin(), names.end());
  const uint32_t shoff = static_cast<uint32_t>(f.size());
  // Two more headers than sections: the null section at index 0, left all zero, and the name table
  // at the end.
  f.resize(f.size() + 40 * (sections.size() + 2), 0);
  for (size_t i = 0; i < sections.size(); ++i) {
    const SectionOf& s = sections[i];
    // Skips the null section, so sections[0] is section 1 in the reader's messages.
    const size_t sh = shoff + 40 * (i + 1);
    // The first six words of the section header: name, type, flags, address, offset and size. The
    // other four stay zero.
    const uint32_t fields[] = {nameAt[i], s.type,   s.flags,
                               s.addr,    s.offset, static_cast<uint32_t>(s.bytes.size())};
    for (size_t k = 0; k < 6; ++k) Put(f, sh + 4 * k, fields[k], 4);
  }
  const size_t table = shoff + 40 * (sections.size() + 1);
  // Type 3 is a string table. It has no name and isn't allocated, so it never counts as something
  // to load.
  const uint32_t strtab[] = {0, 3, 0, 0, namesAt, static_cast<uint32_t>(names.size())};
  for (size_t k = 0; k < 6; ++k) Put(f, table + 4 * k, strtab[k], 4);
  // Only now does the ELF header point at the section headers: their offset, entry size and
  // number, and the index of the name table. Elf left these at zero.
  Put(f, 32, shoff, 4);
  Put(f, 46, 40, 2);
  Put(f, 48, static_cast<uint32_t>(sections.size() + 2), 2);
  Put(f, 50, static_cast<uint32_t>(sections.size() + 1), 2);
  return f;
}

// The ELF header and program headers inside the first segment, as GNU ld lays them out.
const Placed kWithHeaders{kLoad, 0, 0x100000, 0x100000, 0x120, 0x200};

TEST(Elf, WithSectionHeadersOnlyTheAllocatedSectionsContentsLoadAtTheirLoadAddresses) {
  // The load address goes through the segment that holds the section: .data at 0x10C008 is 8 bytes
  // into a segment run at 0x10C000 and loaded at 0x100104, so it lands at 0x10010C. The gap
  // between .text and .rodata is not sent, which leaves two blocks. The entry 0x100100 is the one
  // ElfOf sets for each file.
  const Good cases[] = {
      {"headers and padding in the segment are not sent, nor zeroed data, nor a comment",
       ElfOf({kWithHeaders}, {{".text", kProgbits, kAlloc | 4, 0x100100, 0x100, {1, 2, 3, 4}},
                              {".rodata", kProgbits, kAlloc, 0x100110, 0x110, {5, 6}},
                              {".bss", kNobits, kAlloc | 1, 0x100120, 0x120, {0, 0, 0, 0}},
                              {".comment", kProgbits, 0, 0, 0x130, {7, 7}}}),
       {{0x100100, {1, 2, 3, 4}}, {0x100110, {5, 6}}},
       0x100100},
      {"data run at 10C000 and loaded after the code: through its segment's load address",
       ElfOf({kWithHeaders, {kLoad, 0x200, 0x10C000, 0x100104, 0x10, 0x40}},
             {{".text", kProgbits, kAlloc | 4, 0x100100, 0x100, {1, 2, 3, 4}},
              {".data", kProgbits, kAlloc | 1, 0x10C008, 0x208, {8, 9}}}),
       {{0x100100, {1, 2, 3, 4}}, {0x10010C, {8, 9}}},
       0x100100},
      {"a section no segment holds loads at its own address",
       ElfOf({kWithHeaders}, {{".bank", kProgbits, kAlloc, 0x200000, 0x300, {0xB1}}}),
       {{0x200000, {0xB1}}},
       0x100100},
  };
  for (const Good& g : cases) ExpectRead(ProgramFormat::Elf, g);
}

TEST(Elf, MalformedSectionHeadersAreRefusedWithTheirOffsetOrSection) {
  const Bytes good = ElfOf({kWithHeaders}, {{".text", kProgbits, kAlloc, 0x100100, 0x100, {1}}});
  // As in the segment test, one changed field per case.
  auto with = [&](size_t at, uint32_t value, int bytes) {
    Bytes f = good;
    Put(f, at, value, bytes);
    return f;
  };
  // The names take 1 + 6 bytes from 0x400, so the section headers start at 0x407. This holds only
  // while .text is the sole section.
  const size_t shoff = 0x400 + 7;  // after the names "" and ".text"
  // shoff + 40 is the header of section 1, past the null one; +12 is its address and +16 its file
  // offset. In the last case .bss has no stored bytes and .comment is not allocated, so nothing is
  // left to load.
  const Bad cases[] = {
      {with(46, 20, 2), "offset 0x0000002E: section headers of 20 bytes, too short (40)"},
      {with(48, 0x100, 2),
       "offset 0x00000020: the section headers (offset 0x00000407, 256 of 40 bytes)"},
      {with(32, 0xFFFFFFF0, 4), "offset 0x00000020: the section headers (offset 0xFFFFFFF0"},
      {with(shoff + 40 + 16, 0xFFFFFFFF, 4),
       "section 1 (.text): its bytes (offset 0xFFFFFFFF, 1) reach past the end of the file"},
      {with(shoff + 40 + 12, 0x1000000, 4), "section 1 (.text): 01000000-01000000 reaches past"},
      // Outside every segment (here: none at all), sections load at their own addresses.
      {ElfOf({}, {{".text", kProgbits, kAlloc, 0x100100, 0x100, {1, 2, 3, 4}},
                  {".data", kProgbits, kAlloc, 0x100102, 0x110, {5}}}),
       "section 2 (.data): 00100102-00100102 overlaps 00100100-00100103 of section 1 (.text)"},
      {ElfOf({kWithHeaders}, {{".bss", kNobits, kAlloc, 0x100100, 0x100, {0, 0}},
                              {".comment", kProgbits, 0, 0, 0x100, {1}}}),
       "no allocated section holds any bytes"},
  };
  for (const Bad& b : cases) ExpectRefused(ProgramFormat::Elf, b);
}

TEST(DetectFormat, ByTheElfMagicOrTheFirstCharacterOfTheFirstLine) {
  // The literal is split because E is a hexadecimal digit: written in one piece, the escape would
  // take it in as well.
  EXPECT_EQ(DetectFormat(Of("\x7f"
                            "ELF\x01\x02")),
            ProgramFormat::Elf);
  // Blank lines and leading spaces are skipped before the first character is judged.
  EXPECT_EQ(DetectFormat(Of("\r\n  :00000001FF")), ProgramFormat::IntelHex);
  EXPECT_EQ(DetectFormat(Of("S00600004844521B")), ProgramFormat::Srecord);
  // An S needs a digit after it, the ELF magic must be complete, and a UTF-8 byte order mark
  // before the colon is not skipped.
  for (const char* other : {"",
                            "\x7f"
                            "EL",
                            "Sx", "S", "hello", "\xEF\xBB\xBF:00"})
    EXPECT_EQ(DetectFormat(Of(other)), std::nullopt) << other;
}

}  // namespace
}  // namespace korvane::cli
