#pragma once

#include "cli/Cli.h"
#include "cli/CliUi.h"

namespace korvane::cli {

// load: a program file validated whole, then each of its blocks uploaded (and verified) in
// address order, then Execute at its entry point if asked. A malformed file, or --exec
// without a usable entry point, sends nothing.
int LoadCommand(const Args& args, Operations& ops, CliUi& ui, Environment& env);

}  // namespace korvane::cli
