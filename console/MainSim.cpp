/*
 * Answers a help or version request before the toolkit starts, otherwise creates the application
 * and returns RunConsole's result as the exit status.
 */
#include "console/ConsoleApp.h"
#include "console/WindowArgs.h"
#include "platform/Dialog.h"

// The window on the simulated console.
int main(int argc, char** argv) {
  const WindowProgram program{"korvane-sim",
                              "It works on a simulated console in the same process, no cable."};
  if (const auto info = InfoRequested(argc, argv, program)) return ShowInfo(*info, program);
  dlg::Application app(argc, argv);
  return RunConsole();
}
