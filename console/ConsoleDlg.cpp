/*
 * Keeps the main window's fields and the globals behind them in step. OnInitDialog writes the
 * globals into the fields, and from then on an edit's update handler parses its text back into its
 * global. The poke field can show fewer digits than its global holds, so code that fills it saves
 * the global and puts it back. Button, edit and timer messages reach their handlers through one
 * table, and the width radios funnel into SetPokeWidth and SetPeekWidth, which change the width
 * first and then redraw what depends on it.
 */
#include "console/ConsoleDlg.h"

#include <cstdio>
#include <initializer_list>

#include "res/Resources.h"

uint32_t g_dumpStart = 0;
uint32_t g_dumpEnd = 0xFF;
uint32_t g_uploadStart = 0x100000;
uint32_t g_address = 0x100000;
uint32_t g_pokeValue = 0;
// Widths are positions, not byte counts: 0 is 8 bits, 1 is 16 and 2 is 32. The same number indexes
// the digit limits, the dashes, the formats and the radio rows, so their orders must agree.
int32_t g_pokeWidth = 1;
int32_t g_peekWidth = 1;
uint32_t g_peekResult = 0;

namespace {

// Two hex digits to the byte, by width position.
constexpr int kPokeLimits[] = {2, 4, 8};
constexpr const char* kPeekDashes[] = {"--", "----", "--------"};

std::string Hex(const char* format, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

// Leaves only the radio of width checked in its row, the lower ids cleared first.
void UncheckOthers(std::initializer_list<dlg::CButton*> row, int32_t width) {
  // The position in the row is the width it stands for: with width 1, the radios at 0 and 2 are
  // cleared. A row must therefore be passed in the order 8, 16, 32.
  int32_t i = 0;
  for (dlg::CButton* radio : row)
    if (i++ != width) radio->SetCheck(dlg::BST_UNCHECKED);
}

}  // namespace

// The operations' handlers are defined in ConsoleOps.cpp.
const CConsoleDlg::Entry CConsoleDlg::kMessageMap[] = {
    dlg::OnClicked(res::IDC_EXECUTE, &CConsoleDlg::OnExecute),
    dlg::OnClicked(res::IDC_DOWNLOAD, &CConsoleDlg::OnDownload),
    dlg::OnClicked(res::IDC_UPLOAD, &CConsoleDlg::OnUpload),
    dlg::OnTimerTick(&CConsoleDlg::OnTimer),
    dlg::OnClicked(res::IDC_LINE0, &CConsoleDlg::OnLine0),
    dlg::OnClicked(res::IDC_LINE1, &CConsoleDlg::OnLine1),
    dlg::OnClicked(res::IDC_POKE, &CConsoleDlg::OnPoke),
    dlg::OnClicked(res::IDC_PEEK, &CConsoleDlg::OnPeek),
    dlg::OnEditUpdate(res::IDC_DUMP_START, &CConsoleDlg::OnUpdateDumpStart),
    dlg::OnEditUpdate(res::IDC_DUMP_END, &CConsoleDlg::OnUpdateDumpEnd),
    dlg::OnEditUpdate(res::IDC_UPLOAD_START, &CConsoleDlg::OnUpdateUploadStart),
    dlg::OnEditUpdate(res::IDC_ADDRESS, &CConsoleDlg::OnUpdateAddress),
    dlg::OnEditUpdate(res::IDC_DUMP_FILE, &CConsoleDlg::OnUpdateFileName),
    dlg::OnEditUpdate(res::IDC_UPLOAD_FILE, &CConsoleDlg::OnUpdateFileName),
    dlg::OnEditUpdate(res::IDC_POKE_VALUE, &CConsoleDlg::OnUpdatePokeValue),
    dlg::OnClicked(res::IDC_POKE8, &CConsoleDlg::OnPokeWidth8),
    dlg::OnClicked(res::IDC_POKE16, &CConsoleDlg::OnPokeWidth16),
    dlg::OnClicked(res::IDC_POKE32, &CConsoleDlg::OnPokeWidth32),
    dlg::OnClicked(res::IDC_PEEK8, &CConsoleDlg::OnPeekWidth8),
    dlg::OnClicked(res::IDC_PEEK16, &CConsoleDlg::OnPeekWidth16),
    dlg::OnClicked(res::IDC_PEEK32, &CConsoleDlg::OnPeekWidth32),
};

std::span<const CConsoleDlg::Entry> CConsoleDlg::MessageMap() {
  return kMessageMap;
}

CConsoleDlg::CConsoleDlg() : dlg::CDialog(res::ConsoleTemplate()), m_hIcon(res::kIcon128) {}

// Binds controls only, no values: numbers travel through SetDlgItemText and the update handlers
// instead.
void CConsoleDlg::DoDataExchange(dlg::DataExchange& dx) {
  dlg::DDX_Control(dx, res::IDC_DUMP_START, m_dumpStartEdit);
  dlg::DDX_Control(dx, res::IDC_DUMP_END, m_dumpEndEdit);
  dlg::DDX_Control(dx, res::IDC_UPLOAD_START, m_uploadStartEdit);
  dlg::DDX_Control(dx, res::IDC_ADDRESS, m_addressEdit);
  dlg::DDX_Control(dx, res::IDC_POKE_VALUE, m_valueEdit);
  dlg::DDX_Control(dx, res::IDC_DUMP_FILE, m_dumpFileEdit);
  dlg::DDX_Control(dx, res::IDC_UPLOAD_FILE, m_uploadFileEdit);
  dlg::DDX_Control(dx, res::IDC_PEEK32, m_peek32);
  dlg::DDX_Control(dx, res::IDC_PEEK16, m_peek16);
  dlg::DDX_Control(dx, res::IDC_PEEK8, m_peek8);
  dlg::DDX_Control(dx, res::IDC_POKE32, m_poke32);
  dlg::DDX_Control(dx, res::IDC_POKE16, m_poke16);
  dlg::DDX_Control(dx, res::IDC_POKE8, m_poke8);
}

bool CConsoleDlg::OnInitDialog() {
  dlg::CDialog::OnInitDialog();

  // All eight digits are shown, so an update handler parsing the text gets the same number back:
  // 0x100000 shows as 00100000 and reads as 0x100000. These four need no saving, unlike the poke
  // value.
  SetDlgItemText(res::IDC_DUMP_START, Hex("%08X", g_dumpStart));
  SetDlgItemText(res::IDC_DUMP_END, Hex("%08X", g_dumpEnd));
  SetDlgItemText(res::IDC_UPLOAD_START, Hex("%08X", g_uploadStart));
  SetDlgItemText(res::IDC_ADDRESS, Hex("%08X", g_address));

  // The field shows 16 bits; its update handler would cut the global down to them.
  const uint32_t pokeValue = g_pokeValue;
  // With 0x12345678 in the global the field shows 5678, and the handler would leave just 0x5678
  // behind.
  SetDlgItemText(res::IDC_POKE_VALUE, Hex("%04X", pokeValue & 0xFFFF));
  LimitText(res::IDC_POKE_VALUE, 4);
  for (int id : {res::IDC_DUMP_START, res::IDC_DUMP_END, res::IDC_UPLOAD_START, res::IDC_ADDRESS})
    LimitText(id, 8);
  g_pokeValue = pokeValue;

  SetDlgItemText(res::IDC_PEEK_RESULT, "----");

  dlg::CButton* pokeRadios[] = {&m_poke8, &m_poke16, &m_poke32};
  dlg::CButton* peekRadios[] = {&m_peek8, &m_peek16, &m_peek32};
  // The test keeps a width outside the row from indexing past the array; such a width leaves the
  // row with no radio checked.
  if (g_pokeWidth >= 0 && g_pokeWidth <= 2) pokeRadios[g_pokeWidth]->SetCheck(dlg::BST_CHECKED);
  if (g_peekWidth >= 0 && g_peekWidth <= 2) peekRadios[g_peekWidth]->SetCheck(dlg::BST_CHECKED);

  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);

  SetTimer(0, 100);

  // Each edit gets the button of the operation it feeds; the address field is given none.
  m_dumpStartEdit.SetButtonId(res::IDC_DOWNLOAD);
  m_dumpEndEdit.SetButtonId(res::IDC_DOWNLOAD);
  m_dumpFileEdit.SetButtonId(res::IDC_DOWNLOAD);
  m_uploadStartEdit.SetButtonId(res::IDC_UPLOAD);
  m_uploadFileEdit.SetButtonId(res::IDC_UPLOAD);
  m_valueEdit.SetButtonId(res::IDC_POKE);

  // File names need more than hex digits, as the defaults set below already do.
  m_dumpFileEdit.SetHexOnly(false);
  m_uploadFileEdit.SetHexOnly(false);

  SetDlgItemText(res::IDC_DUMP_FILE, "DUMP.BIN");
  SetDlgItemText(res::IDC_UPLOAD_FILE, "UPLOAD.BIN");
  return true;
}

// A control without an entry for its id in kMessageMap has no handler here, so a new one needs its
// line in the table too.
bool CConsoleDlg::OnCommand(int id, unsigned code) {
  return dlg::DispatchCommand(MessageMap(), *this, id, code);
}

void CConsoleDlg::OnTimerMessage(unsigned id) {
  dlg::DispatchTimer(MessageMap(), *this, id);
}

bool CConsoleDlg::OnPaint() {
  // Only a minimised window paints itself: its icon, centred.
  if (!IsIconic()) return false;
  dlg::CPaintDC dc(*this);
  dc.EraseIconBackground();
  const dlg::Size icon = dlg::LargeIconSize();
  const dlg::Size client = GetClientSize();
  // The added 1 rounds an odd margin up: a client 37 wide with a 32 wide icon puts it at 3, not 2.
  dc.DrawIcon((client.cx - icon.cx + 1) / 2, (client.cy - icon.cy + 1) / 2, m_hIcon);
  return true;
}

// sscanf's "%08X": leading blanks, an optional sign (minus negates modulo 2^32), an
// optional 0x, then hex digits up to the first other character. A text that yields no
// number (an emptied field, or pasted text that does not start with one) stores 0, so
// that a global always follows from its field's current text alone, never from history.
void CConsoleDlg::ParseHexField(CHexEdit& field, uint32_t* target) {
  const std::string text = field.GetWindowText();
  unsigned value = 0;
  // An empty text makes sscanf return EOF rather than 0, so the test is against 1. "12G4" stores
  // 0x12 and "-1" stores 0xFFFFFFFF. The 8 counts a sign or prefix as well: "0x1234567" stops
  // after eight characters and stores 0x123456.
  if (std::sscanf(text.c_str(), "%08X", &value) != 1) value = 0;
  *target = value;
}

void CConsoleDlg::OnUpdateDumpStart() {
  ParseHexField(m_dumpStartEdit, &g_dumpStart);
}
void CConsoleDlg::OnUpdateDumpEnd() {
  ParseHexField(m_dumpEndEdit, &g_dumpEnd);
}
void CConsoleDlg::OnUpdateUploadStart() {
  ParseHexField(m_uploadStartEdit, &g_uploadStart);
}
void CConsoleDlg::OnUpdateAddress() {
  ParseHexField(m_addressEdit, &g_address);
}
void CConsoleDlg::OnUpdatePokeValue() {
  ParseHexField(m_valueEdit, &g_pokeValue);
}
// The file names have no global; they are read when a transfer starts.
void CConsoleDlg::OnUpdateFileName() {
  UpdateData(true);
}

// Shows the low digits of the global at the current width without losing the rest: 0x12345678
// shows as 78 at 8 bits, and a switch back to 32 bits brings out all eight digits again. Text
// typed meanwhile replaces the whole global.
void CConsoleDlg::ShowPokeValue() {
  static constexpr const char* kFormats[] = {"%02X", "%04X", "%08X"};
  static constexpr uint32_t kMasks[] = {0xFF, 0xFFFF, 0xFFFFFFFF};
  // A width out of range is shown as 32 bits, which masks nothing away.
  const int width = g_pokeWidth >= 0 && g_pokeWidth <= 2 ? g_pokeWidth : 2;
  const std::string text = Hex(kFormats[width], g_pokeValue & kMasks[width]);
  // The update handler runs inside SetDlgItemText and would keep only the shown digits.
  const uint32_t saved = g_pokeValue;
  SetDlgItemText(res::IDC_POKE_VALUE, text);
  g_pokeValue = saved;
}

// One dash for each hex digit of the width. Only the display changes; g_peekResult keeps its
// value.
void CConsoleDlg::ResetPeekDisplay() {
  if (g_peekWidth >= 0 && g_peekWidth <= 2)
    SetDlgItemText(res::IDC_PEEK_RESULT, kPeekDashes[g_peekWidth]);
}

// The width must be stored before ShowPokeValue, which reads it from the global. It must be 0 to
// 2, since it indexes kPokeLimits unchecked. Choosing the current width again returns early and
// leaves the field's text alone.
void CConsoleDlg::SetPokeWidth(int32_t width) {
  if (g_pokeWidth == width) return;
  g_pokeWidth = width;
  ShowPokeValue();
  LimitText(res::IDC_POKE_VALUE, kPokeLimits[width]);
  UncheckOthers({&m_poke8, &m_poke16, &m_poke32}, width);
}

// A result read at the old width would not fit the new one, so dashes replace it. Choosing the
// current width again keeps the result on show.
void CConsoleDlg::SetPeekWidth(int32_t width) {
  if (g_peekWidth == width) return;
  g_peekWidth = width;
  ResetPeekDisplay();
  UncheckOthers({&m_peek8, &m_peek16, &m_peek32}, width);
}

// These six handlers differ only in the row and the position they pass.
void CConsoleDlg::OnPokeWidth8() {
  SetPokeWidth(0);
}
void CConsoleDlg::OnPokeWidth16() {
  SetPokeWidth(1);
}
void CConsoleDlg::OnPokeWidth32() {
  SetPokeWidth(2);
}
void CConsoleDlg::OnPeekWidth8() {
  SetPeekWidth(0);
}
void CConsoleDlg::OnPeekWidth16() {
  SetPeekWidth(1);
}
void CConsoleDlg::OnPeekWidth32() {
  SetPeekWidth(2);
}
