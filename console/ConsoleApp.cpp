/*
 * Runs the main window until it closes, then waits out the console's quiet time and records how
 * the run ended, before a pending stop signal may end the process.
 */
#include "console/ConsoleApp.h"

#include "console/ConsoleDlg.h"
#include "link/LptLink.h"
#include "platform/Files.h"
#include "platform/PortRecord.h"
#include "platform/Signals.h"

CConsoleApp theApp;

bool CConsoleApp::InitInstance() {
  dlg::Enable3dControls();

  CConsoleDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  // The window is a local, so the pointer must not outlive it.
  m_pMainWnd = nullptr;
  return false;
}

void CConsoleApp::EndRun() {
  try {
    theLink.AwaitQuiet();
  } catch (const PortFailure&) {
    // Already told; the next run keeps the quiet time.
  }
  // After a failed wait the quiet time may still be pending, and the record is told so.
  if (m_record != nullptr) m_record->Ended(!theLink.QuietPending());
}

void CConsoleApp::EndIfStopped() {
  const int signal = korvane::signals::StopSignal();
  if (signal == 0) return;
  EndRun();
  korvane::signals::EndAsSignalled(signal);
}

int RunConsole() {
  korvane::files::TakeFileSizeLimitAsWriteError();
  const korvane::signals::StopOnSignal stopOnSignal;
  theLink.StopWhen(&korvane::signals::g_stopSignal);
  theApp.InitInstance();
  theApp.EndRun();
  theApp.EndIfStopped();
  return 0;
}
