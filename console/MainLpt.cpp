#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "console/ConsoleApp.h"
#include "console/ConsoleDlg.h"
#include "console/WindowArgs.h"
#include "link/LptLink.h"
#include "platform/PortRecord.h"
#include "platform/SystemPort.h"

// The window on the first parallel port, or the one --port names. A port that cannot be
// opened is reported, with the device and the reason, before any window opens.
int main(int argc, char** argv) {
  const WindowProgram program{
      "korvane", "It works on the cable on the first parallel port, or the one --port names.",
      true};
  if (const auto info = InfoRequested(argc, argv, program)) return ShowInfo(*info, program);
  std::string error;
  const std::optional<korvane::PortChoice> port = WindowPortChoice(argc, argv, error);
  dlg::Application app(argc, argv);
  if (!port) {
    std::fprintf(stderr, "korvane: %s\n", error.c_str());
    dlg::SystemMessageBoxes().Show(nullptr, error, kMessageCaption, dlg::MB_ICONERROR);
    return 64;
  }
  if (!OpenSystemPort(*port, error)) {
    std::fprintf(stderr, "korvane: %s\n", error.c_str());
    dlg::SystemMessageBoxes().Show(nullptr, error, kMessageCaption, dlg::MB_ICONERROR);
    return 1;
  }
#ifndef _WIN32
  // A run killed inside a frame left the console waiting for the rest of it: the first
  // command keeps the quiet time when the last end was not clean or is not known.
  std::string why;
  const std::unique_ptr<korvane::PortRecord> record = korvane::PortRecord::Open(port->path, why);
  const korvane::PortRecord::LastEnd last =
      record ? record->Last() : korvane::PortRecord::LastEnd{};
  if (!last.clean) theLink.AssumeMidFrame(last.quietForMs);
  if (record) record->Started();
  theApp.m_record = record.get();
#endif
  theApp.m_noPortHint = SystemPortHint;
  return RunConsole();
}
