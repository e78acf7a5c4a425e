#include "console/ConsoleApp.h"
#include "platform/Dialog.h"

// The window on the simulated console.
int main(int argc, char** argv) {
  dlg::Application app(argc, argv);
  return RunConsole();
}
