/*
 * Holds the table of commands and, for each, the functions that declare its arguments, convert
 * them and, for most, run it. Declaring binds the arguments to Raw as text, or plain flags
 * directly to Args; converting checks that text and fills Args, returning the first error or an
 * empty string. Running starts from Args alone and goes through one of three signatures, depending
 * on whether the command needs just the environment, the bare port or the Operations. The Values
 * class carries the checks that several commands share, and the rows must keep the order of the
 * Command enum, which is asserted at compile time.
 */
#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <new>
#include <stdexcept>

#include "cli/CliUi.h"
#include "cli/GdbServer.h"
#include "cli/HexDump.h"
#include "cli/Load.h"
#include "cli/Regions.h"
#include "cli/Watch.h"
#include "link/Cable.h"
#include "platform/CablePins.h"
#include "platform/Socket.h"
#include "program/HexText.h"

namespace korvane::cli {

namespace {

// --- Declaring: what the subcommands share ---

void Positional(CLI::App& sub, const char* name, std::string& into, const char* what) {
  // A missing one is CLI11's to report, so it counts as an error of shape and brings the short
  // usage. The empty type name keeps CLI11's own type word out of the help.
  sub.add_option(name, into, what)->required()->type_name("");
}

void WidthOption(CLI::App& sub, Raw& raw, const char* what) {
  // Kept as text, since the default differs: Values::Width is told 16 by poke and peek, 8 by read
  // and watch.
  sub.add_option("--width", raw.width, what)->type_name("W");
}

void Flag(CLI::App& sub, const char* name, bool& into, const char* what) {
  sub.add_flag(name, into, what)->disable_flag_override();
}

// --- Converting: the checks the commands share, the first message kept ---

constexpr uint32_t ByteCountOf(int width) {
  // Width index 0, 1, 2 gives 1, 2, 4 bytes.
  return 1u << width;
}

// A decimal count of 32 bits.
std::optional<uint32_t> ParseDecimal(const std::string& text) {
  // Without this an empty text would pass the loop untouched and count as 0.
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, which keeps the next multiplication by ten far inside 64 bits:
    // 4294967295 passes, 4294967296 does not.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Converts the texts of one Raw into one Args. A failed conversion notes a message and leaves its
// target as it was, so a convert function can call several in a row and return Error() at the end;
// steps that build on earlier values must look at Error() first.
class Values {
 public:
  Values(const Raw& raw, Args& args) : m_raw(raw), m_args(args) {}

  const std::string& Error() const { return m_error; }

  void Note(std::string text) {
    // The first message stays, so the order of the calls decides which of several errors the user
    // sees.
    if (m_error.empty()) m_error = std::move(text);
  }
  void Hex(const std::string& text, uint32_t& out) {
    if (const auto v = ParseHex(text))
      out = *v;
    else
      Note("not a hexadecimal number of 32 bits: " + text);
  }
  void Address(const std::string& text, uint32_t& out) {
    std::string why;
    if (const auto v = ParseAddress(text, why))
      out = *v;
    else
      Note(why);
  }
  void Width(const char* otherwise) {
    // The two branches differ in type, so the result is a temporary string; binding it to a const
    // reference keeps it alive to the end of the function.
    const std::string& w = m_raw.width.empty() ? otherwise : m_raw.width;
    if (w == "8")
      m_args.width = 0;
    else if (w == "16")
      m_args.width = 1;
    else if (w == "32")
      m_args.width = 2;
    else
      Note("--width must be 8, 16 or 32, not " + w);
  }
  // A range that starts by a region's name but ends past the region is more likely a slip
  // than a wish: past a region may lie I/O, where a read has side effects.
  void WithinRegion(const std::string& startText) {
    // Null when the start was not given by a region's name: a plain number is not held to a
    // region.
    const Region* region = RegionNamedIn(startText);
    // An end below the start is let through here, since it is a different error from running past
    // the region. Needs both address and end to be converted already.
    if (region == nullptr || m_args.end <= region->end || m_args.end < m_args.address ||
        m_args.force)
      return;
    Note("the range " + Hex8(m_args.address) + "-" + Hex8(m_args.end) + " runs past the end of " +
         region->name + " (" + RangeText(*region) + "); --force reads it anyway");
  }
  // START and a COUNT, or a region alone.
  void Span() {
    // Needs the width converted first, because COUNT is checked against it. Without COUNT the
    // address must be a region's bare name, and the region's own bounds are taken.
    if (m_raw.count.empty()) {
      const Region* region = FindRegion(m_raw.address);
      if (region == nullptr) return Note("COUNT is needed unless ADDRESS is a region's name");
      m_args.address = region->start;
      m_args.end = region->end;
      return;
    }
    Address(m_raw.address, m_args.address);
    uint32_t count = 0;
    Hex(m_raw.count, count);
    // Both texts have been tried by now; the checks below would work on stale numbers if either
    // had failed.
    if (!m_error.empty()) return;
    if (count == 0) return Note("COUNT must be at least 1");
    // With --width 32 the index is 2 and a value takes 4 bytes: COUNT 10 (16 bytes) passes, COUNT
    // A (10 bytes) is refused.
    if (count % ByteCountOf(m_args.width) != 0)
      return Note("COUNT must be a multiple of " + std::to_string(ByteCountOf(m_args.width)) +
                  " for --width " + std::to_string(8 << m_args.width));
    // The end is included, hence count - 1: 100000 with COUNT 10 ends at 10000F. The test for zero
    // above keeps the subtraction from wrapping.
    m_args.end = m_args.address + (count - 1);
    // Unsigned addition wraps at 32 bits, which shows as an end below the start: FFFFF0 with COUNT
    // FFFFFFFF comes out as FFFFEE.
    if (m_args.end < m_args.address) return Note("the range passes the end of the address space");
    WithinRegion(m_raw.address);
  }

 private:
  // Both are held by reference, so a Values must not outlive the Raw and Args it was made from.
  const Raw& m_raw;
  Args& m_args;
  std::string m_error;
};

// Stands in the rows of commands without arguments, because ParseArgs calls convert without
// testing it for null.
std::string NoValues(const Raw&, Args&) {
  return "";
}

// The declaring counterpart of NoValues: Declare calls each row's declare unconditionally.
void NoArguments(CLI::App&, Args&, Raw&) {}

// --- The commands, each in the order: declare, convert, run ---

void DeclareDump(CLI::App& sub, Args&, Raw& raw) {
  // Two forms share these three positionals. With REGION FILE the file's name lands in raw.end and
  // raw.file stays empty, which is how ConvertDump tells the forms apart.
  Positional(sub, "START", raw.address, "the first address, or a REGION for all of it");
  Positional(sub, "END", raw.end, "the last address, included; after a REGION: the FILE");
  sub.add_option("FILE", raw.file, "written whole or not at all")->type_name("");
}

std::string ConvertDump(const Raw& raw, Args& args) {
  Values v(raw, args);
  if (!raw.file.empty()) {
    v.Address(raw.address, args.address);
    v.Address(raw.end, args.end);
    args.file = raw.file;
    // Both addresses must have been converted before they can be compared with the region.
    if (v.Error().empty()) v.WithinRegion(raw.address);
  } else if (const Region* region = FindRegion(raw.address)) {
    // dump wram 1000ff: the file forgotten, not a file named 1000ff.
    if (std::string ignored; ParseAddress(raw.end, ignored))
      return "dump " + raw.address + " " + raw.end + ": the FILE is missing (" + raw.end +
             " reads as an address; ./" + raw.end + " is a file of that name)";
    // The region's bounds need no conversion and raw.end is the file here, so v has noted nothing
    // when its error is returned below.
    args.address = region->start;
    args.end = region->end;
    args.file = raw.end;
  } else {
    return "dump takes START END FILE, or REGION FILE";
  }
  // - is standard input for upload and load; a dump is no file named so by accident.
  if (args.file == "-")
    return "dump writes a file, not - (./- is a file of that name; /dev/stdout where there "
           "is one)";
  return v.Error();
}

int RunDump(const Args& args, Operations& ops, CliUi&, Environment&) {
  // The end goes in as the last address included, as it was typed.
  return ExitStatusOf(ops.Download(args.address, args.end, args.file));
}

void DeclareUpload(CLI::App& sub, Args& args, Raw& raw) {
  Positional(sub, "START", raw.address, "where the file's first byte goes");
  Positional(sub, "FILE", raw.file, "sent whole; - is standard input");
  Flag(sub, "--verify", args.verify, "read the block back and name the first address that differs");
}

std::string ConvertUpload(const Raw& raw, Args& args) {
  Values v(raw, args);
  v.Address(raw.address, args.address);
  args.file = raw.file;
  return v.Error();
}

// `upload START -`: the bytes of standard input, as far as the console's space and a byte
// more, for the refusal: nothing larger could be sent.
int UploadInput(const Args& args, Operations& ops, CliUi& ui, Environment& env) {
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    // The reader may be unset; it is tested before the call, and then counts as input that cannot
    // be read.
    read = env.readStandardInput && env.readStandardInput(bytes, console::kAddressSpace);
  } catch (const std::bad_alloc&) {
    // Running out of memory while the input is gathered is reported as a block too large, with the
    // status of a file error.
    ui.Show(kBlockTooLarge);
    return kExitFile;
  }
  if (!read) {
    ui.Show(kCannotRead);
    return kExitFile;
  }
  // The bytes are in memory already, so this goes through Write, where a named file is left to
  // Upload to read.
  return ExitStatusOf(ops.Write(args.address, bytes, args.verify));
}

int RunUpload(const Args& args, Operations& ops, CliUi& ui, Environment& env) {
  // Has to come before the operation: the file messages of CliUi::Show add the name only if it is
  // set by then.
  ui.NameFile(FileName(args.file));
  if (args.file == "-") return UploadInput(args, ops, ui, env);
  return ExitStatusOf(ops.Upload(args.address, args.file, args.verify));
}

void DeclareExec(CLI::App& sub, Args&, Raw& raw) {
  Positional(sub, "ADDRESS", raw.address, "an even address");
}

std::string ConvertExec(const Raw& raw, Args& args) {
  Values v(raw, args);
  v.Address(raw.address, args.address);
  return v.Error();
}

int RunExec(const Args& args, Operations& ops, CliUi&, Environment&) {
  return ExitStatusOf(ops.Execute(args.address));
}

void DeclarePoke(CLI::App& sub, Args& args, Raw& raw) {
  Positional(sub, "ADDRESS", raw.address, "even for 16 and 32 bits");
  Positional(sub, "VALUE", raw.value, "no wider than W bits");
  WidthOption(sub, raw, "8, 16 or 32 bits (default 16)");
  Flag(sub, "--verify", args.verify,
       "read the bytes back by a CRC-checked read; a difference is status 3");
}

std::string ConvertPoke(const Raw& raw, Args& args) {
  Values v(raw, args);
  v.Address(raw.address, args.address);
  v.Hex(raw.value, args.value);
  v.Width("16");
  // Evaluated only once value and width are known to be good. For 8 bits, 1FF >> 8 is 1 and is
  // refused, FF >> 8 is 0 and passes; 32 bits is left out because ParseHex has limited the value
  // already.
  if (v.Error().empty() && args.width < 2 && args.value >> (args.width == 0 ? 8 : 16) != 0)
    v.Note("the value " + raw.value + " is wider than " + std::to_string(8 << args.width) +
           " bits");
  return v.Error();
}

int RunPoke(const Args& args, Operations& ops, CliUi&, Environment&) {
  return ExitStatusOf(ops.Poke(args.address, args.value, args.width, args.verify));
}

void DeclarePeek(CLI::App& sub, Args& args, Raw& raw) {
  Positional(sub, "ADDRESS", raw.address, "even for 16 and 32 bits");
  WidthOption(sub, raw, "8, 16 or 32 bits (default 16)");
  Flag(sub, "--verify", args.verify,
       "read the value again by a CRC-checked read; a difference is status 3");
}

std::string ConvertPeek(const Raw& raw, Args& args) {
  Values v(raw, args);
  v.Address(raw.address, args.address);
  v.Width("16");
  return v.Error();
}

int RunPeek(const Args& args, Operations& ops, CliUi&, Environment& env) {
  uint32_t result = 0;
  const Outcome outcome = ops.Peek(args.address, args.width, &result, args.verify);
  // Printed only on success, so a script reading standard output does not take the initial 0 for a
  // value.
  if (outcome == Outcome::Ok) env.out << FormatPeek(result, args.width) << '\n';
  return ExitStatusOf(outcome);
}

// Works on the bare port without Operations, so a port failure is caught and given its status
// here.
int RunLines(const Args&, PortIo& port, Environment& env) {
  LineLevels lines{};
  try {
    lines = SampleLines(port);
  } catch (const PortFailure& failure) {
    env.err << kProgram << ": " << failure.what() << '\n';
    return kExitPortUnusable;
  }
  env.out << "data-in " << lines.dataIn << " (" << kDataInPin.signal << ", pin " << kDataInPin.pins
          << ")\n"
          << "handshake-in " << lines.handshakeIn << " (" << kHandshakeInPin.signal << ", pin "
          << kHandshakeInPin.pins << ")\n";
  // The hint goes to standard error and leaves the status at success: the two levels were read and
  // printed all the same.
  if (const std::string hint = env.noPortHint(); !hint.empty())
    env.err << kProgram << ": " << hint << '\n';
  return kExitOk;
}

void DeclarePulse(CLI::App& sub, Args&, Raw& raw) {
  Positional(sub, "LINE", raw.line, "0 (data-out, D0, pin 2) or 1 (clock-out, D1, pin 3)");
}

std::string ConvertPulse(const Raw& raw, Args& args) {
  if (raw.line != "0" && raw.line != "1") return "pulse takes 0 or 1";
  // The check above leaves just the characters 0 and 1, so the subtraction gives the line number.
  args.line = raw.line[0] - '0';
  return "";
}

int RunPulse(const Args& args, PortIo& port, Environment& env) {
  // Said first, so that whoever holds a probe knows which pin to watch.
  const CablePin& pin = args.line == 0 ? kDataOutPin : kClockOutPin;
  if (!args.quiet) {
    env.out << pin.line << ", " << pin.signal << " (pin " << pin.pins
            << "): asserted (low) for one second\n";
    // Buffered text could otherwise appear only after the pulse is over.
    env.out.flush();
  }
  try {
    // The wait is the environment's function, not a direct sleep.
    PulseLine(port, args.line, env.sleepMs);
  } catch (const PortFailure& failure) {
    env.err << kProgram << ": " << failure.what() << '\n';
    return kExitPortUnusable;
  }
  // A pulse of clock-out is a bit to the console: the next run keeps the quiet time
  // (counted from now).
  env.portEnds(false);
  return kExitOk;
}

// read and watch: a range shown as a hex dump.
void DeclareDumpRange(CLI::App& sub, Raw& raw) {
  Positional(sub, "ADDRESS", raw.address, "the first address, or a region");
  // Optional for the parser; Values::Span decides whether it may be missing, which depends on the
  // address being a region.
  sub.add_option("COUNT", raw.count, "bytes, a multiple of W / 8; a region alone: all of it")
      ->type_name("");
  WidthOption(sub, raw, "show values of 8 (default), 16 or 32 bits, most significant byte first");
}

void DeclareRead(CLI::App& sub, Args&, Raw& raw) {
  DeclareDumpRange(sub, raw);
}

std::string ConvertRead(const Raw& raw, Args& args) {
  Values v(raw, args);
  v.Width("8");
  // After a bad width args.width still holds its default of 16 bits, and Span would check COUNT
  // against that.
  if (v.Error().empty()) v.Span();
  return v.Error();
}

int RunRead(const Args& args, Operations& ops, CliUi&, Environment& env) {
  std::vector<uint8_t> data;
  const Outcome outcome = ops.Read(args.address, args.end, data);
  // The width index becomes the bytes per value: 0, 1, 2 give groups of 1, 2, 4.
  if (outcome == Outcome::Ok) WriteHexDump(env.out, args.address, data, 1u << args.width);
  return ExitStatusOf(outcome);
}

void DeclareWatch(CLI::App& sub, Args&, Raw& raw) {
  DeclareDumpRange(sub, raw);
  sub.add_option("--interval", raw.interval, "milliseconds between reads, decimal (200)")
      ->type_name("MS");
}

std::string ConvertWatch(const Raw& raw, Args& args) {
  Values v(raw, args);
  if (!raw.interval.empty()) {
    // Decimal, unlike the hexadecimal COUNT: 100 means a hundred milliseconds. Without the option
    // the 200 set in Args stays.
    if (const auto ms = ParseDecimal(raw.interval))
      args.intervalMs = *ms;
    else
      v.Note("--interval takes milliseconds, decimal: " + raw.interval);
  }
  v.Width("8");
  if (v.Error().empty()) v.Span();
  return v.Error();
}

int RunRegions(const Args&, Environment& env) {
  env.out << RegionTable();
  return kExitOk;
}

void DeclareLoad(CLI::App& sub, Args& args, Raw& raw) {
  Positional(sub, "FILE", raw.file,
             "an m68k ELF executable, or Intel HEX or S-record, told apart by content; - is "
             "standard input");
  Flag(sub, "--exec", args.exec, "send Execute to the program's entry point after it");
  Flag(sub, "--verify", args.verify, "read each block back and compare it");
  sub.add_option("--format", raw.format, "elf, ihex or srec, whatever the content")->type_name("F");
}

std::string ConvertLoad(const Raw& raw, Args& args) {
  args.file = raw.file;
  // Empty means that the option was not given, and is passed on so that the content decides.
  if (raw.format != "" && raw.format != "elf" && raw.format != "ihex" && raw.format != "srec")
    return "--format must be elf, ihex or srec, not " + raw.format;
  args.format = raw.format;
  return "";
}

int RunLoad(const Args& args, Operations& ops, CliUi& ui, Environment& env) {
  // Named before LoadCommand starts, so that its file messages can show the name.
  ui.NameFile(FileName(args.file));
  return LoadCommand(args, ops, ui, env);
}

void DeclareGdbServer(CLI::App& sub, Args& args, Raw& raw) {
  // The defaults in the help are put together from the constants that Args starts with, so the two
  // agree.
  sub.add_option("--listen", raw.listen,
                 std::string("where gdb connects (default ") + kDefaultGdbHost + ":" +
                     std::to_string(kDefaultGdbPort) + ", this machine only); port 0: any free one")
      ->type_name("HOST:PORT");
  Flag(sub, "--persist", args.persist, "after gdb detaches, wait for the next one, until Ctrl-C");
  sub.add_option("--map", raw.map,
                 "regions (default): gdb touches the named regions only; all: the 16 MiB")
      ->type_name("M");
}

std::string ConvertGdbServer(const Raw& raw, Args& args) {
  if (!raw.listen.empty()) {
    std::string host;
    // The port is written straight into args, the host into a local first, since it may come back
    // empty.
    if (!net::SplitHostPort(raw.listen, host, args.listenPort))
      return "--listen takes HOST:PORT, [IPV6]:PORT or :PORT, not " + raw.listen;
    // :2200 changes the port only; the host stays at the loopback default rather than becoming
    // empty.
    if (!host.empty()) args.listenHost = host;
  }
  if (raw.map != "" && raw.map != "regions" && raw.map != "all")
    return "--map must be regions or all, not " + raw.map;
  // Not given and regions both come out as false, the narrower map.
  args.mapAll = raw.map == "all";
  return "";
}

// The last three fields are the ways to run: with the environment alone (regions), with the bare
// port (lines, pulse, watch, gdbserver) or with the Operations. One is set and the other two are
// null. The first summary of a row also serves as the subcommand's description in CLI11's help.
constexpr CommandRow kRows[] = {
    {Command::Dump,
     "dump",
     {{"START END FILE", "download START..END (inclusive) into FILE"},
      {"REGION FILE", "download a whole region into FILE"}},
     DeclareDump,
     ConvertDump,
     nullptr,
     nullptr,
     RunDump},
    {Command::Upload,
     "upload",
     {{"START FILE [--verify]", "upload FILE from START; --verify reads it back"}},
     DeclareUpload,
     ConvertUpload,
     nullptr,
     nullptr,
     RunUpload},
    {Command::Exec,
     "exec",
     {{"ADDRESS", "run the code at ADDRESS"}},
     DeclareExec,
     ConvertExec,
     nullptr,
     nullptr,
     RunExec},
    {Command::Poke,
     "poke",
     {{"ADDRESS VALUE [--width W] [--verify]", "write VALUE, W = 8, 16 (default) or 32 bits"}},
     DeclarePoke,
     ConvertPoke,
     nullptr,
     nullptr,
     RunPoke},
    {Command::Peek,
     "peek",
     {{"ADDRESS [--width W] [--verify]", "read and print a value"}},
     DeclarePeek,
     ConvertPeek,
     nullptr,
     nullptr,
     RunPeek},
    {Command::Lines,
     "lines",
     {{"", "print data-in (pin 13) and handshake-in (pin 12), 1 = asserted"}},
     NoArguments,
     NoValues,
     nullptr,
     RunLines,
     nullptr},
    {Command::Pulse,
     "pulse",
     {{"0|1", "assert data-out (0, pin 2) or clock-out (1, pin 3) for a second"}},
     DeclarePulse,
     ConvertPulse,
     nullptr,
     RunPulse,
     nullptr},
    {Command::Read,
     "read",
     {{"ADDRESS COUNT [--width W]", "print COUNT bytes as a hex dump, in W-bit values"}},
     DeclareRead,
     ConvertRead,
     nullptr,
     nullptr,
     RunRead},
    {Command::Watch,
     "watch",
     {{"ADDRESS COUNT [--width W] [--interval MS]", "the dump redrawn every MS ms until Ctrl-C"}},
     DeclareWatch,
     ConvertWatch,
     nullptr,
     WatchCommand,
     nullptr},
    {Command::Regions,
     "regions",
     {{"", "list the named regions of the console's memory"}},
     NoArguments,
     NoValues,
     RunRegions,
     nullptr,
     nullptr},
    {Command::Load,
     "load",
     {{"FILE [--exec] [--verify] [--format F]",
       "send a program (ELF, Intel HEX, S-record) to its addresses"}},
     DeclareLoad,
     ConvertLoad,
     nullptr,
     nullptr,
     RunLoad},
    {Command::GdbServer,
     "gdbserver",
     {{"[--listen HOST:PORT] [--persist] [--map all]",
       "a gdb remote stub: gdb's print, x and set var on the console"}},
     DeclareGdbServer,
     ConvertGdbServer,
     nullptr,
     GdbServerCommand,
     nullptr},
};

// One row per Command, in its order, and Command::None has none. That each row is whole and
// runs one way is a test's (tests/cli): gcc does not take a function's address as constant
// under the sanitizers.
constexpr bool RowsInOrder() {
  // None is the enum's first value, 0, so the first row is expected to be 1.
  int expected = static_cast<int>(Command::None) + 1;
  // The expected number moves on with each row, so a swapped, doubled or skipped row shows at
  // once: without upload's row, exec (3) would stand where 2 is due.
  for (const CommandRow& row : kRows)
    if (static_cast<int>(row.command) != expected++) return false;
  return true;
}
static_assert(RowsInOrder(), "one row per Command, in its order");

}  // namespace

// The span covers a static array, so callers may keep pointers to its rows for the whole run, as
// Declare does.
std::span<const CommandRow> Commands() {
  return kRows;
}

// Must be called with a command that was really given: None has no row and ends in the exception.
const CommandRow& RowOf(Command command) {
  for (const CommandRow& row : kRows)
    if (row.command == command) return row;
  throw std::logic_error("a command without a row");
}

}  // namespace korvane::cli
