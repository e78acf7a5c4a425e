/*
 * Turns the words of the command line into Args and builds the help, usage and version texts.
 * Declare sets up a CLI11 parser whose options write straight into Args, or into Raw as text where
 * a check follows. ParseArgs runs that parser, rewords its errors, converts the global options and
 * then hands Raw to the convert function of the chosen command's row. Help runs the same Declare
 * on throw-away values, so the options it prints are those that are parsed, while Usage reads the
 * rows of Commands() without CLI11.
 */
#include "cli/CliArgs.h"

#include "cli/Commands.h"
#include "cli/Regions.h"
#include "platform/PortBackend.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <utility>

#ifndef KORVANE_VERSION
#error "KORVANE_VERSION comes from the CMake project version"
#endif

namespace korvane::cli {

namespace {

constexpr const char* kProgram = "korvane-cli";

// Declare joins this, RegionTable() and kStatuses in that order, so the paragraph on regions
// stands right above the table it speaks of.
constexpr const char* kFooter =
    "Addresses, values and counts are hexadecimal, with or without 0x; `--` ends the\n"
    "options, so a file named -x can be given after it. upload and load read - as standard\n"
    "input.\n"
    "\n"
    "Regions: a name stands for its start address wherever an address is taken, NAME+HEX\n"
    "for an address inside it; dump, read and watch take a name alone for the whole region.\n"

    "No region covers the I/O registers, where a read has side effects.\n";

// Plain text, tied to no constant: a status that changes in the code has to be changed here by
// hand.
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

// The option and subcommand pointers belong to app and live as long as it does; since the App sits
// on the heap, moving a Declared leaves them valid.
struct Declared {
  std::unique_ptr<CLI::App> app;
  std::vector<std::pair<CLI::App*, const CommandRow*>> commands;
  // Kept for count(), which tells an option that was given from one left at its default.
  CLI::Option* port = nullptr;
  CLI::Option* simImage = nullptr;
  CLI::Option* simFaults = nullptr;
  CLI::Option* trace = nullptr;
};

// Every global option and every command with its arguments and options: the one place where
// the command line is declared.
Declared Declare(Args& args, Raw& raw) {
  // The options are bound to args and raw by reference, so both must outlive the parse and stay
  // where they are.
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
  // No command at all passes the parser, so that ParseArgs can report it in its own words.
  app.require_subcommand(0, 1);
  auto format = app.get_formatter();
  format->column_width(34);
  format->label("SUBCOMMAND", "COMMAND");
  format->label("Positionals", "Arguments");
  format->label("REQUIRED", "");

  // With the override disabled, --sim=false is refused: the flag can only be switched on.
  app.add_flag("--sim", args.sim, "use the simulated console inside the program, no cable")
      ->disable_flag_override();
  d.port = app.add_option("--port", raw.device, korvane::PortHelp())
               ->type_name(korvane::PortBackends().front().argument);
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

  for (const CommandRow& row : Commands()) {
    CLI::App* sub = app.add_subcommand(row.name, row.forms[0].summary);
    sub->group("Commands");
    // Global options may follow the command too.
    sub->fallthrough();
    // &row stays valid after the loop because Commands() spans a static table.
    row.declare(*sub, args, raw);
    d.commands.emplace_back(sub, &row);
  }

  // Last, so that the commands' own help does not repeat it.
  app.footer(std::string(kFooter) + '\n' + RegionTable() + kStatuses);
  return d;
}

}  // namespace

std::optional<uint32_t> ParseHex(const std::string& text) {
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
  // Catches both an empty text and a bare 0x, after which no digit is left.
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
    // Tested after each digit, so the value is at most FFFFFFFF before the next step and 64 bits
    // cannot overflow. 100000000 fails at its ninth digit, while leading zeros do no harm.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string VersionLine() {
  return std::string(kProgram) + " " + KORVANE_VERSION;
}

std::string Usage() {
  std::string text = std::string("usage: ") + kProgram + " [--port " +
                     korvane::PortBackends().front().argument +
                     " | --sim | --sim-image FILE] [--sim-faults LIST]\n"
                     "       [--trace FILE.vcd] [-q|--quiet] [--force] COMMAND ARGS\n";
  // The summaries line up, but a long synopsis does not push them all to the right.
  constexpr size_t kColumn = 37;
  for (const CommandRow& row : Commands())
    for (const CommandForm& form : row.forms) {
      // A null synopsis marks an unused slot and gives no line; an empty one, as for lines, is a
      // form without arguments and keeps its line.
      if (form.synopsis == nullptr) continue;
      std::string left = std::string(row.name) + (*form.synopsis ? " " : "") + form.synopsis;
      // dump's first form is 19 characters and is padded to 37; poke's is 41, so it grows to 43
      // and its summary starts two spaces after it.
      left.resize(std::max(kColumn, left.size() + 2), ' ');
      text += "  " + left + form.summary + '\n';
    }
  text += std::string("'") + kProgram + " --help' tells everything, '" + kProgram +
          " COMMAND --help' one command.\n";
  return text;
}

std::string Help() {
  // Nothing is parsed here: these two only give the options something to be bound to.
  Args args;
  Raw raw;
  const Declared d = Declare(args, raw);
  return d.app->help("", CLI::AppFormatMode::All);
}

std::string HelpPointer(const std::string& command) {
  // An empty command points to the program's own help, where the global options are told.
  return std::string("'") + kProgram + (command.empty() ? "" : " " + command) +
         " --help' tells how it is used.\n";
}

// Only the first error is reported: the shape as CLI11 sees it, then the global options, then a
// missing command, then the command's own values. An error returns a fresh Parsed, so half-filled
// Args are not handed on.
Parsed ParseArgs(const std::vector<std::string>& argv) {
  Parsed parsed;
  Raw raw;
  Declared d = Declare(parsed.args, raw);
  CLI::App& app = *d.app;
  const auto commandName = [&]() -> std::string {
    for (const auto& [sub, row] : d.commands)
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
    // The help, version and extra-words exceptions derive from ParseError, so their handlers have
    // to stand before the general one.
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    parsed.args.help = true;
    // With a command chosen, CLI11's help() passes on to that subcommand, so `peek --help` prints
    // the help of peek alone.
    parsed.text = app.get_subcommands().empty() ? Help() : app.help();
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.args.version = true;
    parsed.text = VersionLine() + '\n';
    return parsed;
  } catch (const CLI::ExtrasError&) {
    // true gathers the words left over inside the subcommand as well.
    const std::vector<std::string> rest = app.remaining(true);
    if (app.get_subcommands().empty() && !rest.empty() && !rest[0].empty() && rest[0][0] != '-')
      return shapeError("unknown command " + rest[0]);
    // A lone - is an argument (standard input), not an option, hence the test for more than one
    // character.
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
  if (d.port->count() > 0) {
    std::string why;
    const std::optional<korvane::PortChoice> choice = korvane::ParsePortChoice(raw.device, why);
    if (!choice) return optionError(why);
    parsed.args.port = *choice;
  }
  // Has to come before --sim-image sets sim below, or the message would name --sim to someone who
  // did not give it.
  if (d.port->count() > 0 && parsed.args.sim)
    return optionError("--port and --sim exclude each other");
  // An empty trace is also the default in Args, so a name given as empty would look like no
  // --trace at all.
  if (d.trace->count() > 0 && parsed.args.trace.empty()) return optionError("--trace needs a file");
  if (d.simImage->count() > 0) {
    if (d.port->count() > 0) return optionError("--port and --sim-image exclude each other");
    if (parsed.args.simImage.empty()) return optionError("--sim-image needs a file");
    // Set before the faults are looked at, so --sim-image with --sim-faults needs no --sim beside
    // it.
    parsed.args.sim = true;
  }
  if (d.simFaults->count() > 0) {
    if (!parsed.args.sim) return optionError("--sim-faults needs --sim");
    std::string error;
    // Failure shows in error, not in the list returned.
    parsed.args.simFaults = ParseSimFaults(raw.simFaults, error);
    if (!error.empty()) return optionError(std::move(error));
  }
  if (app.get_subcommands().empty()) return shapeError("no command given");
  // The parser lets at most one command through, so at most one convert runs; an empty string from
  // it means success.
  for (const auto& [sub, row] : d.commands) {
    if (!sub->parsed()) continue;
    parsed.args.command = row->command;
    if (std::string error = row->convert(raw, parsed.args); !error.empty())
      return valueError(std::move(error));
  }
  parsed.command = commandName();
  return parsed;
}

}  // namespace korvane::cli
