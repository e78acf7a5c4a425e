#include "cli/CliArgs.h"

#include <utility>

namespace korvane::cli {

const char* const kUsage =
    "usage: korvane-cli [--port DEVICE | --sim] [--quiet] COMMAND ARGS\n"
    "  dump START END FILE              download START..END (inclusive) into FILE\n"
    "  upload START FILE [--verify]     upload FILE from START; --verify reads it back\n"
    "  exec ADDRESS                     run the code at ADDRESS\n"
    "  poke ADDRESS VALUE [--width W]   write VALUE, W = 8, 16 (default) or 32 bits\n"
    "  peek ADDRESS [--width W]         read and print a value\n"
    "  lines                            print the two input lines (1 = asserted)\n"
    "  pulse 0|1                        assert output line 0 or 1 for one second\n"
    "Addresses and values are hexadecimal, with or without 0x.\n"
    "--port takes a ppdev device (default /dev/parport0); --sim uses the simulated console.\n"
    "Exit status: 0 ok, 1 time-out, 2 parity or framing error, 3 CRC mismatch or verify\n"
    "difference, 4 file error, 64 usage error, refused address or range, 69 port unusable.\n";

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

namespace {

struct CommandForm {
  const char* name;
  Command command;
  size_t positionals;
  bool takesWidth;
  bool takesVerify;
};

constexpr CommandForm kCommands[] = {
    {"dump", Command::Dump, 3, false, false},   {"upload", Command::Upload, 2, false, true},
    {"exec", Command::Exec, 1, false, false},   {"poke", Command::Poke, 2, true, false},
    {"peek", Command::Peek, 1, true, false},    {"lines", Command::Lines, 0, false, false},
    {"pulse", Command::Pulse, 1, false, false},
};

Parsed Fail(std::string error) {
  return {Args{}, std::move(error)};
}

}  // namespace

Parsed ParseArgs(const std::vector<std::string>& argv) {
  Args args;
  std::vector<std::string> positionals;
  bool port = false;
  bool width = false;
  // The first mistake is kept, but --help anywhere still wins.
  std::string error;
  auto note = [&](std::string text) {
    if (error.empty()) error = std::move(text);
  };
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string arg = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
        hasInline = true;
      }
    }
    // The value of an option: after '=' or the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (hasInline) return inlineValue;
      if (i + 1 < argv.size()) return argv[++i];
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--sim" && !hasInline) {
      args.sim = true;
    } else if (arg == "--quiet" && !hasInline) {
      args.quiet = true;
    } else if (arg == "--verify" && !hasInline) {
      args.verify = true;
    } else if (arg == "--port") {
      const auto device = value();
      if (!device || device->empty()) {
        note("--port needs a device");
        continue;
      }
      args.device = *device;
      port = true;
    } else if (arg == "--width") {
      const auto w = value();
      if (!w) {
        note("--width needs 8, 16 or 32");
        continue;
      }
      if (*w == "8")
        args.width = 0;
      else if (*w == "16")
        args.width = 1;
      else if (*w == "32")
        args.width = 2;
      else {
        note("--width must be 8, 16 or 32, not " + *w);
        continue;
      }
      width = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      note("unknown option " + argv[i]);
    } else {
      positionals.push_back(arg);
    }
  }
  if (args.help) return {args, ""};
  if (!error.empty()) return Fail(error);
  if (port && args.sim) return Fail("--port and --sim exclude each other");
  if (positionals.empty()) return Fail("no command given");

  const CommandForm* form = nullptr;
  for (const CommandForm& c : kCommands)
    if (positionals[0] == c.name) form = &c;
  if (form == nullptr) return Fail("unknown command " + positionals[0]);
  const std::string name = form->name;
  if (positionals.size() - 1 != form->positionals)
    return Fail(name + " takes " + std::to_string(form->positionals) + " argument" +
                (form->positionals == 1 ? "" : "s"));
  if (width && !form->takesWidth) return Fail(name + " takes no --width");
  if (args.verify && !form->takesVerify) return Fail(name + " takes no --verify");

  args.command = form->command;
  auto hex = [&](size_t index, uint32_t& out) {
    const auto v = ParseHex(positionals[index]);
    if (v) out = *v;
    return v.has_value();
  };
  auto badHex = [&](size_t index) {
    return Fail("not a hexadecimal number of 32 bits: " + positionals[index]);
  };
  switch (form->command) {
    case Command::Dump:
      if (!hex(1, args.address)) return badHex(1);
      if (!hex(2, args.end)) return badHex(2);
      args.file = positionals[3];
      break;
    case Command::Upload:
      if (!hex(1, args.address)) return badHex(1);
      args.file = positionals[2];
      break;
    case Command::Exec:
    case Command::Peek:
      if (!hex(1, args.address)) return badHex(1);
      break;
    case Command::Poke:
      if (!hex(1, args.address)) return badHex(1);
      if (!hex(2, args.value)) return badHex(2);
      break;
    case Command::Pulse:
      if (positionals[1] != "0" && positionals[1] != "1") return Fail("pulse takes 0 or 1");
      args.line = positionals[1][0] - '0';
      break;
    case Command::Lines:
    case Command::None:
      break;
  }
  return {args, ""};
}

}  // namespace korvane::cli
