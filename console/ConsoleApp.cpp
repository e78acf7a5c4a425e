#include "console/ConsoleApp.h"

#include <QApplication>
#include <QStyleFactory>

#include "console/ConsoleDlg.h"

CConsoleApp theApp;

bool CConsoleApp::InitInstance() {
  // The classic 3-D look of the controls.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
    QApplication::setStyle(style);
  // The window's own end, not the last window closing, ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  CConsoleDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return false;
}

int RunConsole() {
  theApp.InitInstance();
  return 0;
}
