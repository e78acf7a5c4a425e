#pragma once

#include "platform/Dialog.h"

// The window's entry field: hex-only typing while the filter is on, Enter clicks a chosen
// button of the same window, Tab moves on. It claims every key from the dialog, so Enter,
// Escape and Tab typed in it never reach the default button, cancel or tab logic.
class CHexEdit : public dlg::CEdit {
 public:
  CHexEdit() = default;

  void SetButtonId(int id) { m_buttonId = id; }
  void SetHexOnly(bool on) { m_hexOnly = on; }

  unsigned OnGetDlgCode() override;
  void OnChar(unsigned ch, unsigned repeat, unsigned flags) override;

 private:
  int m_buttonId = -1;  // -1: Enter clicks nothing
  bool m_hexOnly = true;
};
