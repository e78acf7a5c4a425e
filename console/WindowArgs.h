#pragma once

#include <optional>
#include <string>

#include "platform/PortChoice.h"

// What the window's programs make of their command line before the toolkit starts, so that
// --help and --version need no display. Anything else is left to the toolkit (Qt takes its
// own options, such as -platform and -display).
struct WindowProgram {
  const char* name;        // "korvane" or "korvane-sim"
  const char* port;        // the line of the help that says what the window works on
  bool takesPort = false;  // --port PORT chooses the cable's port
};

// The text for --help or --version (the first of them on the line), or none.
std::optional<std::string> InfoRequested(int argc, char** argv, const WindowProgram& program);

// Prints what InfoRequested gave where the user sees it: standard output, or on Windows,
// where a windowed program has none, a message box. Returns the exit status.
int ShowInfo(const std::string& text, const WindowProgram& program);

// The port --port names (--port PORT or --port=PORT, as korvane-cli takes it), or without
// it the first parallel port; none, with why in error, when it names no port.
std::optional<korvane::PortChoice> WindowPortChoice(int argc, char** argv, std::string& error);
