#pragma once

#include "cli/Cli.h"

namespace korvane::cli {

// watch: the dump read again every interval until Ctrl-C. On a terminal it is redrawn in
// place with the bytes that changed since the read before highlighted; otherwise a dump is
// written whenever what it shows changes. A failed read is shown and watching goes on; the
// command ends with status 0 and the terminal as it found it.
int WatchCommand(const Args& args, PortIo& port, Environment& env);

}  // namespace korvane::cli
