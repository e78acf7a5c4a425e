#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleDlg.h"
#include "platform/Dialog.h"

// The main window's behaviours that both forms have, each written once: a list of cases
// that every form's suite runs through a driver of its own (tests/window/ on Qt,
// tests/win32_window/ on Win32). What only one form has stays in that form's suite.
namespace window_cases {

enum class Form { Qt, Win32 };
enum class Key { Enter, KeypadEnter, Tab, ShiftTab, Escape, Backspace };
enum class PasteBy { CtrlV, ContextMenu };

struct Box {
  dlg::Hwnd owner;
  std::string text;
  std::string caption;
  unsigned type;
  bool busyUp;  // the busy box was on screen when the box came up (Win32 only)
};

// Boxes recorded, not shown; busyUp (if set) tells whether the busy box is up.
class RecordingBoxes final : public dlg::MessageBoxes {
 public:
  int Show(dlg::Hwnd owner, const std::string& text, const std::string& caption,
           unsigned type) override;
  std::vector<Box> boxes;
  bool (*busyUp)() = nullptr;
};

// The window as one form's operator drives it.
class Driver {
 public:
  explicit Driver(Form form) : m_form(form) {}
  virtual ~Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  Form Which() const { return m_form; }
  // A fresh window over the globals as they are, recording its boxes and clicks.
  bool Open();
  void Close() {
    m_dlg.reset();
    m_target = nullptr;
  }
  // The window the driver works on: the one it opened, or one the case runs itself.
  CConsoleDlg& Dlg() { return *m_target; }
  void Watch(CConsoleDlg& other) { m_target = &other; }
  std::vector<int> clicks;  // ids of BN_CLICKED commands, in order
  RecordingBoxes boxes;

  // The focus moved to id as the keyboard moves it.
  virtual void Focus(int id) = 0;
  virtual int FocusId() const = 0;
  virtual void SelectAll(int id) = 0;
  // Keys typed into the focused control, each handled in full before the next.
  virtual void Type(const std::string& keys) = 0;
  // One key to the focused control, and only what it does at once: Settle runs what it
  // posted.
  virtual void Press(Key key) = 0;
  virtual void Settle() = 0;
  // Settles until done() or ms have passed; done() at the end.
  virtual bool SettleUntil(bool (*done)(Driver&), int ms) = 0;
  // The clipboard's text pasted into the focused field; false when the way to paste (its
  // context menu) did not work as the operator sees it.
  virtual bool Paste(const std::string& clip, PasteBy how) = 0;
  // The control's own click, and a click of the mouse's button over it.
  virtual void Click(int id) = 0;
  virtual void PointerClick(int id) = 0;
  virtual void CloseBox() = 0;
  virtual std::string Title() const = 0;
  virtual bool Visible(int id) const = 0;
  // The field's text drawn in its font is narrower than the field.
  virtual bool TextFits(int id) const = 0;

  // Runs step once ms have passed, inside whatever event loop is running then.
  virtual void Later(int ms, std::function<void()> step) = 0;
  // Waits for the window to be shown and take the keyboard.
  virtual bool Shown() = 0;

  // Focus, select all, type: the operator replacing a field's text.
  void Retype(int id, const std::string& keys);

 protected:
  // Anything the form's suite puts in place before the window is made.
  virtual void Prepare(CConsoleDlg& dlg) { (void)dlg; }

 private:
  Form m_form;
  std::unique_ptr<CConsoleDlg> m_dlg;
  CConsoleDlg* m_target = nullptr;
};

// What a case found wrong; empty when it passed.
class Checks {
 public:
  void That(bool ok, const std::string& what);
  void Equal(const std::string& got, const std::string& want, const std::string& what);
  void Equal(uint32_t got, uint32_t want, const std::string& what);
  void Equal(int got, int want, const std::string& what);
  void Equal(const std::vector<int>& got, const std::vector<int>& want, const std::string& what);
  bool Ok() const { return m_failures.empty(); }
  std::string Text() const;

 private:
  std::vector<std::string> m_failures;
};

struct Case {
  std::string name;  // letters, digits and _ only: a test's name on both suites
  void (*run)(Driver& d, Checks& c, int row);
  int row;
};

// Every shared case, in one list.
const std::vector<Case>& AllCases();

}  // namespace window_cases
