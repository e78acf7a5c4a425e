// Intel HEX, records 00 to 05: ":" LL AAAA TT data CC, where the bytes from LL to CC sum to
// zero modulo 256. Addresses are a 16-bit offset on a base set by 02 (segment, times 16)
// or 04 (linear, the upper 16 bits); 03 and 05 give the start address; 01 ends the file.
// A file takes one kind of base: objcopy adds a segment and a linear base together, other
// tools take the last, so a mix would land where one of them did not mean it. Only a linear
// base lets a data record run on into the next 64 KiB (a segment's offset would wrap). A DOS
// end of file (Ctrl-Z) may follow the end-of-file record; nothing after it counts.
#include <optional>

#include "program/ProgramFile.h"
#include "program/TextRecords.h"

namespace korvane::cli {

namespace {

uint32_t Be16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

std::string Mixed(const std::string& where, const char* kind, const char* other,
                  const char* otherType, uint64_t otherLine) {
  return where + ": " + kind + " address record after " + other + " one (" + otherType + ", line " +
         std::to_string(otherLine) +
         "): a file takes one kind, as tools differ on what the two together mean";
}

}  // namespace

std::string ReadIntelHex(std::span<const uint8_t> file, ProgramImage& image) {
  image = {};
  ImageBuilder builder;
  uint64_t base = 0;
  uint64_t endLine = 0;                      // of the end-of-file record
  uint64_t startLine = 0;                    // of the start address record
  uint64_t segmentLine = 0, linearLine = 0;  // of the first base record of each kind
  uint64_t ctrlZLine = 0;
  std::vector<uint8_t> record;
  std::string error = text::ForEachLine(file, [&](uint64_t number, std::string_view line) {
    const std::string where = "line " + std::to_string(number);
    if (ctrlZLine != 0) return std::string();
    if (const size_t z = line.find('\x1A'); z != std::string_view::npos) {
      ctrlZLine = number;
      line = line.substr(0, z);
    }
    if (text::Blank(line)) return std::string();
    if (endLine != 0)
      return where + ": a record after the end-of-file record of line " + std::to_string(endLine);
    if (line[0] != ':') return where + ": a record starts with ':'";
    if (std::string bad = text::Bytes(line.substr(1), 2, record); !bad.empty())
      return where + ", " + bad;
    if (record.size() < 5) return where + ": too short for a record";
    const size_t length = record[0];
    if (record.size() != length + 5)
      return where + ": the record says " + std::to_string(length) + " data bytes but holds " +
             std::to_string(record.size() - 5);
    unsigned sum = 0;
    for (uint8_t b : record) sum += b;
    if (sum % 256 != 0) {
      const unsigned expected = (record.back() - sum) & 0xFF;
      return where + ": checksum " + text::Hex2(record.back()) +
             ", but the record's bytes make it " + text::Hex2(expected);
    }
    const uint32_t offset = Be16(&record[1]);
    const unsigned type = record[3];
    const uint8_t* data = &record[4];
    auto needs = [&](size_t bytes, const char* what) -> std::string {
      if (length == bytes) return "";
      return where + ": " + what + " record holds " + std::to_string(bytes) + " bytes, not " +
             std::to_string(length);
    };
    switch (type) {
      case 0x00:
        if (offset + length > 0x10000 && linearLine == 0)
          return where +
                 ": the data runs past the end of its 64 KiB segment (only after a linear "
                 "address record, 04, does it go on into the next)";
        return builder.Add(base + offset, std::span<const uint8_t>(data, length), where);
      case 0x01:
        if (std::string e = needs(0, "an end-of-file"); !e.empty()) return e;
        endLine = number;
        return std::string();
      case 0x02:
        if (std::string e = needs(2, "a segment address"); !e.empty()) return e;
        if (linearLine != 0) return Mixed(where, "a segment", "a linear", "04", linearLine);
        if (segmentLine == 0) segmentLine = number;
        base = uint64_t{Be16(data)} << 4;
        return std::string();
      case 0x04:
        if (std::string e = needs(2, "a linear address"); !e.empty()) return e;
        if (segmentLine != 0) return Mixed(where, "a linear", "a segment", "02", segmentLine);
        if (linearLine == 0) linearLine = number;
        base = uint64_t{Be16(data)} << 16;
        return std::string();
      case 0x03:
      case 0x05: {
        if (std::string e = needs(4, "a start address"); !e.empty()) return e;
        if (startLine != 0)
          return where + ": a second start address; line " + std::to_string(startLine) +
                 " gave one";
        startLine = number;
        const uint32_t high = Be16(data), low = Be16(data + 2);
        builder.SetEntry(type == 0x03 ? (high << 4) + low : high << 16 | low);
        return std::string();
      }
      default:
        return where + ": unknown record type " + text::Hex2(type);
    }
  });
  if (!error.empty()) return error;
  if (endLine == 0 && ctrlZLine != 0)
    return "line " + std::to_string(ctrlZLine) +
           ": a DOS end of file (Ctrl-Z) before the end-of-file record (01)";
  if (endLine == 0) return "no end-of-file record (01): the file is cut short";
  return builder.Finish(image);
}

}  // namespace korvane::cli
