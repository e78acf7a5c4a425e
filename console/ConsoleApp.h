#pragma once

class CConsoleDlg;

// The application: runs the main window as a modal dialog and ends when it ends.
class CConsoleApp {
 public:
  CConsoleApp() = default;
  CConsoleApp(const CConsoleApp&) = delete;
  CConsoleApp& operator=(const CConsoleApp&) = delete;

  // Needs the dialog layer's Application. Returns false: the program ends when the window
  // does.
  bool InitInstance();

  CConsoleDlg* m_pMainWnd = nullptr;
};

extern CConsoleApp theApp;

// The programs' shared body once the port is ready: the window, then exit status 0.
int RunConsole();
