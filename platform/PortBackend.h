#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/PortChoice.h"
#include "platform/PortIo.h"

namespace korvane {

// The port of a backend: opened on first use, keeping why it could not be; until it is
// open it reads as idle (0xFF) and writes go nowhere.
class BackendPort : public PortIo {
 public:
  // Opens the port if that has not been tried yet; true when it is usable.
  virtual bool Open() = 0;
  // Empty while the port is usable or untried; otherwise what went wrong and what to do.
  virtual const std::string& Error() const = 0;
  // Where every status read gives 0xFF (no port there): a hint naming the port and --port.
  virtual std::string NoPortHint() const { return ""; }
};

// One way to reach the cable's parallel port. A new backend is one row of PortBackends():
// the programs' --port, their help and the manual pages take it from there.
struct PortBackend {
  const char* name;
  // What a --port text starts with to choose it; "" for the system's own, which takes every
  // text that no other backend's prefix starts.
  const char* prefix;
  // What --port gives it, for the help: "DEVICE", "PORT".
  const char* argument;
  // Its description in the help and the manual pages, from the prefix on.
  const char* help;
  // The rest of the --port text after the prefix into a choice, or none with why.
  std::optional<PortChoice> (*parse)(const std::string& rest, std::string& error);
  std::unique_ptr<BackendPort> (*make)(const PortChoice& choice);
};

// The backends this build has, the system's own first.
std::span<const PortBackend> PortBackends();

// The port a choice names, of its backend.
std::unique_ptr<BackendPort> MakePort(const PortChoice& choice);

// --port's help: each backend's line, the system's own first.
std::string PortHelp();

}  // namespace korvane
