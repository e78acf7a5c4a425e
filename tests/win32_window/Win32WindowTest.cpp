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
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/ConsoleDlg.h"
#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "platform/MemoryPortIo.h"
#include "platform/Utf16.h"
#include "res/Resources.h"
#include "sim/SimConsole.h"
#include "tests/window/StartGlobals.h"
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

struct Box {
  dlg::Hwnd owner;
  std::string text;
  std::string caption;
  unsigned type;
  bool busyUp;  // the busy box was on screen when the box came up
};

class RecordingBoxes final : public dlg::MessageBoxes {
 public:
  int Show(dlg::Hwnd owner, const std::string& text, const std::string& caption,
           unsigned type) override {
    const HWND busy = BusyBox();
    boxes.push_back({owner, text, caption, type, busy && IsWindowVisible(busy)});
    return IDOK;
  }
  std::vector<Box> boxes;
};

// --- the operator's keys ------------------------------------------------------------

INPUT KeyInput(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

// One key, with Shift and Ctrl held around it as asked.
void Press(WORD vk, bool shift = false, bool ctrl = false) {
  std::vector<INPUT> in;
  if (ctrl) in.push_back(KeyInput(VK_CONTROL, false));
  if (shift) in.push_back(KeyInput(VK_SHIFT, false));
  in.push_back(KeyInput(vk, false));
  in.push_back(KeyInput(vk, true));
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

void SetClipboardText(const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(mem);
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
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
    m_dlg.reset();
    EXPECT_EQ(BusyBox(), nullptr);
    EXPECT_EQ(g_faults, m_faultsBefore) << "an exception inside the program (standard error)";
  }

  void Open() {
    m_dlg = std::make_unique<CConsoleDlg>();
    m_dlg->SetMessageBoxes(&m_boxes);
    m_dlg->SetLinePort(&m_lines);
    m_dlg->SetCommandObserver([this](int id, unsigned code) {
      if (code == BN_CLICKED) m_clicks.push_back(id);
    });
    ASSERT_TRUE(m_dlg->Create(nullptr));
    SetForegroundWindow(Dlg());
    Pump(Dlg());
    m_clicks.clear();
  }

  HWND Dlg() const { return dlg::Win32Handle(m_dlg->Window()); }
  HWND Item(int id) const { return GetDlgItem(Dlg(), id); }
  std::string Text(int id) const { return m_dlg->GetDlgItemText(id); }
  bool Checked(int id) const { return m_dlg->IsDlgButtonChecked(id) == BST_CHECKED; }
  int FocusId() const {
    HWND focus = GetFocus();
    return focus && GetParent(focus) == Dlg() ? GetDlgCtrlID(focus) : dlg::kNoId;
  }
  // The focus moved as the dialog manager moves it from the keyboard.
  void Focus(int id) {
    SendMessageW(Dlg(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
    ASSERT_EQ(FocusId(), id);
  }
  void Key(WORD vk, bool shift = false, bool ctrl = false) {
    Press(vk, shift, ctrl);
    Pump(Dlg());
  }
  void Type(const std::string& text) {
    for (char c : text) {
      const SHORT scan = VkKeyScanW(static_cast<wchar_t>(static_cast<unsigned char>(c)));
      ASSERT_NE(scan, -1) << c;
      Press(LOBYTE(scan), HIBYTE(scan) & 1, HIBYTE(scan) & 2);
      Pump(Dlg());
    }
  }
  // Replaces a field's text as the operator does: focus, select all, type.
  void Retype(int id, const std::string& keys) {
    Focus(id);
    SendMessageW(Item(id), EM_SETSEL, 0, -1);
    Type(keys);
  }
  // A click of the control itself, through its own message handling.
  void Click(int id) {
    SendMessageW(Item(id), BM_CLICK, 0, 0);
    Pump(Dlg());
  }

  std::unique_ptr<CConsoleDlg> m_dlg;
  RecordingBoxes m_boxes;
  korvane::MemoryPortIo m_lines;
  std::vector<int> m_clicks;
  int m_faultsBefore = 0;
};

// --- start-up -----------------------------------------------------------------------

struct TextRow {
  const char* name;
  int id;
  const char* text;
};
class StartTexts : public Win32Window, public ::testing::WithParamInterface<TextRow> {};
TEST_P(StartTexts, AsAFreshStartHasThem) {
  EXPECT_EQ(Text(GetParam().id), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, StartTexts,
    ::testing::Values(TextRow{"f1017", 1017, "00000000"}, TextRow{"f1018", 1018, "000000FF"},
                      TextRow{"f1019", 1019, "DUMP.BIN"}, TextRow{"f1020", 1020, "00100000"},
                      TextRow{"f1021", 1021, "UPLOAD.BIN"}, TextRow{"f1022", 1022, "00100000"},
                      TextRow{"f1023", 1023, "0000"}, TextRow{"peek", 1007, "----"},
                      TextRow{"line_before_first_tick", 1003, "Static"}),
    RowName);

TEST_F(Win32Window, StartState) {
  EXPECT_EQ(FocusId(), 1017);
  wchar_t caption[32] = {};
  GetWindowTextW(Dlg(), caption, 32);
  EXPECT_EQ(std::wstring(caption), L"Korvane v1.2");
  for (int id : {1134, 1136, 1137, 1139}) EXPECT_FALSE(Checked(id)) << id;
  EXPECT_TRUE(Checked(1135));
  EXPECT_TRUE(Checked(1138));
  EXPECT_FALSE(IsWindowVisible(Item(IDOK)));
  EXPECT_FALSE(IsWindowVisible(Item(IDCANCEL)));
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
  EXPECT_EQ(g_pokeValue, 0u);
  EXPECT_EQ(g_dumpEnd, 0xFFu);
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
  const LONG edit = GetWindowLongW(Item(1017), GWL_STYLE);
  EXPECT_TRUE(edit & ES_CENTER);
  EXPECT_TRUE(edit & ES_UPPERCASE);
  EXPECT_FALSE(edit & ES_AUTOHSCROLL);
  EXPECT_EQ(GetWindowLongW(Item(1134), GWL_STYLE) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
  EXPECT_EQ(Text(1001), "Download Data to File");
}

// --- the entry fields ---------------------------------------------------------------

struct TypeRow {
  const char* name;
  int id;
  const char* typed;
  const char* shown;
};
class Typing : public Win32Window, public ::testing::WithParamInterface<TypeRow> {};
TEST_P(Typing, ShowsWhatTheFieldAccepts) {
  Retype(GetParam().id, GetParam().typed);
  EXPECT_EQ(Text(GetParam().id), GetParam().shown);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, Typing,
    ::testing::Values(
        // The typing limit refuses characters beyond it.
        TypeRow{"limit_1017", 1017, "123456789", "12345678"},
        TypeRow{"limit_1018", 1018, "ABCDEF012", "ABCDEF01"},
        TypeRow{"limit_1020", 1020, "fedcba987", "FEDCBA98"},
        TypeRow{"limit_1022", 1022, "111122223", "11112222"},
        TypeRow{"limit_1023_at_16_bits", 1023, "12345", "1234"},
        // The hex filter; the file-name fields take anything, upper case as on Windows.
        TypeRow{"filter_address", 1017, "1a2G -", "1A2"},
        TypeRow{"filter_value", 1023, "z9f!", "9F"},
        TypeRow{"file_name", 1019, "Dump-1 x.b", "DUMP-1 X.B"},
        TypeRow{"upload_file_name", 1021, "a\\B_c.BIN", "A\\B_C.BIN"}),
    RowName);

TEST_F(Win32Window, BackspaceAndTypingReachTheGlobal) {
  Retype(1017, "1a2G -");
  EXPECT_EQ(g_dumpStart, 0x1A2u);
  Focus(1022);
  SendMessageW(Item(1022), EM_SETSEL, 0, -1);
  Key(VK_BACK);
  EXPECT_EQ(Text(1022), "");
  const uint32_t expected[] = {0x1, 0x12, 0x123};
  for (int i = 0; i < 3; ++i) {
    Type(std::string(1, static_cast<char>('1' + i)));
    EXPECT_EQ(g_address, expected[i]);
  }
  Key(VK_BACK);
  EXPECT_EQ(g_address, 0x12u);
}

TEST_F(Win32Window, AltChordTypesNothing) {
  Focus(1022);
  SendMessageW(Item(1022), EM_SETSEL, 0, -1);
  Key(VK_BACK);
  std::vector<INPUT> in{KeyInput(VK_MENU, false), KeyInput('G', false), KeyInput('G', true),
                        KeyInput('1', false),     KeyInput('1', true),  KeyInput(VK_MENU, true)};
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  Pump(Dlg());
  EXPECT_EQ(Text(1022), "");
  EXPECT_FALSE(m_dlg->HasEnded());
}

struct PasteRow {
  const char* name;
  int id;
  const wchar_t* clip;
  const char* shown;
  uint32_t value;
  bool menu = false;  // Paste from the field's context menu (Shift+F10, P), not Ctrl+V
};
class Paste : public Win32Window, public ::testing::WithParamInterface<PasteRow> {};
// Pasted text is unfiltered, but within the limit and upper case as the style says.
TEST_P(Paste, IsUnfilteredWithinTheLimit) {
  const PasteRow& row = GetParam();
  SetClipboardText(row.clip);
  Focus(row.id);
  SendMessageW(Item(row.id), EM_SETSEL, 0, -1);
  if (row.menu) {
    // Both keys queued first: the menu's own loop takes the second.
    Press(VK_F10, true);
    Press('P');
    Pump(Dlg());
  } else {
    Key('V', false, true);
  }
  EXPECT_EQ(Text(row.id), row.shown);
  EXPECT_EQ(row.id == 1022 ? g_address : g_pokeValue, row.value);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, Paste,
    ::testing::Values(PasteRow{"spaces", 1022, L"12 34", "12 34", 0x12},
                      PasteRow{"prefix", 1022, L"0x1F", "0X1F", 0x1F},
                      PasteRow{"letters", 1022, L"xyz", "XYZ", 0},
                      PasteRow{"cut_at_the_limit", 1022, L"123456789ABC", "12345678", 0x12345678},
                      PasteRow{"value_field_limit_4", 1023, L"ABCDEF", "ABCD", 0xABCD},
                      PasteRow{"menu_cut_at_the_limit", 1022, L"123456789abc", "12345678",
                               0x12345678, true},
                      PasteRow{"menu_letters", 1022, L"xyz", "XYZ", 0, true}),
    RowName);

// Setting a field's text runs its update handler before the call returns.
struct ParseRow {
  const char* name;
  const char* text;
  uint32_t value;
};
class ParseHexField : public Win32Window, public ::testing::WithParamInterface<ParseRow> {};
TEST_P(ParseHexField, StoresTheFieldsNumber) {
  m_dlg->SetDlgItemText(1017, "5");
  EXPECT_EQ(g_dumpStart, 5u);
  // Only the handler, run inside the call, can put the field's number back.
  g_dumpStart = 0xDEAD;
  m_dlg->SetDlgItemText(1017, GetParam().text);
  EXPECT_EQ(g_dumpStart, GetParam().value);
}
INSTANTIATE_TEST_SUITE_P(Rows, ParseHexField,
                         ::testing::Values(ParseRow{"leading_zeros", "000000AB", 0xAB},
                                           ParseRow{"stops_at_space", "12 34", 0x12},
                                           ParseRow{"prefix", "0x1F", 0x1F},
                                           ParseRow{"minus_wraps", "-1", 0xFFFFFFFF},
                                           ParseRow{"same_text_again", "5", 5},
                                           ParseRow{"empty", "", 0},
                                           ParseRow{"no_digits", "G1", 0}),
                         RowName);

// --- Enter, Tab, Escape ----------------------------------------------------------------

struct EnterRow {
  const char* name;
  int field;
  int target;
};
class EnterTargets : public Win32Window, public ::testing::WithParamInterface<EnterRow> {};
// Enter posts one click of the field's target; it runs after the keystroke.
TEST_P(EnterTargets, OneClickAfterTheKey) {
  const EnterRow& row = GetParam();
  Focus(row.field);
  const std::string before = Text(row.field);
  m_clicks.clear();
  Press(VK_RETURN);
  PumpKeys(Dlg());
  EXPECT_TRUE(m_clicks.empty());
  Pump(Dlg());
  const std::vector<int> expected =
      row.target == dlg::kNoId ? std::vector<int>{} : std::vector<int>{row.target};
  EXPECT_EQ(m_clicks, expected);
  EXPECT_EQ(FocusId(), row.field);
  EXPECT_EQ(Text(row.field), before);
  EXPECT_FALSE(m_dlg->HasEnded());
}
INSTANTIATE_TEST_SUITE_P(
    Rows, EnterTargets,
    ::testing::Values(EnterRow{"f1017", 1017, 1001}, EnterRow{"f1018", 1018, 1001},
                      EnterRow{"f1019", 1019, 1001}, EnterRow{"f1020", 1020, 1002},
                      EnterRow{"f1021", 1021, 1002}, EnterRow{"f1022", 1022, dlg::kNoId},
                      EnterRow{"f1023", 1023, 1008}),
    RowName);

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
  for (int id : {1017, 1018, 1019, 1020, 1021, 1022, 1023}) {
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
  g_beforeFaulting = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(Item(1017), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FaultingProc)));
  PostMessageW(Item(1017), WM_APP, 0, 0x10);
  Pump(Dlg());
  SetWindowLongPtrW(Item(1017), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_beforeFaulting));
}

TEST_F(Win32Window, EachEnterPostsItsOwnClick) {
  Focus(1023);
  m_clicks.clear();
  Press(VK_RETURN);
  Press(VK_RETURN);
  Pump(Dlg());
  EXPECT_EQ(m_clicks, (std::vector<int>{1008, 1008}));
}

TEST_F(Win32Window, TabOrder) {
  const int expected[] = {1018, 1019, 1001, 1020, 1021, 1002, 1000, 1022,
                          1023, 1008, 1135, 1009, 1138, 1004, 1005, 1017};
  ASSERT_EQ(FocusId(), 1017);
  for (int id : expected) {
    Key(VK_TAB);
    EXPECT_EQ(FocusId(), id);
  }
}

TEST_F(Win32Window, CheckedRadioIsTheTabStop) {
  Click(1134);
  Click(1139);
  Focus(1008);
  Key(VK_TAB);
  EXPECT_EQ(FocusId(), 1134);
  Key(VK_TAB);
  EXPECT_EQ(FocusId(), 1009);
  Key(VK_TAB);
  EXPECT_EQ(FocusId(), 1139);
}

struct MoveRow {
  const char* name;
  int from;
  int to;
};
class ShiftTab : public Win32Window, public ::testing::WithParamInterface<MoveRow> {};
TEST_P(ShiftTab, MovesAsTheControlSays) {
  Focus(GetParam().from);
  Key(VK_TAB, true);
  EXPECT_EQ(FocusId(), GetParam().to);
}
INSTANTIATE_TEST_SUITE_P(Rows, ShiftTab,
                         ::testing::Values(MoveRow{"field_moves_forward", 1018, 1019},
                                           MoveRow{"file_field_moves_forward", 1021, 1002},
                                           MoveRow{"button_moves_back", 1002, 1021},
                                           MoveRow{"first_button_back_to_a_field", 1001, 1019}),
                         RowName);

struct EndRow {
  const char* name;
  int focus;
  WORD key;
  bool ends;
  int click;  // the one click the key gives, or -1
};
class EndingKeys : public Win32Window, public ::testing::WithParamInterface<EndRow> {};
// The fields claim Escape and Enter; buttons and radios follow the dialog manager.
TEST_P(EndingKeys, EndOnlyOutsideTheFields) {
  const EndRow& row = GetParam();
  Focus(row.focus);
  m_clicks.clear();
  Key(row.key);
  EXPECT_EQ(m_dlg->HasEnded(), row.ends);
  if (row.ends) {
    EXPECT_EQ(m_dlg->Result(), IDCANCEL);
  }
  const std::vector<int> expected =
      row.click < 0 ? std::vector<int>{} : std::vector<int>{row.click};
  EXPECT_EQ(m_clicks, expected);
}
INSTANTIATE_TEST_SUITE_P(
    Rows, EndingKeys,
    ::testing::Values(EndRow{"escape_in_address_field", 1017, VK_ESCAPE, false, -1},
                      EndRow{"escape_in_file_field", 1019, VK_ESCAPE, false, -1},
                      EndRow{"escape_in_value_field", 1023, VK_ESCAPE, false, -1},
                      EndRow{"escape_on_button", 1001, VK_ESCAPE, true, 2},
                      EndRow{"escape_on_radio", 1135, VK_ESCAPE, true, 2},
                      EndRow{"enter_on_radio", 1138, VK_RETURN, true, 2},
                      EndRow{"enter_on_button", 1009, VK_RETURN, false, 1009},
                      EndRow{"enter_on_line_button", 1004, VK_RETURN, false, 1004}),
    RowName);

TEST_F(Win32Window, ClickedButtonKeepsFocusAndEscapeEnds) {
  // A real mouse click on "Peek": the button takes the focus.
  RECT r{};
  GetWindowRect(Item(1009), &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof(INPUT));
  Pump(Dlg());
  EXPECT_EQ(m_clicks, std::vector<int>{1009});
  EXPECT_EQ(FocusId(), 1009);
  EXPECT_FALSE(m_dlg->HasEnded());
  Key(VK_ESCAPE);
  EXPECT_TRUE(m_dlg->HasEnded());
}

TEST_F(Win32Window, CloseBoxEnds) {
  m_dlg->SetDlgItemText(1017, "1234");
  SendMessageW(Dlg(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump(Dlg());
  EXPECT_TRUE(m_dlg->HasEnded());
  EXPECT_EQ(m_dlg->Result(), IDCANCEL);
  EXPECT_TRUE(m_boxes.boxes.empty());
}

CConsoleDlg* g_modal;
bool g_sawFocus;
bool g_stayedOpen;

void CALLBACK CloseModal(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_stayedOpen = !g_modal->HasEnded();
  PostMessageW(dlg::Win32Handle(g_modal->Window()), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CALLBACK EscapeInModal(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_sawFocus = GetFocus() == GetDlgItem(dlg::Win32Handle(g_modal->Window()), 1017);
  Press(VK_ESCAPE);
  SetTimer(nullptr, 0, 200, &CloseModal);
}

TEST_F(Win32Window, ModalRunEndsWithCancel) {
  m_dlg.reset();
  CConsoleDlg modal;
  g_modal = &modal;
  g_sawFocus = g_stayedOpen = false;
  // Inside the modal loop: Escape in the first field, then the close box.
  SetTimer(nullptr, 0, 200, &EscapeInModal);
  EXPECT_EQ(modal.DoModal(), IDCANCEL);
  EXPECT_TRUE(g_sawFocus);
  EXPECT_TRUE(g_stayedOpen);
  EXPECT_EQ(modal.Window(), nullptr);
}

// --- width selectors ------------------------------------------------------------------

TEST_F(Win32Window, PokeValueKeptWholeAcrossWidths) {
  m_dlg.reset();
  g_pokeValue = 0x12345678;
  Open();
  EXPECT_EQ(Text(1023), "5678");
  EXPECT_EQ(g_pokeValue, 0x12345678u);
  Click(1136);
  EXPECT_EQ(Text(1023), "12345678");
  EXPECT_EQ(m_dlg->TextLimit(1023), 8);
  Click(1134);
  EXPECT_EQ(Text(1023), "78");
  EXPECT_EQ(g_pokeValue, 0x12345678u);
  EXPECT_EQ(m_dlg->TextLimit(1023), 2);
  // At 8 bits the field takes two characters; typing replaces the whole value.
  Retype(1023, "5ab");
  EXPECT_EQ(Text(1023), "5A");
  EXPECT_EQ(g_pokeValue, 0x5Au);
  Click(1136);
  EXPECT_EQ(Text(1023), "0000005A");
  EXPECT_EQ(g_pokeWidth, 2);
}

struct RadioRow {
  const char* name;
  int radio;
  std::vector<int> checked;
};
class WidthClick : public Win32Window, public ::testing::WithParamInterface<RadioRow> {};
TEST_P(WidthClick, LeavesOneRadioPerRow) {
  // Both rows fully checked first, so only the handler can leave one per row.
  for (int id = 1134; id <= 1139; ++id) m_dlg->CheckDlgButton(id, BST_CHECKED);
  m_dlg->SendCommand(GetParam().radio, BN_CLICKED);
  const bool pokeRow = GetParam().radio <= 1136;
  auto contains = [&](int id) {
    for (int c : GetParam().checked)
      if (c == id) return true;
    return false;
  };
  for (int id = 1134; id <= 1139; ++id) {
    if ((id <= 1136) == pokeRow) {
      EXPECT_EQ(Checked(id), contains(id)) << id;
    }
  }
  // A real click on the button leaves the same state.
  for (int id = 1134; id <= 1139; ++id) m_dlg->CheckDlgButton(id, id == 1135 || id == 1138);
  g_pokeWidth = g_peekWidth = 1;
  Click(GetParam().radio);
  for (int id = 1134; id <= 1139; ++id) EXPECT_EQ(Checked(id), contains(id)) << id;
}
INSTANTIATE_TEST_SUITE_P(Rows, WidthClick,
                         ::testing::Values(RadioRow{"poke_08", 1134, {1134, 1138}},
                                           RadioRow{"poke_32", 1136, {1136, 1138}},
                                           RadioRow{"peek_08", 1137, {1135, 1137}},
                                           RadioRow{"peek_32", 1139, {1135, 1139}}),
                         RowName);

TEST_F(Win32Window, ClickOnCheckedRadioChangesNothing) {
  Retype(1023, "12");
  m_dlg->SetDlgItemText(1007, "ABCD");
  Click(1135);
  Click(1138);
  EXPECT_EQ(Text(1023), "12");
  EXPECT_EQ(m_dlg->TextLimit(1023), 4);
  EXPECT_EQ(Text(1007), "ABCD");
}

TEST_F(Win32Window, PeekWidthShowsDashes) {
  g_peekResult = 0xABCD0000;
  m_dlg->SetDlgItemText(1007, "ABCD");
  Click(1139);
  EXPECT_EQ(Text(1007), "--------");
  Click(1137);
  EXPECT_EQ(Text(1007), "--");
  EXPECT_EQ(g_peekResult, 0xABCD0000u);
  EXPECT_EQ(g_peekWidth, 0);
}

TEST_F(Win32Window, FileNameStopsAtVisibleWidth) {
  Retype(1019, std::string(60, 'W'));
  const std::string text = Text(1019);
  EXPECT_GT(text.size(), 3u);
  EXPECT_LT(text.size(), 60u);
  // Text set by the program is not cut.
  const std::string longName(60, 'N');
  m_dlg->SetDlgItemText(1019, longName);
  EXPECT_EQ(Text(1019), longName);
}

// --- the line monitor -----------------------------------------------------------------

TEST_F(Win32Window, TimerShowsTheLines) {
  m_lines.SetIdle(0x10);  // data-in released, handshake-in asserted
  const DWORD until = GetTickCount() + 2000;
  while (Text(1003) == "Static" && GetTickCount() < until) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    Pump(Dlg());
  }
  EXPECT_EQ(Text(1003), "0");
  EXPECT_EQ(Text(1010), "1");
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
  m_dlg->SetMessageBoxes(nullptr);
  g_seen = {};
  SetTimer(nullptr, 0, 200, &LookAtTheBox);
  m_dlg->ShowMessage("End Address smaller than Start Address  ", GetParam().type);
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

TEST_F(Win32Window, DownloadEndBelowStartOnlyWarns) {
  m_dlg->SetDlgItemText(1017, "00000100");
  m_dlg->SetDlgItemText(1018, "000000FF");
  Click(1001);
  ASSERT_EQ(m_boxes.boxes.size(), 1u);
  EXPECT_EQ(m_boxes.boxes[0].text, "End Address smaller than Start Address  ");
  EXPECT_EQ(m_boxes.boxes[0].caption, "Tethra");
  EXPECT_EQ(m_boxes.boxes[0].type, static_cast<unsigned>(MB_ICONWARNING));
  EXPECT_EQ(m_boxes.boxes[0].owner, m_dlg->Window());
}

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
  m_dlg->SetDlgItemText(1019, file.string());
  m_dlg->SetDlgItemText(1017, Hex8(row.start));
  m_dlg->SetDlgItemText(1018, Hex8(row.end));
  TheWire().Watch(Dlg());
  Click(1001);
  const AtFirstWrite& first = TheWire().first;
  ASSERT_TRUE(first.seen);
  EXPECT_EQ(first.busyUp, row.busy);
  EXPECT_TRUE(m_boxes.boxes.empty());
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
  m_dlg->SetDlgItemText(1019, file.string());
  const auto next = korvane::FaultScope::NextTransaction();
  if (GetParam().timeout)
    Console().StopAnsweringAfter(1000, next);
  else
    Console().WrongParityOnReplyByte(100, next);
  Click(1001);
  ASSERT_EQ(m_boxes.boxes.size(), 1u);
  EXPECT_EQ(m_boxes.boxes[0].text, GetParam().text);
  EXPECT_EQ(m_boxes.boxes[0].type, static_cast<unsigned>(MB_ICONERROR));
  EXPECT_TRUE(m_boxes.boxes[0].busyUp);
  EXPECT_FALSE(std::filesystem::exists(file));
}
INSTANTIATE_TEST_SUITE_P(Rows, LinkFailure,
                         ::testing::Values(FailRow{"timeout", true, "Timeout Error  "},
                                           FailRow{"parity", false, "Error in Data Transfer  "}),
                         RowName);

// Keys typed while the link is busy wait, and are handled afterwards in the order typed:
// the Tab's focus move before the digit that follows it.
TEST_F(Transfers, KeysTypedDuringATransferKeepTheirOrder) {
  m_dlg->SetDlgItemText(1019, (m_dir / "DUMP.BIN").string());
  Focus(1018);
  TheWire().Watch(Dlg(), [] {
    Press(VK_TAB);
    Press('1');
  });
  // Enter in the field starts the download and leaves the focus there.
  Key(VK_RETURN);
  ASSERT_TRUE(TheWire().first.busyUp);
  EXPECT_EQ(FocusId(), 1019);
  EXPECT_EQ(Text(1018), "000000FF");
  EXPECT_EQ(Text(1019), "1");
  EXPECT_TRUE(std::filesystem::exists(m_dir / "DUMP.BIN"));
}

// A file name outside the ANSI code page reaches the file system whole: UTF-16 at the
// system calls.
TEST_F(Transfers, DownloadToANameOutsideTheAnsiCodePage) {
  const std::filesystem::path file = m_dir / L"\u0414\u0410\u041c\u041f-\u65e5.BIN";
  m_dlg->SetDlgItemText(1019, korvane::ToUtf8(file.wstring(), korvane::BadText::Replace));
  // The field's upper-case style applies to the folder's name; the name is upper case.
  EXPECT_NE(korvane::ToUtf16(Text(1019), korvane::BadText::Replace).find(file.filename().wstring()),
            std::wstring::npos);
  m_dlg->SetDlgItemText(1018, "0000000F");
  Click(1001);
  EXPECT_TRUE(m_boxes.boxes.empty());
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
  m_dlg->SetDlgItemText(1019,
                        (std::filesystem::temp_directory_path() / "korvane-busy.bin").string());
  Click(1001);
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
