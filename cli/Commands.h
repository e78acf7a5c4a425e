#pragma once

#include <span>
#include <string>

#include "cli/Cli.h"

namespace CLI {
class App;
}

namespace korvane::cli {

class CliUi;

// The command line's words before conversion. CLI11 checks the shape (which command, how many
// arguments, which options); the values are converted afterwards, so that --help wins over a
// bad value and every message about a value is ours.
struct Raw {
  std::string device;
  std::string simFaults;
  std::string address, end, value, file, line, count, width, interval, format, listen, map;
};

// One way of writing a command, as the short usage shows it.
struct CommandForm {
  const char* synopsis = nullptr;  // null: no such form
  const char* summary = nullptr;
};

// Everything of one command of korvane-cli: adding a command is adding its row (and its
// name in Command). Each runs in one of three ways; the other two are null.
struct CommandRow {
  Command command;
  const char* name;
  // The first form's summary is the command's line in --help.
  CommandForm forms[2];
  // Its arguments and options on its CLI11 subcommand, read into raw (flags into args).
  void (*declare)(CLI::App& sub, Args& args, Raw& raw);
  // The raw words into args; the message of the first wrong one, or empty.
  std::string (*convert)(const Raw& raw, Args& args);
  // Neither port nor link (regions).
  int (*alone)(const Args& args, Environment& env);
  // On the port itself: the command builds its link if it needs one.
  int (*onPort)(const Args& args, PortIo& port, Environment& env);
  // One operation on a link built for it, the console settled after it.
  int (*onLink)(const Args& args, Operations& ops, CliUi& ui, Environment& env);
};

// Every command, in the order the usage and the help list them.
std::span<const CommandRow> Commands();
const CommandRow& RowOf(Command command);

}  // namespace korvane::cli
