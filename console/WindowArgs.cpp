#include "console/WindowArgs.h"

#include <cstdio>
#include <cstring>

#include "platform/Dialog.h"

namespace {

#ifdef _WIN32
constexpr const char* kProtocolFile = "PROTOCOL.txt, beside the program";
#else
constexpr const char* kProtocolFile = "protocol.md\n(/usr/share/doc/korvane-cli/ from the package)";
#endif

}  // namespace

std::optional<std::string> InfoRequested(int argc, char** argv, const WindowProgram& program) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--version") == 0)
      return std::string(program.name) + " " + KORVANE_VERSION + "\n";
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      const std::string name = program.name;
      return "Usage: " + name +
             " [--help | --version]\n"
             "The Korvane window: download, upload, execute, peek and poke on a NeoGeo console.\n" +
             program.port +
             "\n"
             "\n"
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
  if (std::fflush(stdout) != 0) return 74;
#endif
  return 0;
}
