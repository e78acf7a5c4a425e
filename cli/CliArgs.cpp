#include "cli/CliArgs.h"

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
    {"upload", Command::Upload, "START FILE [--verify]",
     "upload FILE from START; --verify reads it back"},
    {"exec", Command::Exec, "ADDRESS", "run the code at ADDRESS"},
    {"poke", Command::Poke, "ADDRESS VALUE [--width W]",
     "write VALUE, W = 8, 16 (default) or 32 bits"},
    {"peek", Command::Peek, "ADDRESS [--width W]", "read and print a value"},
    {"lines", Command::Lines, "", "print the two input lines (1 = asserted)"},
    {"pulse", Command::Pulse, "0|1", "assert output line 0 or 1 for one second"},
};

constexpr const char* kFooter =
    "Addresses and values are hexadecimal, with or without 0x; `--` ends the options, so\n"
    "a file named -x can be given after it.\n"
    "\n"
    "Exit status:\n"
    "  0   success\n"
    "  1   time-out: the console did not answer within 500 ms\n"
    "  2   parity or framing error\n"
    "  3   CRC mismatch, or upload --verify found a difference\n"
    "  4   file error: not found, cannot be read or written whole, too large\n"
    "  64  usage error, end below start, odd address\n"
    "  69  the port cannot be opened (the reason is printed)\n";

// The command line's words before conversion. CLI11 checks the shape (which command, how many
// arguments, which options); the values are converted afterwards, so that --help wins over a
// bad value and every message about a value is ours.
struct Raw {
  std::string device;
  std::string address, end, value, file, line;
  std::string width = "16";
};

struct Declared {
  std::unique_ptr<CLI::App> app;
  std::vector<std::pair<CLI::App*, Command>> commands;
  CLI::Option* port = nullptr;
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
  d.port =
      app.add_option("--port", raw.device, "the ppdev device of the cable (default /dev/parport0)")
          ->type_name("DEVICE");
  app.add_flag("--quiet", args.quiet,
               "no progress bar, and no \"Execute Command Sent\" on standard output")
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
  auto width = [&](CLI::App* sub) {
    sub->add_option("--width", raw.width, "8, 16 or 32 bits (default 16)")->type_name("W");
  };

  CLI::App* dump = command(Command::Dump);
  positional(dump, "START", raw.address, "the first address");
  positional(dump, "END", raw.end, "the last address, included");
  positional(dump, "FILE", raw.file, "written whole or not at all");

  CLI::App* upload = command(Command::Upload);
  positional(upload, "START", raw.address, "where the file's first byte goes");
  positional(upload, "FILE", raw.file, "sent whole");
  upload
      ->add_flag("--verify", args.verify,
                 "read the block back and name the first address that differs")
      ->disable_flag_override();

  CLI::App* exec = command(Command::Exec);
  positional(exec, "ADDRESS", raw.address, "an even address");

  CLI::App* poke = command(Command::Poke);
  positional(poke, "ADDRESS", raw.address, "even for 16 and 32 bits");
  positional(poke, "VALUE", raw.value, "no wider than W bits");
  width(poke);

  CLI::App* peek = command(Command::Peek);
  positional(peek, "ADDRESS", raw.address, "even for 16 and 32 bits");
  width(peek);

  command(Command::Lines);

  CLI::App* pulse = command(Command::Pulse);
  positional(pulse, "LINE", raw.line, "0 (data-out) or 1 (clock-out)");

  // Last, so that the commands' own help does not repeat it.
  app.footer(kFooter);
  return d;
}

// The values of the command that CLI11 found; the error text, or empty.
std::string Convert(Command command, const Raw& raw, Args& args) {
  std::string error;
  auto hex = [&](const std::string& text, uint32_t& out) {
    const auto v = ParseHex(text);
    if (v) {
      out = *v;
    } else if (error.empty()) {
      error = "not a hexadecimal number of 32 bits: " + text;
    }
  };
  auto width = [&] {
    if (raw.width == "8")
      args.width = 0;
    else if (raw.width == "16")
      args.width = 1;
    else if (raw.width == "32")
      args.width = 2;
    else if (error.empty())
      error = "--width must be 8, 16 or 32, not " + raw.width;
  };
  args.command = command;
  if (!raw.device.empty()) args.device = raw.device;
  switch (command) {
    case Command::Dump:
      hex(raw.address, args.address);
      hex(raw.end, args.end);
      args.file = raw.file;
      break;
    case Command::Upload:
      hex(raw.address, args.address);
      args.file = raw.file;
      break;
    case Command::Exec:
      hex(raw.address, args.address);
      break;
    case Command::Poke:
      hex(raw.address, args.address);
      hex(raw.value, args.value);
      width();
      if (error.empty() && args.width < 2 && args.value >> (args.width == 0 ? 8 : 16) != 0)
        error = "the value " + raw.value + " is wider than " + raw.width + " bits";
      break;
    case Command::Peek:
      hex(raw.address, args.address);
      width();
      break;
    case Command::Pulse:
      if (raw.line != "0" && raw.line != "1") return "pulse takes 0 or 1";
      args.line = raw.line[0] - '0';
      break;
    case Command::Lines:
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
  std::string text =
      std::string("usage: ") + kProgram + " [--port DEVICE | --sim] [--quiet] COMMAND ARGS\n";
  for (const CommandForm& form : kCommands) {
    std::string left = std::string(form.name) + " " + form.synopsis;
    left.resize(std::max<size_t>(left.size() + 1, 33), ' ');
    text += "  " + left + form.summary + '\n';
  }
  text += std::string("Run '") + kProgram + " --help' for the options and exit statuses, '" +
          kProgram + " COMMAND --help' for one command.\n";
  return text;
}

std::string Help() {
  Args args;
  Raw raw;
  const Declared d = Declare(args, raw);
  return d.app->help("", CLI::AppFormatMode::All);
}

Parsed ParseArgs(const std::vector<std::string>& argv) {
  Parsed parsed;
  Raw raw;
  Declared d = Declare(parsed.args, raw);
  CLI::App& app = *d.app;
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
  } catch (const CLI::ParseError& e) {
    const std::vector<std::string> rest = app.remaining();
    if (app.get_subcommands().empty() && !rest.empty() && !rest[0].empty() && rest[0][0] != '-')
      parsed.error = "unknown command " + rest[0];
    else
      parsed.error = e.what();
    parsed.args = Args{};
    return parsed;
  }
  if (d.port->count() > 0 && raw.device.empty()) return {Args{}, "--port needs a device", ""};
  if (d.port->count() > 0 && parsed.args.sim)
    return {Args{}, "--port and --sim exclude each other", ""};
  if (app.get_subcommands().empty()) return {Args{}, "no command given", ""};
  Command command = Command::None;
  for (const auto& [sub, which] : d.commands)
    if (sub->parsed()) command = which;
  if (std::string error = Convert(command, raw, parsed.args); !error.empty())
    return {Args{}, std::move(error), ""};
  return parsed;
}

}  // namespace korvane::cli
