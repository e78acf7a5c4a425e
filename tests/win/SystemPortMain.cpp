// What a program that needs the port before its window opens (korvane.exe) sees: status 0
// when OpenSystemPort finds the DLL, 69 and the diagnosis otherwise. As in korvane.exe, a
// byte is written to the port before it is opened (theLink's idle byte), and argv[1], when
// given, is what korvane.exe's --port takes; once open, the status port is read once, and
// what korvane.exe's time-out box would add of a missing port is printed.
#include <cstdio>
#include <optional>
#include <string>

#include "platform/LptPorts.h"
#include "platform/PortIo.h"
#include "platform/SystemPort.h"

int main(int argc, char** argv) {
  SystemPortIo().WritePort(korvane::kDataPort, 0xF7);
  std::string error;
  const std::optional<korvane::PortChoice> choice =
      argc > 1 ? korvane::ParsePortChoice(argv[1], error) : korvane::DefaultPortChoice();
  if (!choice) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 64;
  }
  if (!OpenSystemPort(*choice, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 69;
  }
  SystemPortIo().ReadPort(korvane::kStatusPort);
  if (const std::string hint = SystemPortHint(); !hint.empty()) std::printf("%s\n", hint.c_str());
  return 0;
}
