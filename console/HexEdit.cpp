#include "console/HexEdit.h"

unsigned CHexEdit::OnGetDlgCode() {
  return dlg::CEdit::OnGetDlgCode() | dlg::DLGC_WANTALLKEYS | dlg::DLGC_WANTCHARS;
}

void CHexEdit::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  dlg::CDialog* parent = GetParent();
  if (ch == 13 && m_buttonId != -1 && parent) {
    // A target that names no control of the window gets no click.
    if (parent->GetDlgItem(m_buttonId)) parent->PostCommand(m_buttonId, dlg::BN_CLICKED);
  }
  if (ch == 9) {
    if (parent) parent->PostNextDlgCtl();
    return;
  }
  if (m_hexOnly) {
    const bool digit = ch >= '0' && ch <= '9';
    // Only a to z have an upper-case form here, whatever the locale.
    const unsigned upper = ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch;
    const bool hexLetter = upper >= 'A' && upper <= 'F';
    if (!digit && !hexLetter && ch >= 32) return;
  }
  dlg::CEdit::OnChar(ch, repeat, flags);
}
