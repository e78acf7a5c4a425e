/*
 * Reads the command line by hand for help, version and port requests, and builds the help text
 * from the port backends' own wording. InfoRequested yields a text for ShowInfo to deliver;
 * WindowPortChoice makes a separate pass for the port. The two scans share no state, and both stop
 * at a bare "--".
 */
#include "console/WindowArgs.h"

#include <cstdio>
#include <cstring>

#include "platform/Dialog.h"
#include "platform/PortBackend.h"

namespace {

#ifdef _WIN32
constexpr const char* kProtocolFile = "PROTOCOL.txt, beside the program";
#else
constexpr const char* kProtocolFile = "protocol.md\n(/usr/share/doc/korvane-cli/ from the package)";
#endif

std::string PortUsage() {
  return std::string(" [--port ") + korvane::PortBackends().front().argument + "]";
}

// --port's line of the help, wrapped under its name as the other options are.
std::string PortHelp() {
  std::string text = std::string("  --port ") + korvane::PortBackends().front().argument + "\n";
  // 13 is the width of "  --version  ", so wrapped text lines up with the other options'
  // descriptions. kWidth includes the indent, which leaves 65 characters for words.
  constexpr size_t kIndent = 13, kWidth = 78;
  std::string line;
  const std::string words = korvane::PortHelp();
  for (size_t at = 0; at < words.size();) {
    const size_t space = words.find(' ', at);
    const std::string word =
        words.substr(at, space == std::string::npos ? std::string::npos : space - at);
    // With 60 characters on the line, a 4-letter word still fits (13 + 60 + 1 + 4 = 78) and a
    // 5-letter one wraps. A word longer than 65 gets a line to itself, uncut.
    if (!line.empty() && kIndent + line.size() + 1 + word.size() > kWidth) {
      text += std::string(kIndent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // Without this break, npos + 1 would wrap to 0 and the loop would start over for ever.
    if (space == std::string::npos) break;
    at = space + 1;
  }
  if (!line.empty()) text += std::string(kIndent, ' ') + line + "\n";
  return text;
}

}  // namespace

std::optional<std::string> InfoRequested(int argc, char** argv, const WindowProgram& program) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--version") == 0)
      return std::string(program.name) + " " + KORVANE_VERSION + "\n";
    // Values of other options are not skipped, so "--port --help" prints the help.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      const std::string name = program.name;
      return "Usage: " + name + (program.takesPort ? PortUsage() : "") +
             " [--help | --version]\n"
             "The Korvane window: download, upload, execute, peek and poke on a NeoGeo console.\n" +
             program.port +
             "\n"
             "\n" +
             (program.takesPort ? PortHelp() : "") +
             "  --help     print this help and exit\n"
             "  --version  print the version and exit\n"
             "\n"
             "The window needs a desktop session. Its close button or Alt+F4 closes it, and\n"
             "so does Escape once a button has the focus (in an entry field Escape does\n"
             "nothing). korvane-cli does the same from a shell; the cable's protocol,\n"
             "for whoever writes the console's responder, is in " +
             kProtocolFile + ".\n";
    }
  }
  return std::nullopt;
}

int ShowInfo(const std::string& text, const WindowProgram& program) {
#ifdef _WIN32
  dlg::SystemMessageBoxes().Show(nullptr, text, program.name, dlg::MB_OK);
#else
  (void)program;
  std::fputs(text.c_str(), stdout);
  // Output is buffered, so a failed write, such as to a full disk, may only show at the flush; the
  // status is then 74 instead of 0.
  if (std::fflush(stdout) != 0) return 74;
#endif
  return 0;
}

std::optional<korvane::PortChoice> WindowPortChoice(int argc, char** argv, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    // 7 is the length of "--port=", so the value starts right after the equals sign. The first
    // port option on the line wins.
    if (std::strncmp(argv[i], "--port=", 7) == 0)
      return korvane::ParsePortChoice(argv[i] + 7, error);
    // A --port with nothing after it passes an empty string on, leaving ParsePortChoice to judge
    // it.
    if (std::strcmp(argv[i], "--port") == 0)
      return korvane::ParsePortChoice(i + 1 < argc ? argv[i + 1] : "", error);
  }
  return korvane::DefaultPortChoice();
}
