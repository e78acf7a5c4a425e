// Motorola S-records: "S" type, then pairs of digits: the count of the bytes that follow,
// the address (2, 3 or 4 bytes), data, and a checksum that is the ones' complement of the
// low byte of the sum of the count, address and data. S0 is a header, S1/S2/S3 hold data,
// S5/S6 the number of data records so far, S7/S8/S9 the start address and the end.
#include "program/ProgramFile.h"
#include "program/TextRecords.h"

namespace korvane::cli {

std::string ReadSrecord(std::span<const uint8_t> file, ProgramImage& image) {
  image = {};
  ImageBuilder builder;
  uint64_t endLine = 0;
  uint64_t dataRecords = 0;
  std::vector<uint8_t> record;
  std::string error = text::ForEachLine(file, [&](uint64_t number, std::string_view line) {
    const std::string where = "line " + std::to_string(number);
    if (text::Blank(line)) return std::string();
    if (endLine != 0)
      return where + ": a record after the termination record of line " + std::to_string(endLine);
    if (line.size() < 2 || (line[0] != 'S' && line[0] != 's'))
      return where + ": a record starts with 'S' and its type";
    const int type = text::Digit(line[1]);
    if (type < 0 || type > 9 || type == 4)
      return where + ": unknown record type '" + std::string(1, line[1]) + "'";
    if (std::string bad = text::Bytes(line.substr(2), 3, record); !bad.empty())
      return where + ", " + bad;
    static constexpr size_t kAddressBytes[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    const size_t addressBytes = kAddressBytes[type];
    if (record.empty()) return where + ": no count";
    if (record.size() != size_t{record[0]} + 1)
      return where + ": the count says " + std::to_string(record[0]) +
             " bytes follow, but the line holds " + std::to_string(record.size() - 1);
    if (record.size() < addressBytes + 2) return where + ": too short for its address";
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < record.size(); ++i) sum += record[i];
    const unsigned expected = ~sum & 0xFF;
    if (record.back() != expected)
      return where + ": checksum " + text::Hex2(record.back()) +
             ", but the record's bytes make it " + text::Hex2(expected);
    uint32_t address = 0;
    for (size_t i = 0; i < addressBytes; ++i) address = address << 8 | record[1 + i];
    const uint8_t* data = record.data() + 1 + addressBytes;
    const size_t length = record.size() - addressBytes - 2;
    switch (type) {
      case 0:
        return std::string();
      case 1:
      case 2:
      case 3:
        ++dataRecords;
        return builder.Add(address, std::span<const uint8_t>(data, length), where);
      case 5:
      case 6:
        if (length != 0) return where + ": a record count holds no data";
        if (address != dataRecords % (uint64_t{1} << (8 * addressBytes)))
          return where + ": the file says " + std::to_string(address) +
                 " data records come before this one, but there are " + std::to_string(dataRecords);
        return std::string();
      default:  // 7, 8, 9
        if (length != 0) return where + ": a termination record holds no data";
        builder.SetEntry(address);
        endLine = number;
        return std::string();
    }
  });
  if (!error.empty()) return error;
  if (endLine == 0) return "no termination record (S7, S8 or S9): the file is cut short";
  return builder.Finish(image);
}

}  // namespace korvane::cli
