// Dialog templates as the Win32 dialog manager reads them, built in memory from the
// templates in res/.
#include "platform/Utf16.h"
#include "platform/win32/Win32Window.h"

namespace dlg {

namespace {

// The predefined control classes, by atom.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;

class Writer {
 public:
  std::vector<WORD> words;

  void Word(WORD w) { words.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Short(int v) { Word(static_cast<WORD>(static_cast<short>(v))); }
  void Text(const char* utf8) {
    for (wchar_t c : korvane::ToUtf16(utf8 ? utf8 : "", korvane::BadText::Replace))
      Word(static_cast<WORD>(c));
    Word(0);
  }
  void AlignDword() {
    if (words.size() % 2 != 0) Word(0);
  }
};

DWORD ControlStyle(const ControlTemplate& c, WORD* windowClass, DWORD* exStyle) {
  DWORD style = WS_CHILD;
  if (!(c.flags & kHidden)) style |= WS_VISIBLE;
  if (c.flags & kTabStop) style |= WS_TABSTOP;
  if (c.flags & kGroup) style |= WS_GROUP;
  *exStyle = (c.flags & kTransparent) ? WS_EX_TRANSPARENT : 0;
  switch (c.kind) {
    case Kind::Edit:
      *windowClass = kEditClass;
      // No ES_AUTOHSCROLL: typing stops at the field's visible width.
      style |= WS_BORDER | ((c.flags & kCentred) ? ES_CENTER : ES_LEFT);
      if (c.flags & kUpperCase) style |= ES_UPPERCASE;
      break;
    case Kind::PushButton:
      *windowClass = kButtonClass;
      style |= (c.flags & kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case Kind::RadioButton:
      *windowClass = kButtonClass;
      style |= BS_AUTORADIOBUTTON;
      break;
    case Kind::GroupBox:
      *windowClass = kButtonClass;
      style |= BS_GROUPBOX;
      if (c.flags & kFlat) style |= BS_FLAT;
      break;
    case Kind::Static:
      *windowClass = kStaticClass;
      style |= (c.flags & kCentred) ? SS_CENTER : SS_LEFT;
      if (c.flags & kVCentred) style |= SS_CENTERIMAGE;
      break;
    case Kind::Icon:
      // The picture is set once the control exists: it is built at run time.
      *windowClass = kStaticClass;
      style |= SS_ICON;
      break;
  }
  return style;
}

}  // namespace

std::vector<WORD> BuildDialogTemplate(const DialogTemplate& tmpl, bool topLevel) {
  Writer out;
  DWORD style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME | DS_3DLOOK;
  if (tmpl.flags & kSystemMenu) style |= WS_SYSMENU;
  if (tmpl.flags & kVisible) style |= WS_VISIBLE;
  // A main window placed at 0,0 opens in the middle of the screen.
  if (topLevel && tmpl.x == 0 && tmpl.y == 0) style |= DS_CENTER;
  const DWORD exStyle = (tmpl.flags & kAppWindow) ? WS_EX_APPWINDOW : 0;

  out.Word(1);       // dlgVer
  out.Word(0xFFFF);  // signature: the extended form
  out.Dword(0);      // helpID
  out.Dword(exStyle);
  out.Dword(style);
  out.Word(static_cast<WORD>(tmpl.controls.size()));
  out.Short(tmpl.x);
  out.Short(tmpl.y);
  out.Short(tmpl.w);
  out.Short(tmpl.h);
  out.Word(0);  // no menu
  out.Word(0);  // the dialog class
  out.Text(tmpl.caption);
  out.Word(static_cast<WORD>(tmpl.pointSize));
  out.Word(FW_NORMAL);
  out.Word(MAKEWORD(FALSE, DEFAULT_CHARSET));  // italic, then the character set
  out.Text(tmpl.font);

  for (const ControlTemplate& c : tmpl.controls) {
    out.AlignDword();
    WORD windowClass = 0;
    DWORD itemExStyle = 0;
    const DWORD itemStyle = ControlStyle(c, &windowClass, &itemExStyle);
    out.Dword(0);  // helpID
    out.Dword(itemExStyle);
    out.Dword(itemStyle);
    out.Short(c.x);
    out.Short(c.y);
    out.Short(c.w);
    out.Short(c.h);
    out.Dword(static_cast<DWORD>(c.id));
    out.Word(0xFFFF);
    out.Word(windowClass);
    out.Text(c.kind == Kind::Icon ? "" : c.text);
    out.Word(0);  // no creation data
  }
  return std::move(out.words);
}

}  // namespace dlg
