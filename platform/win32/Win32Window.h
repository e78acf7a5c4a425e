#pragma once

#include <string>
#include <string_view>
#include <vector>

// The layer's names first: windows.h defines many of them as macros.
#include "platform/Dialog.h"

#include <windows.h>
// Function-name macros that would rename the layer's members of the same names.
#undef MessageBox
#undef SetDlgItemText
#undef GetDlgItemText
#undef GetWindowText

// The Win32 form's windows behind the layer's opaque handles, and the UTF-8 / UTF-16
// conversions at the system calls, for code that knows it runs on Win32 (the form itself
// and its tests).
namespace dlg {

inline HWND Win32Handle(Hwnd hwnd) {
  return reinterpret_cast<HWND>(hwnd);
}
inline Hwnd HwndOf(HWND hwnd) {
  return reinterpret_cast<Hwnd>(hwnd);
}

// Builds the in-memory extended dialog template (DLGTEMPLATEEX and its items) for tmpl.
// Its items start on DWORD boundaries, as the dialog manager requires.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& tmpl, bool topLevel);

}  // namespace dlg
