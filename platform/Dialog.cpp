// The parts of the dialog layer that are the same on every toolkit: member binding, the
// command route and the default OK and Cancel.
#include "platform/Dialog.h"

#include <cstdio>

#include <algorithm>
#include <utility>

namespace dlg {

CWnd::~CWnd() {
  CWnd::Detach();
}

std::string CWnd::GetWindowText() const {
  if (!m_parent || !IsBound()) return {};
  return m_parent->GetDlgItemText(m_id);
}

void CWnd::Attach(CDialog& parent, int id, Hwnd hwnd) {
  m_parent = &parent;
  m_id = id;
  m_hwnd = hwnd;
  parent.Bound(*this);
}

void CWnd::Detach() {
  if (m_parent) m_parent->Unbound(*this);
  m_hwnd = nullptr;
}

void DDX_Control(DataExchange& dx, int id, CWnd& member) {
  if (member.IsBound()) return;
  if (Hwnd hwnd = dx.Dialog().GetDlgItem(id)) member.Attach(dx.Dialog(), id, hwnd);
}

CEdit::~CEdit() {
  Detach();
}

void CEdit::OnChar(unsigned ch, unsigned repeat, unsigned flags) {
  (void)repeat;
  (void)flags;
  DefaultChar(ch);
}

void CButton::SetCheck(int state) {
  if (IsBound()) GetParent()->CheckDlgButton(GetDlgCtrlID(), state);
}

int CButton::GetCheck() const {
  return IsBound() ? GetParent()->IsDlgButtonChecked(GetDlgCtrlID()) : BST_UNCHECKED;
}

void CDialog::Unbound(CWnd& member) {
  std::erase(m_members, &member);
}

void CDialog::DetachMembers() {
  for (CWnd* member : std::exchange(m_members, {})) member->Detach();
}

void CDialog::SendCommand(int id, unsigned code) {
  if (m_observer) m_observer(id, code);
  if (OnCommand(id, code) || code != BN_CLICKED) return;
  if (id == IDOK)
    OnOK();
  else if (id == IDCANCEL)
    OnCancel();
}

int CDialog::GetDefID() const {
  for (const ControlTemplate& c : m_template.controls)
    if (c.kind == Kind::PushButton && (c.flags & kDefault)) return c.id;
  return kNoId;
}

// No one would see a box over a window that is gone, and none could end it.
int CDialog::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  if (WindowGone()) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
  }
  return m_boxes->Show(Window(), text, caption, type);
}

bool CDialog::UpdateData(bool save) {
  (void)save;
  DataExchange dx(*this);
  DoDataExchange(dx);
  return true;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  UpdateData(true);
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

}  // namespace dlg
