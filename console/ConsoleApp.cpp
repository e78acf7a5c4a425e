#include "console/ConsoleApp.h"

#include "console/ConsoleDlg.h"
#include "platform/Files.h"

CConsoleApp theApp;

bool CConsoleApp::InitInstance() {
  dlg::Enable3dControls();

  CConsoleDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

int RunConsole() {
  korvane::files::TakeFileSizeLimitAsWriteError();
  theApp.InitInstance();
  return 0;
}
