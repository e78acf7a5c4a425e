// The main window on the Win32 form, driven as the operator drives it: key events through
// SendInput (the system's input queue, translated and handed out by the dialog manager),
// clicks through the buttons themselves, real message boxes where their look is the point.
// Transfers run on the simulated console.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/ConsoleDlg.h"
#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "platform/Utf16.h"
#include "res/Resources.h"
#include "sim/SimConsole.h"
#include "tests/support/MemoryPortIo.h"
#include "tests/window/StartGlobals.h"
#include "tests/window_cases/WindowCases.h"
// Last: windows.h defines some of the names above as macros (BN_CLICKED, IDOK, MB_OK ...,
// with the same values), so below they are the system's.
#include "platform/win32/Win32Window.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every fault in the program, seen before anything can handle it: a 64-bit Windows (and
// wine's WoW64 prefix) swallows an exception inside a window procedure that the system
// called, where a 32-bit one ends the program; either way it is told on standard error and
// fails the test it happened in.
std::atomic<int> g_faults{0};
LONG CALLBACK SeeFault(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD& r = *e->ExceptionRecord;
  // Errors only: not C++ exceptions (0xE06D7363), breakpoints or debug output.
  if ((r.ExceptionCode & 0xF0000000u) != 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
  ++g_faults;
  std::fprintf(stderr, "exception %08lX at %p", static_cast<unsigned long>(r.ExceptionCode),
               r.ExceptionAddress);
  if (r.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r.NumberParameters >= 2)
    std::fprintf(stderr, " (%s %08lX)", r.ExceptionInformation[0] ? "write to" : "read of",
                 static_cast<unsigned long>(r.ExceptionInformation[1]));
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}
const PVOID g_faultGuard = AddVectoredExceptionHandler(1, &SeeFault);

korvane::SimConsole& Console() {
  static korvane::SimConsole console;
  return console;
}

// What the busy box was like when the link first wrote to the port.
struct AtFirstWrite {
  bool seen = false;
  bool busyUp = false;
  HWND busy = nullptr;
  std::wstring text;
  SIZE icon{};
  POINT busyOrigin{};  // of its client area
  POINT clientOrigin{};
  RECT placed{};  // (70, 48) in the box's own dialog units
  LONG style = 0;
  bool active = false;   // the box took the keyboard
  bool painted = false;  // nothing of it left to paint
};

// Between theLink and the simulated cable: looks around at the first data-port write.
class Wire final : public PortIo {
 public:
  uint16_t ReadPort(uint16_t port) override { return Console().Port().ReadPort(port); }
  void WritePort(uint16_t port, uint16_t value) override {
    Console().Port().WritePort(port, value);
    if (port == korvane::kDataPort && m_watch) {
      m_watch = false;
      Look();
      if (m_during) m_during();
    }
  }
  // Looks at the first write to come; then runs during (what the operator does meanwhile).
  void Watch(HWND main, void (*during)() = nullptr) {
    m_main = main;
    first = {};
    m_during = during;
    m_watch = true;
  }
  AtFirstWrite first;

 private:
  void Look();
  HWND m_main = nullptr;
  void (*m_during)() = nullptr;
  bool m_watch = false;
};

Wire& TheWire() {
  static Wire wire;
  return wire;
}

}  // namespace

CLptLink theLink(TheWire());
PortIo& SystemPortIo() {
  return TheWire();
}

namespace {

using window_cases::Box;

BOOL CALLBACK FindBusyBox(HWND w, LPARAM out) {
  wchar_t caption[32] = {};
  GetWindowTextW(w, caption, 32);
  if (std::wstring(caption) == L"Tethra" && FindWindowExW(w, nullptr, L"Static", nullptr)) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

// The busy box of this thread, if there is one: titled "Tethra", with static texts.
HWND BusyBox() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindBusyBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

void Wire::Look() {
  first.seen = true;
  POINT origin{0, 0};
  ClientToScreen(m_main, &origin);
  first.clientOrigin = origin;
  HWND busy = BusyBox();
  if (!busy) return;
  first.busy = busy;
  first.busyUp = IsWindowVisible(busy);
  ClientToScreen(busy, &first.busyOrigin);
  first.style = GetWindowLongW(busy, GWL_STYLE);
  first.active = GetActiveWindow() == busy;
  first.painted = !GetUpdateRect(busy, nullptr, FALSE);
  first.placed = {70, 48, 0, 0};
  MapDialogRect(busy, &first.placed);
  for (HWND c = GetWindow(busy, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      ICONINFO ii{};
      HICON icon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
      BITMAP bm{};
      if (icon && GetIconInfo(icon, &ii)) {
        GetObjectW(ii.hbmMask, sizeof bm, &bm);
        first.icon = {bm.bmWidth, ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
        DeleteObject(ii.hbmMask);
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
      }
      continue;
    }
    wchar_t text[64] = {};
    GetWindowTextW(c, text, 64);
    if (text[0]) first.text += text;
  }
}

// --- the operator's keys ------------------------------------------------------------

INPUT KeyInput(WORD vk, bool up, bool extended = false) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  return in;
}

// One key, with Shift and Ctrl held around it as asked; extended: the keypad's Enter.
void Press(WORD vk, bool shift = false, bool ctrl = false, bool extended = false) {
  std::vector<INPUT> in;
  if (ctrl) in.push_back(KeyInput(VK_CONTROL, false));
  if (shift) in.push_back(KeyInput(VK_SHIFT, false));
  in.push_back(KeyInput(vk, false, extended));
  in.push_back(KeyInput(vk, true, extended));
  if (shift) in.push_back(KeyInput(VK_SHIFT, true));
  if (ctrl) in.push_back(KeyInput(VK_CONTROL, true));
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Only keyboard messages: what a keystroke does before anything it posted runs.
void PumpKeys(HWND dialog) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Everything queued, as the dialog's own loop would handle it.
void Pump(HWND dialog) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool SetClipboardText(const std::wstring& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(mem);
  const bool set = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
  CloseClipboard();
  return set;
}

std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
  return text;
}

// Each table row has a name: the test's name and what a failure prints.
const auto RowName = [](const auto& info) { return std::string(info.param.name); };
template <class Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(row.name, os) {
  return os << row.name;
}

// Steps waiting for their thread timers, by timer id.
std::map<UINT_PTR, std::function<void()>>& Steps() {
  static std::map<UINT_PTR, std::function<void()>> steps;
  return steps;
}
void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  const auto step = Steps().extract(id);
  if (!step.empty()) step.mapped()();
}

// The shared cases' operator on the Win32 form.
class Win32Driver final : public window_cases::Driver {
 public:
  Win32Driver() : Driver(window_cases::Form::Win32) {
    boxes.busyUp = [] {
      const HWND busy = BusyBox();
      return busy && IsWindowVisible(busy);
    };
  }

  HWND Handle() { return dlg::Win32Handle(Dlg().Window()); }
  HWND Item(int id) { return GetDlgItem(Handle(), id); }
  korvane::MemoryPortIo lines;  // the line monitor's and the line test's port

  // The focus moved as the dialog manager moves it from the keyboard.
  void Focus(int id) override {
    SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
  }
  int FocusId() const override {
    const HWND dialog = const_cast<Win32Driver*>(this)->Handle();
    HWND focus = GetFocus();
    return focus && GetParent(focus) == dialog ? GetDlgCtrlID(focus) : dlg::kNoId;
  }
  void SelectAll(int id) override { SendMessageW(Item(id), EM_SETSEL, 0, -1); }
  void Type(const std::string& text) override {
    for (char c : text) {
      const SHORT scan = VkKeyScanW(static_cast<wchar_t>(static_cast<unsigned char>(c)));
      if (scan == -1) {
        ADD_FAILURE() << "no key types " << c;
        continue;
      }
      ::Press(LOBYTE(scan), HIBYTE(scan) & 1, HIBYTE(scan) & 2);
      Pump(Handle());
    }
  }
  void Press(window_cases::Key key) override {
    using window_cases::Key;
    switch (key) {
      case Key::Enter:
        ::Press(VK_RETURN);
        break;
      case Key::KeypadEnter:
        ::Press(VK_RETURN, false, false, true);
        break;
      case Key::Tab:
        ::Press(VK_TAB);
        break;
      case Key::ShiftTab:
        ::Press(VK_TAB, true);
        break;
      case Key::Escape:
        ::Press(VK_ESCAPE);
        break;
      case Key::Backspace:
        ::Press(VK_BACK);
        break;
    }
    PumpKeys(Handle());
  }
  void Settle() override { Pump(Handle()); }
  bool SettleUntil(bool (*done)(Driver&), int ms) override {
    const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
    while (!done(*this) && GetTickCount() < until) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      Pump(Handle());
    }
    return done(*this);
  }
  bool Paste(const std::string& clip, window_cases::PasteBy how) override {
    if (!SetClipboardText(korvane::ToUtf16(clip, korvane::BadText::Replace))) return false;
    if (how == window_cases::PasteBy::ContextMenu) {
      // Both keys queued first: the menu's own loop takes the second.
      ::Press(VK_F10, true);
      ::Press('P');
    } else {
      ::Press('V', false, true);
    }
    Pump(Handle());
    return true;
  }
  // A click of the control itself, through its own message handling.
  void Click(int id) override {
    SendMessageW(Item(id), BM_CLICK, 0, 0);
    Pump(Handle());
  }
  // The mouse's button pressed and released over the control, through the input queue.
  void PointerClick(int id) override {
    RECT r{};
    GetWindowRect(Item(id), &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
    Pump(Handle());
  }
  void CloseBox() override {
    SendMessageW(Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump(Handle());
  }
  std::string Title() const override {
    wchar_t caption[64] = {};
    GetWindowTextW(const_cast<Win32Driver*>(this)->Handle(), caption, 64);
    return korvane::ToUtf8(caption, korvane::BadText::Replace);
  }
  bool Visible(int id) const override {
    return IsWindowVisible(const_cast<Win32Driver*>(this)->Item(id));
  }
  bool TextFits(int id) const override {
    const HWND field = const_cast<Win32Driver*>(this)->Item(id);
    wchar_t text[256] = {};
    const int length = GetWindowTextW(field, text, 256);
    HDC dc = GetDC(field);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(field, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, before);
    ReleaseDC(field, dc);
    RECT client{};
    GetClientRect(field, &client);
    return extent.cx < client.right - client.left;
  }

  void Later(int ms, std::function<void()> step) override {
    const UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(ms), &RunLater);
    Steps()[id] = std::move(step);
  }
  bool Shown() override {
    SetForegroundWindow(Handle());
    Pump(Handle());
    return true;
  }

 protected:
  void Prepare(CConsoleDlg& dlg) override { dlg.SetLinePort(&lines); }
};

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_faultGuard, nullptr);
    m_faultsBefore = g_faults;
    Console().ClearFaults();
    Console().AwaitIdle();
    ResetGlobals();
    Open();
  }
  void TearDown() override {
    m_d.Close();
    EXPECT_EQ(BusyBox(), nullptr);
    EXPECT_EQ(g_faults, m_faultsBefore) << "an exception inside the program (standard error)";
  }

  void Open() { ASSERT_TRUE(m_d.Open()); }
  CConsoleDlg& Dialog() { return m_d.Dlg(); }
  HWND Dlg() { return m_d.Handle(); }
  HWND Item(int id) { return m_d.Item(id); }
  std::string Text(int id) { return Dialog().GetDlgItemText(id); }
  int FocusId() const { return m_d.FocusId(); }
  void Focus(int id) {
    m_d.Focus(id);
    ASSERT_EQ(FocusId(), id);
  }
  void Key(WORD vk, bool shift = false, bool ctrl = false) {
    Press(vk, shift, ctrl);
    Pump(Dlg());
  }
  void Click(int id) { m_d.Click(id); }

  Win32Driver m_d;
  std::vector<Box>& m_boxes = m_d.boxes.boxes;
  std::vector<int>& m_clicks = m_d.clicks;
  int m_faultsBefore = 0;
};

// The behaviours both forms share (tests/window_cases/).
class Shared : public Win32Window, public ::testing::WithParamInterface<window_cases::Case> {};
TEST_P(Shared, AsOnEveryForm) {
  window_cases::Checks checks;
  GetParam().run(m_d, checks, GetParam().row);
  EXPECT_TRUE(checks.Ok()) << checks.Text();
}
INSTANTIATE_TEST_SUITE_P(Cases, Shared, ::testing::ValuesIn(window_cases::AllCases()), RowName);

// --- start-up -----------------------------------------------------------------------

// What the system itself says of the fresh window (the rest is a shared case).
TEST_F(Win32Window, StartState) {
  // The dialog manager's own default button is the hidden "Exit".
  const LRESULT def = SendMessageW(Dlg(), DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(def), DC_HASDEFID);
  EXPECT_EQ(LOWORD(def), IDCANCEL);
  const LONG style = GetWindowLongW(Dlg(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(GetWindowLongW(Dlg(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_NE(SendMessageW(Dlg(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(Dlg(), WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(Win32Window, ControlsFromTemplate) {
  const dlg::DialogTemplate& t = res::ConsoleTemplate();
  int children = 0;
  for (HWND c = GetWindow(Dlg(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++children;
  EXPECT_EQ(children, 51);
  // The template's font, at 8 points.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(Dlg(), WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  ASSERT_TRUE(font && GetObjectW(font, sizeof lf, &lf));
  EXPECT_EQ(std::wstring(lf.lfFaceName), L"Microsoft Sans Serif");
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(lf.lfHeight, -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72));
  ReleaseDC(nullptr, screen);
  for (const dlg::ControlTemplate& c : t.controls) {
    if (c.id == dlg::kNoId) continue;
    // The dialog manager converts the position and the size each on its own.
    RECT expected{c.x, c.y, c.w, c.h};
    MapDialogRect(Dlg(), &expected);
    RECT actual{};
    GetWindowRect(Item(c.id), &actual);
    MapWindowPoints(nullptr, Dlg(), reinterpret_cast<POINT*>(&actual), 2);
    EXPECT_EQ(actual.left, expected.left) << c.id;
    EXPECT_EQ(actual.top, expected.top) << c.id;
    EXPECT_EQ(actual.right - actual.left, expected.right) << c.id;
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << c.id;
  }
  const LONG edit = GetWindowLongW(Item(res::IDC_DUMP_START), GWL_STYLE);
  EXPECT_TRUE(edit & ES_CENTER);
  EXPECT_TRUE(edit & ES_UPPERCASE);
  EXPECT_FALSE(edit & ES_AUTOHSCROLL);
  EXPECT_EQ(GetWindowLongW(Item(res::IDC_POKE8), GWL_STYLE) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
}

// --- the entry fields ---------------------------------------------------------------

TEST_F(Win32Window, AltChordTypesNothing) {
  Focus(res::IDC_ADDRESS);
  SendMessageW(Item(res::IDC_ADDRESS), EM_SETSEL, 0, -1);
  Key(VK_BACK);
  std::vector<INPUT> in{KeyInput(VK_MENU, false), KeyInput('G', false), KeyInput('G', true),
                        KeyInput('1', false),     KeyInput('1', true),  KeyInput(VK_MENU, true)};
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  Pump(Dlg());
  EXPECT_EQ(Text(res::IDC_ADDRESS), "");
  EXPECT_FALSE(Dialog().HasEnded());
}

// --- Enter, Tab, Escape ----------------------------------------------------------------

// What the fields ask the standard edit procedure: WM_GETDLGCODE's lParam is NULL or the
// MSG of the key in question, which that procedure reads. A key message's flags in its place
// fault on a 32-bit Windows and read whatever lies there on a 64-bit one.
struct DlgCodeQuestions {
  WNDPROC standard = nullptr;
  int asked = 0;
  std::vector<std::string> bad;
};
DlgCodeQuestions g_questions;
LRESULT CALLBACK CheckingEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_GETDLGCODE && lParam) {
    ++g_questions.asked;
    MSG key{};
    SIZE_T got = 0;
    const bool readable = ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(lParam),
                                            &key, sizeof key, &got) &&
                          got == sizeof key;
    if (!readable || key.hwnd != hwnd || key.message < WM_KEYFIRST || key.message > WM_KEYLAST ||
        key.wParam != wParam) {
      char what[96];
      std::snprintf(what, sizeof what, "vk %02X with lParam %08lX, no MSG of it",
                    static_cast<unsigned>(wParam), static_cast<unsigned long>(lParam));
      g_questions.bad.push_back(what);
      return DLGC_WANTCHARS;  // not handed on: on 32-bit Windows it would fault
    }
  }
  return CallWindowProcW(g_questions.standard, hwnd, msg, wParam, lParam);
}
TEST_F(Win32Window, EnterTabEscapeInAFieldAskWithTheKeysMessage) {
  // The field's subclass calls the standard procedure it keeps beside the window.
  constexpr const wchar_t* kStandard = L"Korvane.EditProc";
  for (int id : {res::IDC_DUMP_START, res::IDC_DUMP_END, res::IDC_DUMP_FILE, res::IDC_UPLOAD_START,
                 res::IDC_UPLOAD_FILE, res::IDC_ADDRESS, res::IDC_POKE_VALUE}) {
    for (WORD vk : {VK_RETURN, VK_ESCAPE, VK_TAB}) {
      Focus(id);
      g_questions = {};
      g_questions.standard = reinterpret_cast<WNDPROC>(GetPropW(Item(id), kStandard));
      ASSERT_NE(g_questions.standard, nullptr);
      SetPropW(Item(id), kStandard, reinterpret_cast<HANDLE>(&CheckingEditProc));
      Press(vk);
      PumpKeys(Dlg());
      SetPropW(Item(id), kStandard, reinterpret_cast<HANDLE>(g_questions.standard));
      EXPECT_GT(g_questions.asked, 0) << id << " vk " << vk;
      EXPECT_EQ(g_questions.bad, std::vector<std::string>{}) << id;
      // The clicks the keys posted are not the point here.
      MSG posted;
      while (PeekMessageW(&posted, Dlg(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
      }
    }
  }
}

// The fault guard itself, run only by its own ctest tests (win32_window_fault_fails*),
// which expect this test to fail: a window procedure that reads a bad pointer, called by
// the system for a posted message as for a key.
WNDPROC g_beforeFaulting = nullptr;
LRESULT CALLBACK FaultingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP) return *reinterpret_cast<volatile const LRESULT*>(lParam);
  return CallWindowProcW(g_beforeFaulting, hwnd, msg, wParam, lParam);
}
TEST_F(Win32Window, DISABLED_FaultInAWindowProcedureFails) {
  g_beforeFaulting = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      Item(res::IDC_DUMP_START), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FaultingProc)));
  PostMessageW(Item(res::IDC_DUMP_START), WM_APP, 0, 0x10);
  Pump(Dlg());
  SetWindowLongPtrW(Item(res::IDC_DUMP_START), GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(g_beforeFaulting));
}

// --- the line monitor -----------------------------------------------------------------

TEST_F(Win32Window, TimerShowsTheLines) {
  m_d.lines.SetIdle(0x10);  // data-in released, handshake-in asserted
  const DWORD until = GetTickCount() + 2000;
  while (Text(res::IDC_DATA_IN) == "Static" && GetTickCount() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    Pump(Dlg());
  }
  EXPECT_EQ(Text(res::IDC_DATA_IN), "0");
  EXPECT_EQ(Text(res::IDC_HANDSHAKE_IN), "1");
}

// --- message boxes ----------------------------------------------------------------------

struct BoxRow {
  const char* name;
  unsigned type;
  int systemIcon;  // the system's icon resource, or 0: no icon
};
class MessageBoxes : public Win32Window, public ::testing::WithParamInterface<BoxRow> {};

struct SeenBox {
  bool found = false;
  HWND owner = nullptr;
  std::wstring caption;
  std::wstring text;
  HICON icon = nullptr;
  int buttons = 0;
};
SeenBox g_seen;

BOOL CALLBACK SeeBox(HWND w, LPARAM) {
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
  g_seen.found = true;
  g_seen.owner = GetWindow(w, GW_OWNER);
  wchar_t text[128] = {};
  GetWindowTextW(w, text, 128);
  g_seen.caption = text;
  for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    GetClassNameW(c, cls, 16);
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    if (std::wstring(cls) == L"Button" && (style & WS_VISIBLE)) ++g_seen.buttons;
    if (std::wstring(cls) != L"Static" || !(style & WS_VISIBLE)) continue;
    if ((style & SS_TYPEMASK) == SS_ICON) {
      g_seen.icon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
    } else {
      GetWindowTextW(c, text, 128);
      g_seen.text += text;
    }
  }
  return FALSE;
}

void CALLBACK LookAtTheBox(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  EnumThreadWindows(GetCurrentThreadId(), &SeeBox, 0);
  Press(VK_RETURN);
}

// The real box, looked at from inside its own modal loop and closed with Enter.
TEST_P(MessageBoxes, OwnedTitledWithTheirIcon) {
  Dialog().SetMessageBoxes(nullptr);
  g_seen = {};
  SetTimer(nullptr, 0, 200, &LookAtTheBox);
  Dialog().ShowMessage("End Address smaller than Start Address  ", GetParam().type);
  ASSERT_TRUE(g_seen.found);
  EXPECT_EQ(g_seen.owner, Dlg());
  EXPECT_EQ(g_seen.caption, L"Tethra");
  EXPECT_EQ(g_seen.text, L"End Address smaller than Start Address  ");
  EXPECT_EQ(g_seen.buttons, 1);
  if (GetParam().systemIcon) {
    EXPECT_EQ(g_seen.icon, LoadIconW(nullptr, MAKEINTRESOURCEW(GetParam().systemIcon)));
  } else {
    EXPECT_EQ(g_seen.icon, nullptr);
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, MessageBoxes,
                         ::testing::Values(BoxRow{"none", MB_OK, 0},
                                           BoxRow{"error", MB_ICONERROR, 32513},
                                           BoxRow{"warning", MB_ICONWARNING, 32515}),
                         RowName);

// --- the busy box ---------------------------------------------------------------------

struct BusyRow {
  const char* name;
  uint32_t start;
  uint32_t end;
  bool busy;
};
// With a private folder for the transfer files.
class Transfers : public Win32Window {
 protected:
  void SetUp() override {
    Win32Window::SetUp();
    m_dir = std::filesystem::temp_directory_path() /
            ("korvane-win32-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    Win32Window::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  std::filesystem::path m_dir;
};
class BusyBoxTest : public Transfers, public ::testing::WithParamInterface<BusyRow> {};

// A download of 65 bytes or more puts up the busy box before the first byte is sent.
TEST_P(BusyBoxTest, DownloadShowsItFrom65Bytes) {
  const BusyRow& row = GetParam();
  Bytes memory(row.end - row.start + 1);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + row.start);
  Console().Write(row.start, memory);
  const std::filesystem::path file = m_dir / "DUMP.BIN";
  Dialog().SetDlgItemText(res::IDC_DUMP_FILE, file.string());
  Dialog().SetDlgItemText(res::IDC_DUMP_START, Hex8(row.start));
  Dialog().SetDlgItemText(res::IDC_DUMP_END, Hex8(row.end));
  TheWire().Watch(Dlg());
  Click(res::IDC_DOWNLOAD);
  const AtFirstWrite& first = TheWire().first;
  ASSERT_TRUE(first.seen);
  EXPECT_EQ(first.busyUp, row.busy);
  EXPECT_TRUE(m_boxes.empty());
  std::ifstream in(file, std::ios::binary);
  const Bytes written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(written, memory);
}
INSTANTIATE_TEST_SUITE_P(Rows, BusyBoxTest,
                         ::testing::Values(BusyRow{"one_byte", 0x100000, 0x100000, false},
                                           BusyRow{"bytes_64", 0x40, 0x7F, false},
                                           BusyRow{"bytes_65", 0x1000, 0x1040, true},
                                           BusyRow{"default_range", 0, 0xFF, true}),
                         RowName);

struct FailRow {
  const char* name;
  bool timeout;
  const char* text;
};
class LinkFailure : public Transfers, public ::testing::WithParamInterface<FailRow> {};
// A failed long download: the message over the busy box, then both gone, no file.
TEST_P(LinkFailure, ToldOverTheBusyBox) {
  const std::filesystem::path file = m_dir / "DUMP.BIN";
  Dialog().SetDlgItemText(res::IDC_DUMP_FILE, file.string());
  const auto next = korvane::FaultScope::NextTransaction();
  if (GetParam().timeout)
    Console().StopAnsweringAfter(1000, next);
  else
    Console().WrongParityOnReplyByte(100, next);
  Click(res::IDC_DOWNLOAD);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, GetParam().text);
  EXPECT_EQ(m_boxes[0].type, static_cast<unsigned>(MB_ICONERROR));
  EXPECT_TRUE(m_boxes[0].busyUp);
  EXPECT_FALSE(std::filesystem::exists(file));
}
INSTANTIATE_TEST_SUITE_P(Rows, LinkFailure,
                         ::testing::Values(FailRow{"timeout", true, "Timeout Error  "},
                                           FailRow{"parity", false, "Error in Data Transfer  "}),
                         RowName);

// Keys typed while the link is busy wait, and are handled afterwards in the order typed:
// the Tab's focus move before the digit that follows it.
TEST_F(Transfers, KeysTypedDuringATransferKeepTheirOrder) {
  Dialog().SetDlgItemText(res::IDC_DUMP_FILE, (m_dir / "DUMP.BIN").string());
  Focus(res::IDC_DUMP_END);
  TheWire().Watch(Dlg(), [] {
    Press(VK_TAB);
    Press('1');
  });
  // Enter in the field starts the download and leaves the focus there.
  Key(VK_RETURN);
  ASSERT_TRUE(TheWire().first.busyUp);
  EXPECT_EQ(FocusId(), res::IDC_DUMP_FILE);
  EXPECT_EQ(Text(res::IDC_DUMP_END), "000000FF");
  EXPECT_EQ(Text(res::IDC_DUMP_FILE), "1");
  EXPECT_TRUE(std::filesystem::exists(m_dir / "DUMP.BIN"));
}

// A file name outside the ANSI code page reaches the file system whole: UTF-16 at the
// system calls.
TEST_F(Transfers, DownloadToANameOutsideTheAnsiCodePage) {
  const std::filesystem::path file = m_dir / L"\u0414\u0410\u041c\u041f-\u65e5.BIN";
  Dialog().SetDlgItemText(res::IDC_DUMP_FILE,
                          korvane::ToUtf8(file.wstring(), korvane::BadText::Replace));
  // The field's upper-case style applies to the folder's name; the name is upper case.
  EXPECT_NE(korvane::ToUtf16(Text(res::IDC_DUMP_FILE), korvane::BadText::Replace)
                .find(file.filename().wstring()),
            std::wstring::npos);
  Dialog().SetDlgItemText(res::IDC_DUMP_END, "0000000F");
  Click(res::IDC_DOWNLOAD);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(std::filesystem::file_size(file), 16u);
}

// --- the programs' resources ----------------------------------------------------------

// An icon's pixels top-down, 0xRRGGBB, or kClear where its mask lets the background through.
constexpr uint32_t kClear = 0xFF000000u;
std::vector<uint32_t> IconPixels(HICON icon, int size) {
  std::vector<uint32_t> out;
  ICONINFO ii{};
  if (!icon || !GetIconInfo(icon, &ii)) return out;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> colour(static_cast<size_t>(size * size)), mask(colour.size());
  HDC screen = GetDC(nullptr);
  const bool read = ii.hbmColor &&
                    GetDIBits(screen, ii.hbmColor, 0, static_cast<UINT>(size), colour.data(), &info,
                              DIB_RGB_COLORS) == size &&
                    GetDIBits(screen, ii.hbmMask, 0, static_cast<UINT>(size), mask.data(), &info,
                              DIB_RGB_COLORS) == size;
  ReleaseDC(nullptr, screen);
  DeleteObject(ii.hbmMask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (!read) return out;
  for (size_t i = 0; i < colour.size(); ++i)
    out.push_back((mask[i] & 0xFFFFFF) ? kClear : (colour[i] & 0xFFFFFF));
  return out;
}

struct ProgramRow {
  const char* name;
  const wchar_t* file;
};
class ProgramResources : public Win32Window, public ::testing::WithParamInterface<ProgramRow> {
 protected:
  std::wstring Path() const {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return (std::filesystem::path(self).parent_path() / GetParam().file).wstring();
  }
};
// Icon 128 at 16 and 32 pixels is the picture the window draws (the 32 one each pixel
// doubled), a version of 1.2.0, and a manifest that asks for no elevation.
TEST_P(ProgramResources, IconVersionAndManifest) {
  const std::wstring path = Path();
  HMODULE program = LoadLibraryExW(path.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << GetLastError();
  const std::vector<uint32_t> drawn =
      IconPixels(reinterpret_cast<HICON>(SendMessageW(Dlg(), WM_GETICON, ICON_SMALL, 0)), 16);
  ASSERT_EQ(drawn.size(), 256u);
  for (int size : {16, 32}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(program, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    const std::vector<uint32_t> got = IconPixels(icon, size);
    if (icon) DestroyIcon(icon);
    ASSERT_EQ(got.size(), static_cast<size_t>(size * size)) << size;
    const int scale = size / 16;
    int differ = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        differ += got[static_cast<size_t>(y * size + x)] !=
                  drawn[static_cast<size_t>((y / scale) * 16 + x / scale)];
    EXPECT_EQ(differ, 0) << size;
  }
  HRSRC manifest = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(program, manifest)));
  const std::string xml(text, SizeofResource(program, manifest));
  EXPECT_NE(xml.find("level=\"asInvoker\""), std::string::npos);
  // Windows Vista's identifier, the oldest that the programs run on.
  EXPECT_NE(xml.find("{e2011457-1546-43c5-a5fe-008deee3d3f0}"), std::string::npos);
  FreeLibrary(program);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  wchar_t* version = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&version), &length));
  EXPECT_EQ(std::wstring(version), L"1.2.0");
}
INSTANTIATE_TEST_SUITE_P(Rows, ProgramResources,
                         ::testing::Values(ProgramRow{"korvane", L"korvane.exe"},
                                           ProgramRow{"korvane_sim", L"korvane-sim.exe"},
                                           ProgramRow{"korvane_cli", L"korvane-cli.exe"}),
                         RowName);

TEST_F(Win32Window, BusyBoxLooks) {
  TheWire().Watch(Dlg());
  Dialog().SetDlgItemText(res::IDC_DUMP_FILE,
                          (std::filesystem::temp_directory_path() / "korvane-busy.bin").string());
  Click(res::IDC_DOWNLOAD);
  std::filesystem::remove(std::filesystem::temp_directory_path() / "korvane-busy.bin");
  const AtFirstWrite& first = TheWire().first;
  ASSERT_TRUE(first.busyUp);
  EXPECT_TRUE(first.painted);
  EXPECT_EQ(first.text, L"Communicating, Wait...");
  EXPECT_EQ(first.icon.cx, 32);
  EXPECT_EQ(first.icon.cy, 32);
  EXPECT_FALSE(first.style & WS_SYSMENU);
  EXPECT_TRUE(first.style & WS_CAPTION);
  // The keyboard stayed with the main window.
  EXPECT_FALSE(first.active);
  // Its client area at (70, 48) of its own dialog units from the main window's.
  EXPECT_EQ(first.busyOrigin.x - first.clientOrigin.x, first.placed.left);
  EXPECT_EQ(first.busyOrigin.y - first.clientOrigin.y, first.placed.top);
}

}  // namespace
