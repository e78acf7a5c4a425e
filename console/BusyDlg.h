#pragma once

#include "platform/Dialog.h"

// "Communicating, Wait...": put up over the main window while a long block is on the
// wire. Modeless, without a close box, painted once and never again; it handles no
// message of its own.
class CBusyDlg : public dlg::CDialog {
 public:
  explicit CBusyDlg(dlg::CDialog* parent = nullptr);
  ~CBusyDlg() override;

  // Creates the window over the parent, shows it and paints it before returning.
  bool Put();

 protected:
  void DoDataExchange(dlg::DataExchange& dx) override;

 private:
  dlg::CDialog* m_parent;
};
