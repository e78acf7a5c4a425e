// The dialog layer on plain Win32: the dialog manager builds the windows from in-memory
// templates and gives the text limits, the Tab, Enter and Escape handling, the default
// button and the message boxes natively; this form binds them to the layer's classes.
#include "platform/Dialog.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Utf16.h"
#include "platform/win32/Win32Window.h"

namespace dlg {

namespace {

class Win32Boxes final : public MessageBoxes {
 public:
  int Show(Hwnd owner, const std::string& text, const std::string& caption,
           unsigned type) override {
    return MessageBoxW(Win32Handle(owner),
                       korvane::ToUtf16(text, korvane::BadText::Replace).c_str(),
                       korvane::ToUtf16(caption, korvane::BadText::Replace).c_str(), MB_OK | type);
  }
};

// --- icons from XPM text -------------------------------------------------------------

struct Pixels {
  int w = 0;
  int h = 0;
  std::vector<COLORREF> colour;  // row by row from the top
  std::vector<bool> transparent;
};

bool ParseXpm(const char* const* xpm, Pixels& out) {
  int colours = 0;
  int cpp = 0;
  if (!xpm || std::sscanf(xpm[0], "%d %d %d %d", &out.w, &out.h, &colours, &cpp) != 4 ||
      out.w <= 0 || out.h <= 0 || cpp <= 0 || colours <= 0)
    return false;
  struct Entry {
    std::string key;
    COLORREF colour;
    bool none;
  };
  std::vector<Entry> table;
  for (int i = 0; i < colours; ++i) {
    const std::string line = xpm[1 + i];
    if (line.size() < static_cast<size_t>(cpp)) return false;
    Entry e{line.substr(0, static_cast<size_t>(cpp)), 0, false};
    const size_t c = line.find(" c ", static_cast<size_t>(cpp) - 1);
    if (c == std::string::npos) return false;
    const std::string value = line.substr(c + 3);
    unsigned rgb = 0;
    if (value == "None")
      e.none = true;
    else if (std::sscanf(value.c_str(), "#%6x", &rgb) == 1)
      e.colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    else
      return false;
    table.push_back(e);
  }
  out.colour.assign(static_cast<size_t>(out.w * out.h), 0);
  out.transparent.assign(static_cast<size_t>(out.w * out.h), true);
  for (int y = 0; y < out.h; ++y) {
    const std::string row = xpm[1 + colours + y];
    if (row.size() < static_cast<size_t>(out.w * cpp)) return false;
    for (int x = 0; x < out.w; ++x) {
      const std::string key = row.substr(static_cast<size_t>(x * cpp), static_cast<size_t>(cpp));
      for (const Entry& e : table) {
        if (e.key != key) continue;
        const size_t at = static_cast<size_t>(y * out.w + x);
        out.colour[at] = e.colour;
        out.transparent[at] = e.none;
        break;
      }
    }
  }
  return true;
}

// An AND mask and a colour image, the form every Windows version takes for an icon.
HICON MakeIcon(const Pixels& p) {
  const int maskStride = ((p.w + 15) / 16) * 2;
  std::vector<BYTE> mask(static_cast<size_t>(maskStride * p.h), 0);
  std::vector<DWORD> bgr(static_cast<size_t>(p.w * p.h), 0);
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const size_t at = static_cast<size_t>(y * p.w + x);
      if (p.transparent[at]) {
        mask[static_cast<size_t>(y * maskStride + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
      } else {
        const COLORREF c = p.colour[at];
        bgr[at] = (static_cast<DWORD>(GetRValue(c)) << 16) |
                  (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = p.w;
  info.bmiHeader.biHeight = -p.h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, p.w, p.h);
  if (colour)
    SetDIBits(screen, colour, 0, static_cast<UINT>(p.h), bgr.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  HBITMAP andMask = CreateBitmap(p.w, p.h, 1, 1, mask.data());
  HICON icon = nullptr;
  if (colour && andMask) {
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = andMask;
    ii.hbmColor = colour;
    icon = CreateIconIndirect(&ii);
  }
  if (colour) DeleteObject(colour);
  if (andMask) DeleteObject(andMask);
  return icon;
}

// The message a subclassed field is handling now, for the standard processing of it. Only
// its own kind of message gets its parameters: WM_GETDLGCODE's lParam is a MSG*, which the
// standard edit procedure reads, so a key message's flags passed there fault on 32-bit
// Windows (64-bit Windows swallows the fault inside the window procedure).
struct CurrentMessage {
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
thread_local CurrentMessage t_message;

constexpr const wchar_t* kHookProp = L"Korvane.CEdit";
constexpr const wchar_t* kProcProp = L"Korvane.EditProc";

WNDPROC StandardEditProc(HWND hwnd) {
  return reinterpret_cast<WNDPROC>(GetPropW(hwnd, kProcProp));
}

void Unhook(HWND hwnd) {
  if (WNDPROC standard = StandardEditProc(hwnd))
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(standard));
  RemovePropW(hwnd, kHookProp);
  RemovePropW(hwnd, kProcProp);
}

LRESULT CALLBACK HookedEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* member = static_cast<CEdit*>(GetPropW(hwnd, kHookProp));
  WNDPROC standard = StandardEditProc(hwnd);
  if (!standard) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (member) {
    const CurrentMessage saved = t_message;
    switch (msg) {
      case WM_GETDLGCODE: {
        t_message = {msg, wParam, lParam};
        const unsigned code = member->OnGetDlgCode();
        t_message = saved;
        return code;
      }
      case WM_CHAR:
        t_message = {msg, wParam, lParam};
        member->OnChar(static_cast<unsigned>(wParam), LOWORD(lParam), HIWORD(lParam));
        t_message = saved;
        return 0;
      case WM_KEYDOWN:
        // A field that claims every key gets Enter, Escape and Tab as characters only: some
        // edit controls inside a dialog pass these keys on to the default button or the
        // dialog themselves, which would undo the claim.
        if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_TAB) {
          t_message = {msg, wParam, lParam};
          const unsigned code = member->OnGetDlgCode();
          t_message = saved;
          if (code & DLGC_WANTALLKEYS) return 0;
        }
        break;
      default:
        break;
    }
  }
  if (msg == WM_NCDESTROY) {
    Unhook(hwnd);
    return CallWindowProcW(standard, hwnd, msg, wParam, lParam);
  }
  return CallWindowProcW(standard, hwnd, msg, wParam, lParam);
}

}  // namespace

// --- the toolkit, icons, painting ------------------------------------------------

struct Application::Native {};

Application::Application(int& argc, char** argv) : m_native(std::make_unique<Native>()) {
  (void)argc;
  (void)argv;
}
Application::~Application() = default;

// Dialogs get the 3-D look from their template (DS_3DLOOK); the modal run ends only with
// the dialog.
void Enable3dControls() {}

MessageBoxes& SystemMessageBoxes() {
  static Win32Boxes boxes;
  return boxes;
}

struct Icon::Native {
  HICON icon = nullptr;
  ~Native() {
    if (icon) DestroyIcon(icon);
  }
};

Icon::Icon(const char* const* xpm) : m_native(std::make_unique<Native>()) {
  Pixels pixels;
  if (ParseXpm(xpm, pixels)) m_native->icon = MakeIcon(pixels);
}
Icon::~Icon() = default;

bool Icon::IsNull() const {
  return m_native->icon == nullptr;
}

Size LargeIconSize() {
  return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

struct CPaintDC::Native {
  HWND hwnd = nullptr;
  PAINTSTRUCT ps{};
  HDC hdc = nullptr;
};

CPaintDC::CPaintDC(CDialog& window) : m_native(std::make_unique<Native>()) {
  m_native->hwnd = Win32Handle(window.Window());
  if (m_native->hwnd) m_native->hdc = BeginPaint(m_native->hwnd, &m_native->ps);
}
CPaintDC::~CPaintDC() {
  if (m_native->hdc) EndPaint(m_native->hwnd, &m_native->ps);
}

void CPaintDC::EraseIconBackground() {
  if (m_native->hdc)
    SendMessageW(m_native->hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(m_native->hdc), 0);
}

void CPaintDC::DrawIcon(int x, int y, const Icon& icon) {
  if (m_native->hdc && icon.Get().icon) ::DrawIcon(m_native->hdc, x, y, icon.Get().icon);
}

// --- member objects ---------------------------------------------------------------

void CEdit::Attach(CDialog& parent, int id, Hwnd hwnd) {
  CWnd::Attach(parent, id, hwnd);
  HWND edit = Win32Handle(hwnd);
  if (StandardEditProc(edit)) return;
  SetPropW(edit, kHookProp, this);
  const LONG_PTR standard =
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookedEditProc));
  SetPropW(edit, kProcProp, reinterpret_cast<HANDLE>(standard));
}

void CEdit::Detach() {
  HWND edit = Win32Handle(GetSafeHwnd());
  if (edit && IsWindow(edit) && GetPropW(edit, kHookProp) == this) Unhook(edit);
  CWnd::Detach();
}

unsigned CEdit::OnGetDlgCode() {
  HWND edit = Win32Handle(GetSafeHwnd());
  WNDPROC standard = edit ? StandardEditProc(edit) : nullptr;
  if (!standard) return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  if (t_message.msg == WM_GETDLGCODE)
    return static_cast<unsigned>(
        CallWindowProcW(standard, edit, WM_GETDLGCODE, t_message.wParam, t_message.lParam));
  // Asked while handling a key: the question the dialog manager would ask about that key,
  // with the key message itself behind lParam, as it passes it.
  if (t_message.msg >= WM_KEYFIRST && t_message.msg <= WM_KEYLAST) {
    MSG key{};
    key.hwnd = edit;
    key.message = t_message.msg;
    key.wParam = t_message.wParam;
    key.lParam = t_message.lParam;
    key.time = static_cast<DWORD>(GetMessageTime());
    const DWORD pos = GetMessagePos();
    key.pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
    return static_cast<unsigned>(
        CallWindowProcW(standard, edit, WM_GETDLGCODE, key.wParam, reinterpret_cast<LPARAM>(&key)));
  }
  return static_cast<unsigned>(CallWindowProcW(standard, edit, WM_GETDLGCODE, 0, 0));
}

void CEdit::DefaultChar(unsigned ch) {
  HWND edit = Win32Handle(GetSafeHwnd());
  // A character of the field's own WM_CHAR keeps its key flags; one made up elsewhere is a
  // single keystroke.
  const LPARAM flags = t_message.msg == WM_CHAR ? t_message.lParam : 1;
  if (WNDPROC standard = edit ? StandardEditProc(edit) : nullptr)
    CallWindowProcW(standard, edit, WM_CHAR, ch, flags);
}

// --- the dialog -------------------------------------------------------------------

struct CDialog::WindowState {
  HWND hwnd = nullptr;
  bool modal = false;
  std::vector<std::unique_ptr<Icon>> pictures;  // of the static icons, while the window lives
};

// The dialog procedure: the dialog manager's messages to the layer's handlers.
class DialogWindow {
 public:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      auto* owner = reinterpret_cast<CDialog*>(lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      return Init(*owner, hwnd) ? TRUE : FALSE;
    }
    auto* owner = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!owner) return FALSE;
    switch (msg) {
      case WM_COMMAND:
        owner->SendCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
      case WM_TIMER:
        owner->OnTimerMessage(static_cast<unsigned>(wParam));
        return TRUE;
      case WM_PAINT:
        return owner->OnPaint() ? TRUE : FALSE;
      case WM_DESTROY:
        // The controls still exist here; they go after their parent has heard of it.
        owner->DetachMembers();
        return FALSE;
      case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        owner->m_window->hwnd = nullptr;
        owner->m_window->pictures.clear();
        return FALSE;
      default:
        return FALSE;
    }
  }

 private:
  static bool Init(CDialog& owner, HWND hwnd) {
    owner.m_window->hwnd = hwnd;
    RECT units{0, 0, 4, 8};
    MapDialogRect(hwnd, &units);
    owner.m_baseX = units.right;
    owner.m_baseY = units.bottom;
    // The static icons' pictures, in template order, which is the order of the children.
    HWND child = GetWindow(hwnd, GW_CHILD);
    for (const ControlTemplate& c : owner.m_template.controls) {
      if (!child) break;
      if (c.kind == Kind::Icon && c.image) {
        auto picture = std::make_unique<Icon>(c.image);
        SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(picture->Get().icon), 0);
        owner.m_window->pictures.push_back(std::move(picture));
      }
      child = GetWindow(child, GW_HWNDNEXT);
    }
    // True asks the dialog manager for the focus on the first tab stop. A window without
    // one (the busy box) would get the focus all the same, and with it the keyboard.
    return owner.OnInitDialog() && HasTabStop(owner.m_template);
  }
  static bool HasTabStop(const DialogTemplate& tmpl) {
    for (const ControlTemplate& c : tmpl.controls)
      if ((c.flags & kTabStop) && !(c.flags & kHidden)) return true;
    return false;
  }
};

CDialog::CDialog(const DialogTemplate& tmpl)
    : m_template(tmpl), m_window(std::make_unique<WindowState>()), m_boxes(&SystemMessageBoxes()) {}

CDialog::~CDialog() {
  DestroyWindow();
}

Hwnd CDialog::Window() const {
  return HwndOf(m_window->hwnd);
}

bool CDialog::Build(CDialog* parent) {
  DestroyWindow();
  m_ended = false;
  m_result = 0;
  m_window->modal = false;
  const std::vector<WORD> tmpl = BuildDialogTemplate(m_template, parent == nullptr);
  HWND owner = parent ? Win32Handle(parent->Window()) : nullptr;
  CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                             reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), owner,
                             &DialogWindow::Proc, reinterpret_cast<LPARAM>(this));
  return m_window->hwnd != nullptr;
}

int CDialog::DoModal() {
  DestroyWindow();
  m_ended = false;
  m_result = 0;
  m_window->modal = true;
  const std::vector<WORD> tmpl = BuildDialogTemplate(m_template, true);
  const INT_PTR result = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), nullptr,
      &DialogWindow::Proc, reinterpret_cast<LPARAM>(this));
  m_window->modal = false;
  return static_cast<int>(result);
}

bool CDialog::Create(CDialog* parent) {
  // The dialog manager shows a window whose template says visible by itself.
  return Build(parent);
}

void CDialog::ShowWindow(int command) {
  if (m_window->hwnd) ::ShowWindow(m_window->hwnd, command);
}

void CDialog::UpdateWindow() {
  if (!m_window->hwnd) return;
  ::UpdateWindow(m_window->hwnd);
  // What was painted reaches the screen now, not when the thread next waits for input:
  // some window systems (wine's X11 driver) put it there only when the thread looks at its
  // queue, so look once, taking nothing from it.
  GdiFlush();
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE);
}

void CDialog::DestroyWindow() {
  DetachMembers();
  if (m_window->hwnd) ::DestroyWindow(m_window->hwnd);
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
  if (!m_window->hwnd) return;
  if (m_window->modal)
    ::EndDialog(m_window->hwnd, result);
  else
    ::ShowWindow(m_window->hwnd, SW_HIDE);
}

Hwnd CDialog::GetDlgItem(int id) const {
  return m_window->hwnd ? HwndOf(::GetDlgItem(m_window->hwnd, id)) : nullptr;
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
  if (m_window->hwnd)
    SetDlgItemTextW(m_window->hwnd, id, korvane::ToUtf16(text, korvane::BadText::Replace).c_str());
}

std::string CDialog::GetDlgItemText(int id) const {
  HWND item = Win32Handle(GetDlgItem(id));
  if (!item) return {};
  const int length = GetWindowTextLengthW(item);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(item, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return korvane::ToUtf8(text, korvane::BadText::Replace);
}

void CDialog::LimitText(int id, int chars) {
  if (m_window->hwnd)
    SendDlgItemMessageW(m_window->hwnd, id, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0);
}

int CDialog::TextLimit(int id) const {
  if (!m_window->hwnd) return 0;
  return static_cast<int>(SendDlgItemMessageW(m_window->hwnd, id, EM_GETLIMITTEXT, 0, 0));
}

void CDialog::CheckDlgButton(int id, int state) {
  if (m_window->hwnd)
    SendDlgItemMessageW(m_window->hwnd, id, BM_SETCHECK, static_cast<WPARAM>(state), 0);
}

int CDialog::IsDlgButtonChecked(int id) const {
  if (!m_window->hwnd) return BST_UNCHECKED;
  return static_cast<int>(SendDlgItemMessageW(m_window->hwnd, id, BM_GETCHECK, 0, 0));
}

void CDialog::PostCommand(int id, unsigned code) {
  if (!m_window->hwnd) return;
  PostMessageW(m_window->hwnd, WM_COMMAND, MAKEWPARAM(id, code),
               reinterpret_cast<LPARAM>(::GetDlgItem(m_window->hwnd, id)));
}

void CDialog::PostNextDlgCtl() {
  if (m_window->hwnd) PostMessageW(m_window->hwnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::NextDlgCtl(bool previous) {
  if (m_window->hwnd) SendMessageW(m_window->hwnd, WM_NEXTDLGCTL, previous ? 1 : 0, 0);
}

bool CDialog::SetTimer(unsigned id, int periodMs) {
  return m_window->hwnd &&
         ::SetTimer(m_window->hwnd, id, static_cast<UINT>(periodMs), nullptr) != 0;
}

void CDialog::SetIcon(const Icon& icon, bool big) {
  if (m_window->hwnd)
    SendMessageW(m_window->hwnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                 reinterpret_cast<LPARAM>(icon.Get().icon));
}

// The system destroys no window of this thread's behind its back.
bool CDialog::WindowGone() const {
  return false;
}

bool CDialog::IsIconic() const {
  return m_window->hwnd && ::IsIconic(m_window->hwnd);
}

Size CDialog::GetClientSize() const {
  RECT r{};
  if (m_window->hwnd) GetClientRect(m_window->hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace dlg
