#include "cli/CliArgs.h"

#include "cli/HexText.h"
#include "cli/Regions.h"
#include "platform/Socket.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <utility>

#ifndef KORVANE_VERSION
#error "KORVANE_VERSION comes from the CMake project version"
#endif

namespace korvane::cli {

namespace {

constexpr const char* kProgram = "korvane-cli";

// Each command: its name, its arguments as the short usage shows them, what it does.
struct CommandForm {
  const char* name;
  Command command;
  const char* synopsis;
  const char* summary;
};

constexpr CommandForm kCommands[] = {
    {"dump", Command::Dump, "START END FILE", "download START..END (inclusive) into FILE"},
    {"dump", Command::Dump, "REGION FILE", "download a whole region into FILE"},
    {"upload", Command::Upload, "START FILE [--verify]",
     "upload FILE from START; --verify reads it back"},
    {"exec", Command::Exec, "ADDRESS", "run the code at ADDRESS"},
    {"poke", Command::Poke, "ADDRESS VALUE [--width W] [--verify]",
     "write VALUE, W = 8, 16 (default) or 32 bits"},
    {"peek", Command::Peek, "ADDRESS [--width W] [--verify]", "read and print a value"},
    {"lines", Command::Lines, "", "print data-in (pin 13) and handshake-in (pin 12), 1 = asserted"},
    {"pulse", Command::Pulse, "0|1",
     "assert data-out (0, pin 2) or clock-out (1, pin 3) for a second"},
    {"read", Command::Read, "ADDRESS COUNT [--width W]",
     "print COUNT bytes as a hex dump, in W-bit values"},
    {"watch", Command::Watch, "ADDRESS COUNT [--interval MS]",
     "the dump redrawn every MS ms until Ctrl-C"},
    {"regions", Command::Regions, "", "list the named regions of the console's memory"},
    {"load", Command::Load, "FILE [--exec] [--verify]",
     "send a program (ELF, Intel HEX, S-record) to its addresses"},
    {"gdbserver", Command::GdbServer, "[--listen HOST:PORT] [--persist] [--map all]",
     "a gdb remote stub: gdb's print, x and set var on the console"},
};

constexpr const char* kFooter =
    "Addresses, values and counts are hexadecimal, with or without 0x; `--` ends the\n"
    "options, so a file named -x can be given after it. upload and load read - as standard\n"
    "input.\n"
    "\n"
    "Regions: a name stands for its start address wherever an address is taken, NAME+HEX\n"
    "for an address inside it; dump, read and watch take a name alone for the whole region.\n"

    "No region covers the I/O registers, where a read has side effects.\n";

constexpr const char* kStatuses =
    "\n"
    "Exit status:\n"
    "  0   success\n"
    "  1   time-out: the console did not answer within 500 ms\n"
    "  2   parity or framing error\n"
    "  3   CRC mismatch, or a --verify found a difference\n"
    "  4   file error: not found, cannot be read or written whole; out of memory\n"
    "  5   the command succeeded, but its --trace fell behind or was not written whole\n"
    "  64  usage error, end below start, odd address, an address or range past FFFFFF,\n"
    "      a range from a region's name past its end without --force\n"
    "  69  the port cannot be opened, or gdbserver cannot listen (the reason is printed)\n"
    "  74  standard output could not be written (a full disk, a closed pipe)\n";

// The command line's words before conversion. CLI11 checks the shape (which command, how many
// arguments, which options); the values are converted afterwards, so that --help wins over a
// bad value and every message about a value is ours.
struct Raw {
  std::string device;
  std::string simFaults;
  std::string address, end, value, file, line, count, width, interval, format, listen, map;
};

struct Declared {
  std::unique_ptr<CLI::App> app;
  std::vector<std::pair<CLI::App*, Command>> commands;
  CLI::Option* port = nullptr;
  CLI::Option* simImage = nullptr;
  CLI::Option* simFaults = nullptr;
  CLI::Option* trace = nullptr;
};

// Every global option and every command with its arguments and options: the one place where
// the command line is declared.
Declared Declare(Args& args, Raw& raw) {
  Declared d;
  d.app = std::make_unique<CLI::App>(
      "Reads and writes the memory of a NeoGeo console through the four-wire cable on a\n"
      "parallel port, or on the simulated console.",
      kProgram);
  CLI::App& app = *d.app;
  // One command line on every system: on Windows too, /name is a file, not an option.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", VersionLine(), "print the version and exit");
  app.require_subcommand(0, 1);
  auto format = app.get_formatter();
  format->column_width(34);
  format->label("SUBCOMMAND", "COMMAND");
  format->label("Positionals", "Arguments");
  format->label("REQUIRED", "");

  app.add_flag("--sim", args.sim, "use the simulated console inside the program, no cable")
      ->disable_flag_override();
  d.port = app.add_option("--port", raw.device,
#ifdef _WIN32
                          "the port-I/O DLL to load (default INPOUT32.dll, beside the program "
                          "first)"
#else
                          "the ppdev device of the cable (default /dev/parport0)"
#endif
                          )
               ->type_name(kPortArgument);
  d.simImage = app.add_option("--sim-image", args.simImage,
                              "as --sim, the console's 16 MiB kept in FILE from run to run (made "
                              "when missing); a second run on FILE waits for the first")
                   ->type_name("FILE");
  d.trace = app.add_option("--trace", args.trace,
                           "write the cable's four lines as a Value Change Dump (1 ns) to FILE.vcd")
                ->type_name("FILE.vcd");
  d.simFaults = app.add_option("--sim-faults", raw.simFaults,
                               std::string("with --sim: faults for the simulated console to "
                                           "inject, a comma-separated list of ") +
                                   kSimFaultsSyntax)
                    ->type_name("LIST");
  app.add_flag("-q,--quiet", args.quiet,
               "no progress bar, and no \"Execute Command Sent\" on standard output")
      ->disable_flag_override();
  app.add_flag("--force", args.force,
               "read a range from a region's name on past the region's end (nothing past "
               "FFFFFF is ever sent)")
      ->disable_flag_override();

  auto command = [&](Command which) {
    for (const CommandForm& form : kCommands) {
      if (form.command != which) continue;
      CLI::App* sub = app.add_subcommand(form.name, form.summary);
      sub->group("Commands");
      // Global options may follow the command too.
      sub->fallthrough();
      d.commands.emplace_back(sub, which);
      return sub;
    }
    throw std::logic_error("undeclared command");
  };
  auto positional = [](CLI::App* sub, const char* name, std::string& into, const char* what) {
    sub->add_option(name, into, what)->required()->type_name("");
  };
  auto width = [&](CLI::App* sub, const char* what) {
    sub->add_option("--width", raw.width, what)->type_name("W");
  };

  CLI::App* dump = command(Command::Dump);
  positional(dump, "START", raw.address, "the first address, or a REGION for all of it");
  positional(dump, "END", raw.end, "the last address, included; after a REGION: the FILE");
  dump->add_option("FILE", raw.file, "written whole or not at all")->type_name("");

  CLI::App* upload = command(Command::Upload);
  positional(upload, "START", raw.address, "where the file's first byte goes");
  positional(upload, "FILE", raw.file, "sent whole; - is standard input");
  upload
      ->add_flag("--verify", args.verify,
                 "read the block back and name the first address that differs")
      ->disable_flag_override();

  CLI::App* exec = command(Command::Exec);
  positional(exec, "ADDRESS", raw.address, "an even address");

  CLI::App* poke = command(Command::Poke);
  positional(poke, "ADDRESS", raw.address, "even for 16 and 32 bits");
  positional(poke, "VALUE", raw.value, "no wider than W bits");
  width(poke, "8, 16 or 32 bits (default 16)");
  poke->add_flag("--verify", args.verify,
                 "read the bytes back by a CRC-checked read; a difference is status 3")
      ->disable_flag_override();

  CLI::App* peek = command(Command::Peek);
  positional(peek, "ADDRESS", raw.address, "even for 16 and 32 bits");
  width(peek, "8, 16 or 32 bits (default 16)");
  peek->add_flag("--verify", args.verify,
                 "read the value again by a CRC-checked read; a difference is status 3")
      ->disable_flag_override();

  command(Command::Lines);

  CLI::App* pulse = command(Command::Pulse);
  positional(pulse, "LINE", raw.line, "0 (data-out, D0, pin 2) or 1 (clock-out, D1, pin 3)");

  for (Command which : {Command::Read, Command::Watch}) {
    CLI::App* sub = command(which);
    positional(sub, "ADDRESS", raw.address, "the first address, or a region");
    sub->add_option("COUNT", raw.count, "bytes, a multiple of W / 8; a region alone: all of it")
        ->type_name("");
    width(sub, "show values of 8 (default), 16 or 32 bits, most significant byte first");
    if (which == Command::Watch)
      sub->add_option("--interval", raw.interval, "milliseconds between reads, decimal (200)")
          ->type_name("MS");
  }

  command(Command::Regions);

  CLI::App* load = command(Command::Load);
  positional(load, "FILE", raw.file,
             "an m68k ELF executable, or Intel HEX or S-record, told apart by content; - is "
             "standard input");
  load->add_flag("--exec", args.exec, "send Execute to the program's entry point after it")
      ->disable_flag_override();
  load->add_flag("--verify", args.verify, "read each block back and compare it")
      ->disable_flag_override();
  load->add_option("--format", raw.format, "elf, ihex or srec, whatever the content")
      ->type_name("F");

  CLI::App* gdbserver = command(Command::GdbServer);
  gdbserver
      ->add_option("--listen", raw.listen,
                   std::string("where gdb connects (default ") + kDefaultGdbHost + ":" +
                       std::to_string(kDefaultGdbPort) +
                       ", this machine only); port 0: any free one")
      ->type_name("HOST:PORT");
  gdbserver
      ->add_flag("--persist", args.persist,
                 "after gdb detaches, wait for the next one, until Ctrl-C")
      ->disable_flag_override();
  gdbserver
      ->add_option("--map", raw.map,
                   "regions (default): gdb touches the named regions only; all: the 16 MiB")
      ->type_name("M");

  // Last, so that the commands' own help does not repeat it.
  app.footer(std::string(kFooter) + '\n' + RegionTable() + kStatuses);
  return d;
}

// The values of the command that CLI11 found; the error text, or empty.
constexpr uint32_t ByteCountOf(int width) {
  return 1u << width;
}

// A decimal count of 32 bits.
std::optional<uint32_t> ParseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The values of the command that CLI11 found; the error text, or empty.
std::string Convert(Command command, const Raw& raw, Args& args) {
  std::string error;
  auto note = [&](std::string text) {
    if (error.empty()) error = std::move(text);
  };
  auto hex = [&](const std::string& text, uint32_t& out) {
    if (const auto v = ParseHex(text))
      out = *v;
    else
      note("not a hexadecimal number of 32 bits: " + text);
  };
  auto address = [&](const std::string& text, uint32_t& out) {
    std::string why;
    if (const auto v = ParseAddress(text, why))
      out = *v;
    else
      note(why);
  };
  auto width = [&](const char* otherwise) {
    const std::string& w = raw.width.empty() ? otherwise : raw.width;
    if (w == "8")
      args.width = 0;
    else if (w == "16")
      args.width = 1;
    else if (w == "32")
      args.width = 2;
    else
      note("--width must be 8, 16 or 32, not " + w);
  };
  // A range that starts by a region's name but ends past the region is more likely a slip
  // than a wish: past a region may lie I/O, where a read has side effects.
  auto withinRegion = [&](const std::string& startText) {
    const Region* region = RegionNamedIn(startText);
    if (region == nullptr || args.end <= region->end || args.end < args.address || args.force)
      return;
    note("the range " + Hex8(args.address) + "-" + Hex8(args.end) + " runs past the end of " +
         region->name + " (" + RangeText(*region) + "); --force reads it anyway");
  };
  // START and a COUNT, or a region alone.
  auto span = [&] {
    if (raw.count.empty()) {
      const Region* region = FindRegion(raw.address);
      if (region == nullptr) return note("COUNT is needed unless ADDRESS is a region's name");
      args.address = region->start;
      args.end = region->end;
      return;
    }
    address(raw.address, args.address);
    uint32_t count = 0;
    hex(raw.count, count);
    if (!error.empty()) return;
    if (count == 0) return note("COUNT must be at least 1");
    if (count % ByteCountOf(args.width) != 0)
      return note("COUNT must be a multiple of " + std::to_string(ByteCountOf(args.width)) +
                  " for --width " + std::to_string(8 << args.width));
    args.end = args.address + (count - 1);
    if (args.end < args.address) return note("the range passes the end of the address space");
    withinRegion(raw.address);
  };
  args.command = command;
  if (!raw.device.empty()) args.device = raw.device;
  switch (command) {
    case Command::Dump:
      if (!raw.file.empty()) {
        address(raw.address, args.address);
        address(raw.end, args.end);
        args.file = raw.file;
        if (error.empty()) withinRegion(raw.address);
      } else if (const Region* region = FindRegion(raw.address)) {
        // dump wram 1000ff: the file forgotten, not a file named 1000ff.
        if (std::string ignored; ParseAddress(raw.end, ignored))
          return "dump " + raw.address + " " + raw.end + ": the FILE is missing (" + raw.end +
                 " reads as an address; ./" + raw.end + " is a file of that name)";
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
      break;
    case Command::Upload:
      address(raw.address, args.address);
      args.file = raw.file;
      break;
    case Command::Exec:
      address(raw.address, args.address);
      break;
    case Command::Poke:
      address(raw.address, args.address);
      hex(raw.value, args.value);
      width("16");
      if (error.empty() && args.width < 2 && args.value >> (args.width == 0 ? 8 : 16) != 0)
        note("the value " + raw.value + " is wider than " + std::to_string(8 << args.width) +
             " bits");
      break;
    case Command::Peek:
      address(raw.address, args.address);
      width("16");
      break;
    case Command::Pulse:
      if (raw.line != "0" && raw.line != "1") return "pulse takes 0 or 1";
      args.line = raw.line[0] - '0';
      break;
    case Command::Watch:
      if (!raw.interval.empty()) {
        if (const auto ms = ParseDecimal(raw.interval))
          args.intervalMs = *ms;
        else
          note("--interval takes milliseconds, decimal: " + raw.interval);
      }
      [[fallthrough]];
    case Command::Read:
      width("8");
      if (error.empty()) span();
      break;
    case Command::Load:
      args.file = raw.file;
      if (raw.format != "" && raw.format != "elf" && raw.format != "ihex" && raw.format != "srec")
        return "--format must be elf, ihex or srec, not " + raw.format;
      args.format = raw.format;
      break;
    case Command::GdbServer:
      if (!raw.listen.empty()) {
        std::string host;
        if (!net::SplitHostPort(raw.listen, host, args.listenPort))
          return "--listen takes HOST:PORT, [IPV6]:PORT or :PORT, not " + raw.listen;
        if (!host.empty()) args.listenHost = host;
      }
      if (raw.map != "" && raw.map != "regions" && raw.map != "all")
        return "--map must be regions or all, not " + raw.map;
      args.mapAll = raw.map == "all";
      break;
    case Command::Lines:
    case Command::Regions:
    case Command::None:
      break;
  }
  return error;
}

}  // namespace

std::optional<uint32_t> ParseHex(const std::string& text) {
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string VersionLine() {
  return std::string(kProgram) + " " + KORVANE_VERSION;
}

std::string Usage() {
  std::string text = std::string("usage: ") + kProgram + " [--port " + kPortArgument +
                     " | --sim | --sim-image FILE]\n"
                     "       [--trace FILE.vcd] [-q|--quiet] [--force] COMMAND ARGS\n";
  size_t column = 0;
  for (const CommandForm& form : kCommands)
    column =
        std::max(column, std::string(form.name).size() + 2 + std::string(form.synopsis).size());
  for (const CommandForm& form : kCommands) {
    std::string left = std::string(form.name) + " " + form.synopsis;
    left.resize(column, ' ');
    text += "  " + left + form.summary + '\n';
  }
  text += std::string("'") + kProgram + " --help' tells everything, '" + kProgram +
          " COMMAND --help' one command.\n";
  return text;
}

std::string Help() {
  Args args;
  Raw raw;
  const Declared d = Declare(args, raw);
  return d.app->help("", CLI::AppFormatMode::All);
}

std::string HelpPointer(const std::string& command) {
  return std::string("'") + kProgram + (command.empty() ? "" : " " + command) +
         " --help' tells how it is used.\n";
}

Parsed ParseArgs(const std::vector<std::string>& argv) {
  Parsed parsed;
  Raw raw;
  Declared d = Declare(parsed.args, raw);
  CLI::App& app = *d.app;
  const auto commandName = [&]() -> std::string {
    for (const auto& [sub, which] : d.commands)
      if (sub->parsed()) return sub->get_name();
    return "";
  };
  const auto shapeError = [&](std::string error) {
    Parsed wrong;
    wrong.error = std::move(error);
    wrong.usage = true;
    wrong.command = commandName();
    return wrong;
  };
  const auto valueError = [&](std::string error) {
    Parsed wrong;
    wrong.error = std::move(error);
    wrong.command = commandName();
    return wrong;
  };
  // A global option's: the program's help tells of it.
  const auto optionError = [&](std::string error) {
    Parsed wrong;
    wrong.error = std::move(error);
    return wrong;
  };
  // CLI11 takes the words last first.
  std::vector<std::string> words(argv.rbegin(), argv.rend());
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    parsed.args.help = true;
    parsed.text = app.get_subcommands().empty() ? Help() : app.help();
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.args.version = true;
    parsed.text = VersionLine() + '\n';
    return parsed;
  } catch (const CLI::ExtrasError&) {
    const std::vector<std::string> rest = app.remaining(true);
    if (app.get_subcommands().empty() && !rest.empty() && !rest[0].empty() && rest[0][0] != '-')
      return shapeError("unknown command " + rest[0]);
    for (const std::string& w : rest)
      if (w.size() > 1 && w[0] == '-') return shapeError("unknown option " + w);
    // In the order given (CLI11's own message has them last first).
    std::string list;
    for (const std::string& w : rest) list += (list.empty() ? "" : " ") + w;
    return shapeError((rest.size() == 1 ? "an argument too many: " : "arguments too many: ") +
                      list);
  } catch (const CLI::ParseError& e) {
    const std::vector<std::string> rest = app.remaining();
    if (app.get_subcommands().empty() && !rest.empty() && !rest[0].empty() && rest[0][0] != '-')
      return shapeError("unknown command " + rest[0]);
    return shapeError(e.what());
  }
  if (d.port->count() > 0 && raw.device.empty()) return optionError("--port needs a device");
  if (d.port->count() > 0 && parsed.args.sim)
    return optionError("--port and --sim exclude each other");
  if (d.trace->count() > 0 && parsed.args.trace.empty()) return optionError("--trace needs a file");
  if (d.simImage->count() > 0) {
    if (d.port->count() > 0) return optionError("--port and --sim-image exclude each other");
    if (parsed.args.simImage.empty()) return optionError("--sim-image needs a file");
    parsed.args.sim = true;
  }
  if (d.simFaults->count() > 0) {
    if (!parsed.args.sim) return optionError("--sim-faults needs --sim");
    std::string error;
    parsed.args.simFaults = ParseSimFaults(raw.simFaults, error);
    if (!error.empty()) return optionError(std::move(error));
  }
  if (app.get_subcommands().empty()) return shapeError("no command given");
  Command command = Command::None;
  for (const auto& [sub, which] : d.commands)
    if (sub->parsed()) command = which;
  if (std::string error = Convert(command, raw, parsed.args); !error.empty())
    return valueError(std::move(error));
  parsed.command = commandName();
  return parsed;
}

}  // namespace korvane::cli
