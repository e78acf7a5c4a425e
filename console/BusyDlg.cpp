#include "console/BusyDlg.h"

#include "res/Resources.h"

CBusyDlg::CBusyDlg(dlg::CDialog* parent) : dlg::CDialog(res::BusyTemplate()), m_parent(parent) {}

CBusyDlg::~CBusyDlg() = default;

bool CBusyDlg::Put() {
  if (!Create(m_parent)) return false;
  // The keyboard stays with the main window, so that what the operator types meanwhile
  // waits for it there and is handled once the operation has ended.
  ShowWindow(dlg::SW_SHOWNOACTIVATE);
  UpdateWindow();
  return true;
}

void CBusyDlg::DoDataExchange(dlg::DataExchange& dx) {
  (void)dx;
}
