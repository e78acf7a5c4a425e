#pragma once

#include <string>

class CConsoleDlg;
namespace korvane {
class PortRecord;
}

// The application: runs the main window as a modal dialog and ends when it ends.
class CConsoleApp {
 public:
  CConsoleApp() = default;
  CConsoleApp(const CConsoleApp&) = delete;
  CConsoleApp& operator=(const CConsoleApp&) = delete;

  // Needs the dialog layer's Application. Returns false: the program ends when the window
  // does.
  bool InitInstance();

  // The quiet time kept if the link left the console inside a frame, and the port's
  // record told how the run ended.
  void EndRun();
  // A stop signal that has come ends the program here, as the signal would, once the
  // console has had its quiet time; the window's timer asks ten times a second, and a
  // transfer under way has ended at its next change of clock-out by then.
  void EndIfStopped();

  CConsoleDlg* m_pMainWnd = nullptr;
  // The cable's record of how runs end; null for none (the simulated console).
  korvane::PortRecord* m_record = nullptr;
  // What the port's reads say of a port that is not there at all, for the time-out's box;
  // null, or empty, for nothing to say.
  std::string (*m_noPortHint)() = nullptr;
};

extern CConsoleApp theApp;

// The programs' shared body once the port is ready: the window, then exit status 0.
int RunConsole();
