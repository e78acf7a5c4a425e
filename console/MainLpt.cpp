#include <cstdio>
#include <string>

#include "console/ConsoleApp.h"
#include "console/ConsoleDlg.h"
#include "console/WindowArgs.h"
#include "platform/SystemPort.h"

// The window on the first parallel port. A port that cannot be opened is reported, with
// the device and the reason, before any window opens.
int main(int argc, char** argv) {
  const WindowProgram program{"korvane", "It works on the cable on the first parallel port."};
  if (const auto info = InfoRequested(argc, argv, program)) return ShowInfo(*info, program);
  dlg::Application app(argc, argv);
  if (std::string error; !OpenSystemPort(error)) {
    std::fprintf(stderr, "korvane: %s\n", error.c_str());
    dlg::SystemMessageBoxes().Show(nullptr, error, kMessageCaption, dlg::MB_ICONERROR);
    return 1;
  }
  return RunConsole();
}
