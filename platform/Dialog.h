#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/DialogTemplate.h"

// A small dialog layer: windows built from templates, controls known by id, member objects
// bound to controls, commands and notifications dispatched through tables, and the keyboard
// handling of the classic dialog manager. The window's code sees only this header; each
// toolkit has a form of it of its own (platform/qt/, platform/win32/), and the build links
// one.
namespace dlg {

inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned EN_UPDATE = 0x0400;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned DLGC_WANTARROWS = 0x01;
inline constexpr unsigned DLGC_WANTALLKEYS = 0x04;
inline constexpr unsigned DLGC_HASSETSEL = 0x08;
inline constexpr unsigned DLGC_WANTCHARS = 0x80;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int SW_HIDE = 0;
// Shown without taking the keyboard from the window that has it.
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
// The limit an edit field starts with.
inline constexpr int kDefaultTextLimit = 30000;

// A window or control of the toolkit in use, opaque here: the form converts it.
struct NativeWindow;
using Hwnd = NativeWindow*;

class CDialog;

// The toolkit's application object: made once by main, before any window.
class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  struct Native;
  std::unique_ptr<Native> m_native;
};

// Switches on the classic 3-D look of the controls and lets only the dialog's own end, not
// its last window closing, end a modal run.
void Enable3dControls();

// Where message boxes go. The window's boxes pass through this seam, so that tests can
// put a recorder in place of real boxes.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A modal box owned by owner (may be null) with one OK button; returns the button's id.
  virtual int Show(Hwnd owner, const std::string& text, const std::string& caption,
                   unsigned type) = 0;
};
// The real boxes.
MessageBoxes& SystemMessageBoxes();

// An image built from XPM text: a window's icon, or the picture of a static icon.
class Icon {
 public:
  explicit Icon(const char* const* xpm);
  ~Icon();
  Icon(const Icon&) = delete;
  Icon& operator=(const Icon&) = delete;

  bool IsNull() const;
  struct Native;
  const Native& Get() const { return *m_native; }

 private:
  std::unique_ptr<Native> m_native;
};

struct Size {
  int cx = 0;
  int cy = 0;
};
// The system's large-icon size (the classic SM_CXICON by SM_CYICON).
Size LargeIconSize();

// Painting of a window from its OnPaint: begins when made, ends when destroyed.
class CPaintDC {
 public:
  explicit CPaintDC(CDialog& window);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  // Sends the window its minimised-background erase with this device context.
  void EraseIconBackground();
  void DrawIcon(int x, int y, const Icon& icon);

 private:
  struct Native;
  std::unique_ptr<Native> m_native;
};

// A member object bound to one control that the dialog created from its template.
class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  bool IsBound() const { return m_hwnd != nullptr; }
  Hwnd GetSafeHwnd() const { return m_hwnd; }
  CDialog* GetParent() const { return m_parent; }
  int GetDlgCtrlID() const { return m_id; }
  std::string GetWindowText() const;

 protected:
  friend class CDialog;
  friend void DDX_Control(class DataExchange& dx, int id, CWnd& member);
  virtual void Attach(CDialog& parent, int id, Hwnd hwnd);
  // The control goes away (its window is destroyed) or the member does.
  virtual void Detach();

 private:
  Hwnd m_hwnd = nullptr;
  CDialog* m_parent = nullptr;
  int m_id = kNoId;
};

// An edit field. Subclasses see every typed character before the field does.
class CEdit : public CWnd {
 public:
  ~CEdit() override;
  // Which keys the field claims from the dialog's own keyboard handling (DLGC_ flags).
  virtual unsigned OnGetDlgCode();
  // A typed character; the default is the standard edit processing.
  virtual void OnChar(unsigned ch, unsigned repeat, unsigned flags);

 protected:
  void Attach(CDialog& parent, int id, Hwnd hwnd) override;
  void Detach() override;
  void DefaultChar(unsigned ch);
};

// A push button or radio button; the window uses it for check states.
class CButton : public CWnd {
 public:
  void SetCheck(int state);
  int GetCheck() const;
};

class DataExchange {
 public:
  // Only controls are bound, no values exchanged: the direction does not matter here.
  explicit DataExchange(CDialog& dialog) : m_dialog(dialog) {}
  CDialog& Dialog() const { return m_dialog; }

 private:
  CDialog& m_dialog;
};

// Binds member to the control with id; a member that is already bound is left alone.
void DDX_Control(DataExchange& dx, int id, CWnd& member);

// One row of a window's message table.
template <class T>
struct MessageEntry {
  enum class Type { Command, Timer };
  Type type;
  int id;
  unsigned code;
  void (T::*command)();
  void (T::*timer)(unsigned);
};
template <class T>
constexpr MessageEntry<T> OnClicked(int id, void (T::*handler)()) {
  return {MessageEntry<T>::Type::Command, id, BN_CLICKED, handler, nullptr};
}
template <class T>
constexpr MessageEntry<T> OnEditUpdate(int id, void (T::*handler)()) {
  return {MessageEntry<T>::Type::Command, id, EN_UPDATE, handler, nullptr};
}
template <class T>
constexpr MessageEntry<T> OnTimerTick(void (T::*handler)(unsigned)) {
  return {MessageEntry<T>::Type::Timer, kNoId, 0, nullptr, handler};
}
// Runs the first row for (id, code); false when no row matches.
template <class T>
bool DispatchCommand(std::span<const MessageEntry<T>> table, T& window, int id, unsigned code) {
  for (const MessageEntry<T>& row : table) {
    if (row.type == MessageEntry<T>::Type::Command && row.id == id && row.code == code) {
      (window.*row.command)();
      return true;
    }
  }
  return false;
}
template <class T>
bool DispatchTimer(std::span<const MessageEntry<T>> table, T& window, unsigned timerId) {
  for (const MessageEntry<T>& row : table) {
    if (row.type == MessageEntry<T>::Type::Timer) {
      (window.*row.timer)(timerId);
      return true;
    }
  }
  return false;
}

// A dialog window built from a template: modal (DoModal) or modeless (Create).
class CDialog {
 public:
  explicit CDialog(const DialogTemplate& tmpl);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Creates the window, runs OnInitDialog, shows it and runs its own event loop until
  // EndDialog; returns EndDialog's result, or -1 when the window cannot be created.
  int DoModal();
  // Creates the window as a modeless dialog over parent (may be null); shown at once
  // only when the template says visible.
  bool Create(CDialog* parent);
  void ShowWindow(int command);  // SW_HIDE, SW_SHOWNOACTIVATE, SW_SHOW
  void UpdateWindow();           // paints now
  void DestroyWindow();
  void EndDialog(int result);
  bool HasEnded() const { return m_ended; }
  int Result() const { return m_result; }

  Hwnd Window() const;
  Hwnd GetDlgItem(int id) const;
  // Replaces a control's text; an edit field's EN_UPDATE is handled before this returns.
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  // The number of characters the operator may enter into edit field id (0: the maximum).
  // Bounds typing and pasting only; text already there or set by the program stays whole.
  void LimitText(int id, int chars);
  int TextLimit(int id) const;
  void CheckDlgButton(int id, int state);
  int IsDlgButtonChecked(int id) const;

  // Queued behind whatever is being handled now, as a posted message is.
  void PostCommand(int id, unsigned code);
  void PostNextDlgCtl();
  // Moves the focus to the next (or previous) tab stop after the focused control.
  void NextDlgCtl(bool previous = false);
  // Handles a command now: the message table first, then the default OK and Cancel.
  void SendCommand(int id, unsigned code);
  // The default push button's id, or kNoId.
  int GetDefID() const;

  // A window timer: OnTimerMessage(id) every period milliseconds until the window goes.
  bool SetTimer(unsigned id, int periodMs);

  int MessageBox(const std::string& text, const std::string& caption, unsigned type);
  void SetMessageBoxes(MessageBoxes* boxes) { m_boxes = boxes ? boxes : &SystemMessageBoxes(); }
  // Sees every command before the message table does.
  void SetCommandObserver(std::function<void(int id, unsigned code)> observer) {
    m_observer = std::move(observer);
  }

  bool UpdateData(bool save = true);
  void SetIcon(const Icon& icon, bool big);
  bool IsIconic() const;
  // The window was destroyed from outside (another X client closed it): a modal run then
  // ends once what it is doing has ended, and a box for it goes to standard error instead.
  bool WindowGone() const;
  Size GetClientSize() const;
  // The font's base units that dialog units are converted with.
  int BaseUnitX() const { return m_baseX; }
  int BaseUnitY() const { return m_baseY; }
  const DialogTemplate& Template() const { return m_template; }

 protected:
  virtual void DoDataExchange(DataExchange& dx) { (void)dx; }
  // The base binds the members (DoDataExchange); true puts the focus on the first tab stop.
  virtual bool OnInitDialog();
  // A command from a control; false when the window has no handler for it.
  virtual bool OnCommand(int id, unsigned code) {
    (void)id;
    (void)code;
    return false;
  }
  virtual void OnTimerMessage(unsigned id) { (void)id; }
  // The window's own painting (with a CPaintDC); false leaves it to the default, which
  // draws the dialog and its controls.
  virtual bool OnPaint() { return false; }
  virtual void OnOK();
  virtual void OnCancel();

 private:
  friend class CWnd;
  friend class DialogWindow;
  struct WindowState;
  bool Build(CDialog* parent);
  void Bound(CWnd& member) { m_members.push_back(&member); }
  void Unbound(CWnd& member);
  // Every bound member lets go of its control before the window goes.
  void DetachMembers();

  const DialogTemplate& m_template;
  std::unique_ptr<WindowState> m_window;
  MessageBoxes* m_boxes;
  std::function<void(int, unsigned)> m_observer;
  std::vector<CWnd*> m_members;
  int m_baseX = 0;
  int m_baseY = 0;
  int m_result = 0;
  bool m_ended = false;
};

}  // namespace dlg
