#include <QApplication>
#include <iostream>

#include "console/ConsoleApp.h"
#include "console/ConsoleDlg.h"
#include "platform/PpdevPortIo.h"

// The window on the first parallel port. A port that cannot be opened is reported, with
// the device and the reason, before any window opens.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (auto* port = dynamic_cast<korvane::PpdevPortIo*>(&SystemPortIo()); port && !port->Open()) {
    std::cerr << "korvane: " << port->Error() << '\n';
    dlg::QtMessageBoxes().Show(nullptr, port->Error(), kMessageCaption, dlg::MB_ICONERROR);
    return 1;
  }
  return RunConsole();
}
