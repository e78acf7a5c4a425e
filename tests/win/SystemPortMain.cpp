// What a program that needs the port before its window opens (korvane.exe) sees: status 0
// when OpenSystemPort finds the DLL, 69 and the diagnosis otherwise.
#include <cstdio>
#include <string>

#include "platform/SystemPort.h"

int main() {
  std::string error;
  if (OpenSystemPort(error)) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return 69;
}
