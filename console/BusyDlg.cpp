#include "console/BusyDlg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QWindow>

#include "res/Resources.h"

namespace {

// How long a window system that does not answer can hold up the transfer.
constexpr int kWindowSystemWaitMs = 500;

// Takes only the window system's own events (input and timer ticks wait in the queue)
// until done() or the deadline.
template <class Done>
void AwaitWindowSystem(Done done) {
  const QDeadlineTimer deadline(kWindowSystemWaitMs);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::X11ExcludeTimers);
}

}  // namespace

CBusyDlg::CBusyDlg(dlg::CDialog* parent) : dlg::CDialog(res::BusyTemplate()), m_parent(parent) {}

CBusyDlg::~CBusyDlg() = default;

bool CBusyDlg::Put() {
  if (!Create(m_parent)) return false;
  QWidget* window = Window();
  // The keyboard stays with the main window, so that what the operator types meanwhile
  // waits for it there and is handled once the operation has ended.
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  window->show();
  // A window paints only once the window system has put it on screen, which it says with
  // an event of its own.
  AwaitWindowSystem([window] { return window->windowHandle()->isExposed(); });
  // Some window systems activate a shown window all the same.
  QWidget* owner = m_parent != nullptr ? m_parent->Window() : nullptr;
  if (owner != nullptr && window->isActiveWindow()) {
    owner->activateWindow();
    AwaitWindowSystem([owner] { return owner->isActiveWindow(); });
  }
  UpdateWindow();
  return true;
}

void CBusyDlg::DoDataExchange(dlg::DataExchange& dx) {
  (void)dx;
}
