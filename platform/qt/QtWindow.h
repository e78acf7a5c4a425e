#pragma once

#include <QWidget>

#include "platform/Dialog.h"

// The Qt form's windows behind the layer's opaque handles, for code that knows it runs on
// Qt (the Qt form itself and its tests).
namespace dlg {

inline QWidget* QtWidget(Hwnd hwnd) {
  return reinterpret_cast<QWidget*>(hwnd);
}
inline Hwnd HwndOf(QWidget* widget) {
  return reinterpret_cast<Hwnd>(widget);
}

}  // namespace dlg
