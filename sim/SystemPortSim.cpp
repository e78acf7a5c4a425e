#include "platform/PortIo.h"
#include "sim/SimConsole.h"

// A function-local static: constructed by the first caller (theLink's constructor during
// static initialisation), so it outlives theLink and its thread is joined at exit.
korvane::SimConsole& korvane::SystemSimConsole() {
  static SimConsole console;
  return console;
}

PortIo& SystemPortIo() {
  return korvane::SystemSimConsole().Port();
}
