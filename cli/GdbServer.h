#pragma once

#include "cli/Cli.h"

namespace korvane::cli {

// korvane-cli gdbserver: gdb's remote protocol on a TCP port, each memory request one
// CRC-checked transfer on the link. Serves one connection at a time until gdb detaches or
// kills (with --persist: until Ctrl-C).
int GdbServerCommand(const Args& args, PortIo& port, Environment& env);

}  // namespace korvane::cli
