#include <QApplication>

#include "console/ConsoleApp.h"

// The window on the simulated console.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return RunConsole();
}
