// load against the simulated console: the real m68k toolchain's files, then what a load
// does with blocks, failures and entry points.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/HexText.h"
#include "program/ProgramFile.h"
#include "sim/SimImage.h"
#include "tests/support/ConsoleSession.h"
#include "tests/support/TempDir.h"

namespace korvane::cli {
namespace {

using korvane::testing::ReadFile;
using korvane::testing::TempDir;
using korvane::testing::WriteFile;
using test::Session;

#ifdef KORVANE_M68K_PROGRAM
const std::string kProgramDir = KORVANE_M68K_PROGRAM;
#define NEEDS_M68K_TOOLCHAIN()
#else
const std::string kProgramDir;
#define NEEDS_M68K_TOOLCHAIN()                                                              \
  GTEST_SKIP() << "no m68k toolchain at build time (m68k-linux-gnu-gcc and -objcopy, from " \
                  "gcc-m68k-linux-gnu and binutils-m68k-linux-gnu), or a cross build"
#endif

// What the linker script puts where.
constexpr uint32_t kBase = 0x100000;        // code, constants, then the initial data's bytes
constexpr uint32_t kDataRunsAt = 0x10C000;  // where the start-up copies them, then zeroes

std::vector<uint8_t> Untouched(uint32_t address, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = SimConsole::InitialByte(address + i);
  return bytes;
}

TEST(ProgramLoad, TheToolchainsElfHexAndSrecordLandAsObjcopysBinaryAndRun) {
  NEEDS_M68K_TOOLCHAIN();
  const std::vector<uint8_t> binary = ReadFile(kProgramDir + "/program.bin");
  ASSERT_GT(binary.size(), 16u);
  for (const char* name : {"program.elf", "program.hex", "program.srec", "program-s3.srec"}) {
    Session s;
    const std::string path = kProgramDir + "/" + name;
    EXPECT_EQ(s.Run({"load", path, "--exec", "--verify"}), 0) << name << ": " << s.err.str();
    EXPECT_EQ(s.console.Read(kBase, static_cast<uint32_t>(binary.size())), binary) << name;
    // Nothing around it, nor where the data runs (the start-up's business): one block.
    EXPECT_EQ(s.console.Read(kBase - 16, 16), Untouched(kBase - 16, 16)) << name;
    const uint32_t after = kBase + static_cast<uint32_t>(binary.size());
    EXPECT_EQ(s.console.Read(after, 64), Untouched(after, 64)) << name;
    EXPECT_EQ(s.console.Read(kDataRunsAt, 0x200), Untouched(kDataRunsAt, 0x200)) << name;
    EXPECT_EQ(s.console.ExecutedAddresses(), std::vector<uint32_t>{kBase}) << name;
    EXPECT_EQ(s.out.str(), path + ": " +
                               (name[8] == 'e'   ? "elf"
                                : name[8] == 'h' ? "ihex"
                                                 : "srec") +
                               ", " + std::to_string(binary.size()) + " bytes in 1 block: " +
                               Hex8(kBase) + "-" + Hex8(after - 1) + "\nExecute Command Sent\n")
        << name;
    EXPECT_EQ(s.err.str(), "") << name;
  }
}

#if defined(KORVANE_M68K_PROGRAM) && defined(KORVANE_CLI_PROGRAM)
// Memory before a load: no byte a load must leave alone reads as zero, or as anything an ELF
// file holds by chance.
std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> memory(kSimImageBytes);
  for (uint32_t a = 0; a < memory.size(); ++a)
    memory[a] = static_cast<uint8_t>(0xA5 ^ (a * 0x3B) ^ (a >> 11));
  return memory;
}

// memory with the data records of an S-record file laid on it; lowest: the first address
// they fill. A plain reading of its own, so that the oracle is objcopy's, not the loader's.
// memory[a - base] for each address a.
void LaySrecord(const std::string& path, std::vector<uint8_t>& memory, uint32_t& lowest,
                uint32_t base = 0) {
  const std::vector<uint8_t> text = ReadFile(path);
  std::istringstream lines(std::string(text.begin(), text.end()));
  lowest = UINT32_MAX;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3') continue;
    const int addressBytes = line[1] - '0' + 1;
    std::vector<uint8_t> r;
    for (size_t i = 2; i + 1 < line.size() && std::isxdigit(line[i]); i += 2)
      r.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    uint32_t address = 0;
    for (int i = 1; i <= addressBytes; ++i) address = address << 8 | r.at(i);
    const size_t data = 1 + addressBytes, count = r.size() - data - 1;
    for (size_t i = 0; i < count; ++i) memory.at(address - base + i) = r[data + i];
    if (count > 0) lowest = std::min(lowest, address);
  }
}

// "" when the two are equal, else the first address that differs and how many do.
std::string Difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& wanted) {
  if (got.size() != wanted.size()) return std::to_string(got.size()) + " bytes";
  if (got == wanted) return "";
  size_t first = got.size(), count = 0;
  for (size_t a = 0; a < got.size(); ++a)
    if (got[a] != wanted[a]) {
      if (count++ == 0) first = a;
    }
  if (count == 0) return "";
  return std::to_string(count) + " bytes differ, the first at " + Hex8(first) + ": " +
         Hex8(got[first]).substr(6) + " instead of " + Hex8(wanted[first]).substr(6);
}

// The program with its memory in image: the status, standard output and error in out.
int RunOnImage(const std::string& image, const std::string& args, const std::string& out) {
  const std::string command = std::string("'") + KORVANE_CLI_PROGRAM + "' --sim-image '" + image +
                              "' " + args + " > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A memory image whole, in one read: byte by byte takes long under the sanitizers.
std::vector<uint8_t> ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(kSimImageBytes + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ProgramLoad, EachLinkerLayoutLandsByteForByteWhereObjcopyPlacesIt) {
  NEEDS_M68K_TOOLCHAIN();
  TempDir dir;
  const std::vector<uint8_t> pattern = Pattern();
  for (const char* layout : {"ttext100400", "ttext100000", "gaps", "at", "prom"}) {
    const std::string base = kProgramDir + "/layout-" + layout;
    std::vector<uint8_t> wanted = pattern;
    uint32_t lowest = 0;
    LaySrecord(base + ".srec", wanted, lowest);
    // objcopy's two forms agree: its binary starts at the lowest address, with zeros where
    // the S-record has nothing.
    const std::vector<uint8_t> binary = ReadImage(base + ".bin");
    ASSERT_FALSE(binary.empty()) << layout;
    std::vector<uint8_t> zeros(binary.size(), 0);
    uint32_t first = 0;
    LaySrecord(base + ".srec", zeros, first, lowest);
    EXPECT_EQ(first, lowest) << layout;
    EXPECT_TRUE(binary == zeros) << layout;
    for (const char* file : {".elf", ".srec"}) {
      WriteFile(dir / "memory.bin", pattern);
      EXPECT_EQ(RunOnImage(dir / "memory.bin", "--quiet load '" + base + file + "' --verify",
                           dir / "out.txt"),
                0)
          << layout << file << ": " << AsString(ReadFile(dir / "out.txt"));
      EXPECT_EQ(Difference(ReadImage(dir / "memory.bin"), wanted), "") << layout << file;
    }
    // The same ELF file from standard input, `-`.
    WriteFile(dir / "memory.bin", pattern);
    EXPECT_EQ(RunOnImage(dir / "memory.bin", "--quiet load - --verify < '" + base + ".elf'",
                         dir / "out.txt"),
              0)
        << layout << ": " << AsString(ReadFile(dir / "out.txt"));
    EXPECT_EQ(Difference(ReadImage(dir / "memory.bin"), wanted), "") << layout << " from -";
  }
}

// Hand-made Intel HEX files against objcopy's reading of them (`-I ihex -O srec`): what both
// take lands alike; a mix of base kinds, which objcopy adds together, is refused.
TEST(ProgramLoad, IntelHexEdgesLandWhereObjcopyPutsThemOrAreRefused) {
  NEEDS_M68K_TOOLCHAIN();
  TempDir dir;
  const auto rec = [](unsigned type, unsigned offset, std::vector<unsigned> data) {
    std::vector<unsigned> r{static_cast<unsigned>(data.size()), offset >> 8, offset & 0xFF, type};
    r.insert(r.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string text = ":";
    for (unsigned b : r) {
      sum += b;
      text += Hex8(b).substr(6);
    }
    return text + Hex8((0x100 - sum % 256) % 256).substr(6) + "\n";
  };
  const std::string end = rec(1, 0, {});
  struct Case {
    const char* what;
    std::string text;
    const char* refused;  // the start of our message, or null: taken, as objcopy takes it
  };
  const Case cases[] = {
      {"linear, across 64 KiB", rec(4, 0, {0, 0x10}) + rec(0, 0xFFFC, {1, 2, 3, 4, 5, 6}) + end,
       nullptr},
      {"Ctrl-Z after the end", rec(0, 0x100, {5, 6}) + end + "\x1A", nullptr},
      {"Ctrl-Z and CR LF after the end", rec(0, 0x100, {5, 6}) + end + "\x1A\x1A\r\n", nullptr},
      {"04 then 02", rec(4, 0, {0, 0x10}) + rec(2, 0, {0x10, 0}) + rec(0, 0x10, {9, 9}) + end,
       "line 2: a segment address record after a linear one"},
      {"02 then 04", rec(2, 0, {0x10, 0}) + rec(0, 0, {7}) + rec(4, 0, {0, 0x20}) + end,
       "line 3: a linear address record after a segment one"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "t.hex", std::vector<uint8_t>(c.text.begin(), c.text.end()));
    const std::string objcopy = std::string(KORVANE_M68K_OBJCOPY) + " -I ihex -O srec '" +
                                dir / "t.hex" + "' '" + dir / "t.srec" + "' 2>/dev/null";
    ASSERT_EQ(std::system(objcopy.c_str()), 0) << c.what;
    std::vector<uint8_t> wanted(kSimImageBytes, 0);
    uint32_t lowest = 0;
    LaySrecord(dir / "t.srec", wanted, lowest);
    ProgramImage image;
    const std::string error = ReadIntelHex(ReadFile(dir / "t.hex"), image);
    if (c.refused != nullptr) {
      EXPECT_EQ(error.rfind(c.refused, 0), 0u) << c.what << ": " << error;
      continue;
    }
    ASSERT_EQ(error, "") << c.what;
    std::vector<uint8_t> got(kSimImageBytes, 0);
    for (const ProgramBlock& b : image.blocks)
      std::copy(b.bytes.begin(), b.bytes.end(), got.begin() + b.address);
    EXPECT_EQ(Difference(got, wanted), "") << c.what;
  }
  // A Ctrl-Z before the end: objcopy refuses the file too.
  const std::string early = rec(0, 0x100, {5, 6}) + "\x1A" + end;
  WriteFile(dir / "early.hex", std::vector<uint8_t>(early.begin(), early.end()));
  EXPECT_NE(std::system((std::string(KORVANE_M68K_OBJCOPY) + " -I ihex -O srec '" +
                         dir / "early.hex" + "' '" + dir / "t.srec" + "' 2>/dev/null")
                            .c_str()),
            0);
  ProgramImage image;
  EXPECT_NE(ReadIntelHex(ReadFile(dir / "early.hex"), image), "");
}

// An ELF file stripped of its section headers: the segments are all it has.
std::vector<uint8_t> WithoutSectionHeaders(std::vector<uint8_t> elf) {
  std::fill(elf.begin() + 32, elf.begin() + 36, uint8_t{0});  // e_shoff
  std::fill(elf.begin() + 46, elf.begin() + 52, uint8_t{0});  // e_shentsize, e_shnum, e_shstrndx
  return elf;
}

TEST(ProgramLoad, WithoutSectionHeadersTheSegmentsLoadUnlessTheyHoldTheFilesHeaders) {
  NEEDS_M68K_TOOLCHAIN();
  TempDir dir;
  const std::vector<uint8_t> pattern = Pattern();
  {
    // The ROM's segments hold only what was linked, and the padding between the vectors and
    // the code, which the linker wrote as zeros.
    WriteFile(dir / "prom.elf", WithoutSectionHeaders(ReadFile(kProgramDir + "/layout-prom.elf")));
    std::vector<uint8_t> wanted = pattern;
    uint32_t lowest = 0;
    LaySrecord(kProgramDir + "/layout-prom.srec", wanted, lowest);
    std::fill(wanted.begin() + 0x10, wanted.begin() + 0x400, uint8_t{0});
    WriteFile(dir / "memory.bin", pattern);
    EXPECT_EQ(RunOnImage(dir / "memory.bin", "--quiet load '" + (dir / "prom.elf") + "'",
                         dir / "out.txt"),
              0)
        << AsString(ReadFile(dir / "out.txt"));
    EXPECT_EQ(Difference(ReadImage(dir / "memory.bin"), wanted), "");
  }
  {
    // Where the first segment starts with the ELF header, nothing is sent.
    WriteFile(dir / "t.elf",
              WithoutSectionHeaders(ReadFile(kProgramDir + "/layout-ttext100400.elf")));
    WriteFile(dir / "memory.bin", pattern);
    EXPECT_EQ(RunOnImage(dir / "memory.bin", "load '" + (dir / "t.elf") + "'", dir / "out.txt"), 4);
    EXPECT_EQ(AsString(ReadFile(dir / "out.txt")),
              "korvane-cli: " + (dir / "t.elf") +
                  ": program header 0: its bytes hold the ELF file's own headers, and with no "
                  "section headers what was linked cannot be told from them (link without "
                  "stripping the section headers, or load objcopy's S-record)\n");
    EXPECT_EQ(Difference(ReadImage(dir / "memory.bin"), pattern), "");
  }
}
#endif

// The file with one digit of one checksum changed.
std::string WithABadChecksum(const std::string& text, size_t line) {
  size_t at = 0;
  for (size_t i = 1; i < line; ++i) at = text.find('\n', at) + 1;
  const size_t end = text.find_first_of("\r\n", at);
  std::string bad = text;
  bad[end - 1] = bad[end - 1] == '0' ? '1' : '0';
  return bad;
}

TEST(ProgramLoad, AFileWithOneBadChecksumSendsNothingAndNamesTheLine) {
  NEEDS_M68K_TOOLCHAIN();
  TempDir dir;
  for (const char* name : {"program.hex", "program.srec"}) {
    const std::vector<uint8_t> good = ReadFile(kProgramDir + "/" + name);
    // The last data record: everything before it would be fine to send.
    const std::string bad = WithABadChecksum(std::string(good.begin(), good.end()), 3);
    WriteFile(dir / name, std::vector<uint8_t>(bad.begin(), bad.end()));
    Session s;
    EXPECT_EQ(s.Run({"load", dir / name, "--exec"}), 4) << name;
    EXPECT_EQ(s.err.str().rfind("korvane-cli: " + (dir / name) + ": line 3: checksum ", 0), 0u)
        << s.err.str();
    EXPECT_TRUE(s.tap.SentBytes(1).empty()) << name;
    EXPECT_EQ(s.out.str(), "") << name;
  }
}

std::vector<uint8_t> Text(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Two blocks: 200000-200003 and 200100-200101, start 200000.
const char* const kTwoBlocks =
    ":020000040020DA\n"
    ":040000001122334452\n"
    ":02010000556642\n"
    ":0400000500200000D7\n"
    ":00000001FF\n";

TEST(ProgramLoad, BlocksGoInAddressOrderAndAFailureNamesTheBlockAndStops) {
  TempDir dir;
  WriteFile(dir / "two.hex", Text(kTwoBlocks));
  {
    Session s;
    EXPECT_EQ(s.Run({"load", dir / "two.hex"}), 0) << s.err.str();
    EXPECT_EQ(s.console.Read(0x200000, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(s.console.Read(0x200100, 2), (std::vector<uint8_t>{0x55, 0x66}));
    EXPECT_EQ(
        s.out.str(),
        dir / "two.hex" + ": ihex, 6 bytes in 2 blocks: 00200000-00200003, 00200100-00200101\n");
    EXPECT_TRUE(s.console.ExecutedAddresses().empty());
  }
  {
    // The second block's upload times out: the first is there, nothing is executed.
    Session s;
    int resets = 0;
    s.tap.OnReset([&] {
      if (++resets == 1) s.console.StopAnsweringAfter(20, FaultScope::NextTransaction());
    });
    EXPECT_EQ(s.Run({"--quiet", "load", dir / "two.hex", "--exec"}), 1);
    EXPECT_EQ(s.err.str(),
              "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"
              "korvane-cli: load stopped at block 2 of 2, 00200100-00200101\n");
    EXPECT_EQ(s.console.Read(0x200000, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_TRUE(s.console.ExecutedAddresses().empty());
  }
}

TEST(ProgramLoad, ExecWithoutAUsableEntryPointOrAnUnreadableFileSendsNothing) {
  TempDir dir;
  WriteFile(dir / "noentry.hex", Text(":040000001122334452\n:00000001FF\n"));
  WriteFile(dir / "odd.srec", Text("S10510001122B7\nS9031001EB\n"));
  WriteFile(dir / "text.txt", Text("hello\n"));
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"load", dir / "noentry.hex", "--exec"},
       4,
       "korvane-cli: " + (dir / "noentry.hex") + ": no entry point to execute\n"},
      {{"load", dir / "odd.srec", "--exec"},
       4,
       "korvane-cli: " + (dir / "odd.srec") +
           ": the entry point 00001001 is odd; Execute needs it even\n"},
      {{"load", dir / "text.txt"},
       4,
       "korvane-cli: " + (dir / "text.txt") +
           ": not an ELF, Intel HEX or S-record file (--format names one)\n"},
      {{"load", dir / "noentry.hex", "--format", "elf"},
       4,
       "korvane-cli: " + (dir / "noentry.hex") +
           ": offset 0x00000000: 32 bytes, too short for "
           "an ELF header (52)\n"},
      {{"load", dir / "missing.elf"},
       4,
       "korvane-cli: File not Found: " + dir / "missing.elf" + "\n"},
      {{"load", dir.Path().string()},
       4,
       "korvane-cli: Cannot Read from File: " + dir.Path().string() + "\n"},
      {{"load", "--format", "bin", dir / "noentry.hex"}, 64, ""},
  };
  for (const Case& c : cases) {
    Session s;
    EXPECT_EQ(s.Run(c.argv), c.status) << c.argv[1];
    if (c.status != 64) {
      EXPECT_EQ(s.err.str(), c.err) << c.argv[1];
    }
    EXPECT_TRUE(s.tap.SentBytes(1).empty()) << c.argv[1];
  }
}

TEST(ProgramLoad, OneProgressBarCoversEveryBlockAndTheirReadBack) {
  TempDir dir;
  std::string hex = ":020000040010EA\n";
  // 0x100000-0x1000FF, then 0x100200-0x10027F: 384 bytes, each read back too.
  auto record = [](uint16_t offset, uint8_t fill) {
    std::vector<uint8_t> r{16, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), 0};
    for (int i = 0; i < 16; ++i) r.push_back(fill);
    unsigned sum = 0;
    for (uint8_t b : r) sum += b;
    r.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    for (uint8_t b : r) line += Hex8(b).substr(6);
    return line + "\n";
  };
  for (uint16_t at = 0; at < 0x100; at += 16) hex += record(at, 0xA5);
  for (uint16_t at = 0x200; at < 0x280; at += 16) hex += record(at, 0x5A);
  hex += ":00000001FF\n";
  WriteFile(dir / "p.hex", Text(hex));
  Session s;
  s.env.errIsTerminal = true;
  EXPECT_EQ(s.Run({"load", dir / "p.hex", "--verify"}), 0) << s.err.str();
  const std::string err = s.err.str();
  EXPECT_EQ(err.rfind("\r[", 0), 0u) << err;
  // One closing line, for all 768 bytes moved.
  size_t finals = 0;
  for (size_t at = err.find(" bytes in "); at != std::string::npos;
       at = err.find(" bytes in ", at + 1))
    ++finals;
  EXPECT_EQ(finals, 1u) << err;
  EXPECT_NE(err.find("\r768 bytes in "), std::string::npos) << err;
  EXPECT_EQ(s.console.Read(0x100200, 0x80), std::vector<uint8_t>(0x80, 0x5A));
}

}  // namespace
}  // namespace korvane::cli
