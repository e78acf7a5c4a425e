/*
 * Runs the main window through one shared set of checks, so both forms are held to the same
 * behaviour. AllCases turns the row tables into named cases, each a function pointer with a row
 * index. Such a function acts through the abstract Driver, then compares fields, focus, clicks,
 * boxes and the g_ globals with the expected values. Mismatches collect in Checks and do not stop
 * the case, so one run can report several. The cases count on a window just opened by Driver::Open
 * over globals at their start values, because those globals are shared by the whole process.
 */
#include "tests/window_cases/WindowCases.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <span>

#include "res/Resources.h"

using namespace res;

namespace window_cases {

// Answers IDOK at once, so the code that asked for the box carries on as if the operator had
// pressed OK and no modal loop holds up the test.
int RecordingBoxes::Show(dlg::Hwnd owner, const std::string& text, const std::string& caption,
                         unsigned type) {
  // The busy state is sampled during the call, while the box would be on screen; with no busyUp
  // function set it is recorded as false.
  boxes.push_back({owner, text, caption, type, busyUp && busyUp()});
  return dlg::IDOK;
}

// Recorder and observer go in before Create, so a box raised during creation is caught too. Boxes
// from an earlier window stay in the list; clicks do not. If Create fails, Shown is not called and
// the result is false.
bool Driver::Open() {
  // The new dialog is constructed before the assignment destroys the old one, so a case that must
  // not have two at once calls Close first.
  m_dlg = std::make_unique<CConsoleDlg>();
  // This also ends an earlier Watch: the driver works on its own window again.
  m_target = m_dlg.get();
  m_dlg->SetMessageBoxes(&boxes);
  m_dlg->SetCommandObserver([this](int id, unsigned code) {
    // Other notification codes are dropped, so text changes in the fields do not mix with the
    // clicks that the cases compare.
    if (code == dlg::BN_CLICKED) clicks.push_back(id);
  });
  Prepare(*m_dlg);
  const bool shown = m_dlg->Create(nullptr) && Shown();
  // Commands sent while the window was being made are not the operator's clicks.
  clicks.clear();
  return shown;
}

// The selection makes the first key replace the old text. Without it a full field would refuse the
// keys: "00000000" already fills a limit of eight.
void Driver::Retype(int id, const std::string& keys) {
  Focus(id);
  SelectAll(id);
  Type(keys);
}

namespace {

std::string Hex(uint32_t v) {
  char text[16];
  // The longest result is 0xFFFFFFFF, ten characters and the terminator, so 16 bytes are enough.
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
  return text;
}

std::string List(const std::vector<int>& ids) {
  std::string out = "{";
  // A length above 1 means an id already follows the brace, so the comma comes between ids: no ids
  // give {}, two give {1, 2}.
  for (int id : ids) out += (out.size() > 1 ? ", " : "") + std::to_string(id);
  return out + "}";
}

}  // namespace

// Records the failure and returns; a case that cannot go on after one has to test the condition
// itself, as CheckBox does.
void Checks::That(bool ok, const std::string& what) {
  if (!ok) m_failures.push_back(what);
}
void Checks::Equal(const std::string& got, const std::string& want, const std::string& what) {
  That(got == want, what + ": \"" + got + "\", not \"" + want + "\"");
}
// Expected literals for this overload carry a u suffix. With a uint32_t and a plain 0xFF, neither
// this nor the int version would match better, and the call would not compile.
void Checks::Equal(uint32_t got, uint32_t want, const std::string& what) {
  That(got == want, what + ": " + Hex(got) + ", not " + Hex(want));
}
void Checks::Equal(int got, int want, const std::string& what) {
  That(got == want, what + ": " + std::to_string(got) + ", not " + std::to_string(want));
}
void Checks::Equal(const std::vector<int>& got, const std::vector<int>& want,
                   const std::string& what) {
  That(got == want, what + ": " + List(got) + ", not " + List(want));
}
// One failure to a line, in the order they were found.
std::string Checks::Text() const {
  std::string out;
  for (const std::string& f : m_failures) out += f + "\n";
  return out;
}

namespace {

// The number a field's text feeds, or null for the file-name fields.
const uint32_t* FieldGlobal(int id) {
  // A pointer lets the caller read the number after its action has run. Null tells Paste to skip
  // the number check, so the value in a file-name row is not looked at.
  switch (id) {
    case IDC_DUMP_START:
      return &g_dumpStart;
    case IDC_DUMP_END:
      return &g_dumpEnd;
    case IDC_UPLOAD_START:
      return &g_uploadStart;
    case IDC_ADDRESS:
      return &g_address;
    case IDC_POKE_VALUE:
      return &g_pokeValue;
    default:
      return nullptr;
  }
}

std::string Field(int id) {
  return "field " + std::to_string(id);
}

// What a form shows where the Win32 form's upper-case style differs; null: the same.
const char* Shown(const Driver& d, const char* shown, const char* win32) {
  // Both conditions are needed: a row without a Win32 text expects the same text on both forms.
  return d.Which() == Form::Win32 && win32 ? win32 : shown;
}

// --- start-up ---------------------------------------------------------------------------

struct TextRow {
  // AddRows needs a member called name in each row type and joins it to the group: dump_start
  // becomes start_text_dump_start.
  const char* name;
  int id;
  const char* text;
};
// The number fields show the start globals padded with zeros: 0x100000 appears as 00100000 in
// eight digits, while the poke value has four digits because the start width is 16 bits.
constexpr TextRow kStartTexts[] = {
    {"dump_start", IDC_DUMP_START, "00000000"},
    {"dump_end", IDC_DUMP_END, "000000FF"},
    {"dump_file", IDC_DUMP_FILE, "DUMP.BIN"},
    {"upload_start", IDC_UPLOAD_START, "00100000"},
    {"upload_file", IDC_UPLOAD_FILE, "UPLOAD.BIN"},
    {"address", IDC_ADDRESS, "00100000"},
    {"poke_value", IDC_POKE_VALUE, "0000"},
    {"peek_result", IDC_PEEK_RESULT, "----"},
    {"line_before_first_tick", IDC_DATA_IN, "Static"},
    {"download_button", IDC_DOWNLOAD, "Download Data to File"},
    {"poke8_radio", IDC_POKE8, "08"},
};
void StartText(Driver& d, Checks& c, int row) {
  const TextRow& r = kStartTexts[row];
  c.Equal(d.Dlg().GetDlgItemText(r.id), r.text, Field(r.id));
}

bool Checked(Driver& d, int id) {
  return d.Dlg().IsDlgButtonChecked(id) == dlg::BST_CHECKED;
}

// The unnamed int is the row index that Case::run takes; cases without a table are listed with 0
// and ignore it.
void StartState(Driver& d, Checks& c, int) {
  c.Equal(d.FocusId(), IDC_DUMP_START, "focus");
  c.Equal(d.Title(), "Korvane v1.2", "title");
  for (int id : {IDC_POKE8, IDC_POKE32, IDC_PEEK8, IDC_PEEK32})
    c.That(!Checked(d, id), std::to_string(id) + " checked");
  c.That(Checked(d, IDC_POKE16), "16-bit poke unchecked");
  c.That(Checked(d, IDC_PEEK16), "16-bit peek unchecked");
  c.That(!d.Visible(dlg::IDOK), "OK visible");
  c.That(!d.Visible(dlg::IDCANCEL), "Exit visible");
  // The default button is the hidden Exit button, which is why Enter on a radio ends the window
  // with IDCANCEL in the cases further down.
  c.Equal(d.Dlg().GetDefID(), dlg::IDCANCEL, "default button");
  // Setting a field's text runs the handler that stores its number, so these lines check that
  // filling the fields left the globals as they were.
  c.Equal(g_dumpEnd, 0xFFu, "dump end");
  c.Equal(g_uploadStart, 0x100000u, "upload start");
  c.Equal(g_pokeValue, 0u, "poke value");
}

// --- the entry fields -------------------------------------------------------------------

struct TypeRow {
  const char* name;
  int id;
  const char* typed;
  const char* shown;
  // Null means that both forms show the same text.
  const char* win32Shown = nullptr;
};
constexpr TypeRow kTyping[] = {
    // The typing limit refuses characters beyond it.
    {"limit_dump_start", IDC_DUMP_START, "123456789", "12345678"},
    {"limit_dump_end", IDC_DUMP_END, "ABCDEF012", "ABCDEF01"},
    {"limit_upload_start", IDC_UPLOAD_START, "fedcba987", "FEDCBA98"},
    {"limit_address", IDC_ADDRESS, "111122223", "11112222"},
    {"limit_poke_value_at_16_bits", IDC_POKE_VALUE, "12345", "1234"},
    // The hex filter; the file-name fields take anything, upper case on Win32.
    {"filter_address", IDC_DUMP_START, "1a2G -", "1A2"},
    {"filter_value", IDC_POKE_VALUE, "z9f!", "9F"},
    {"file_name", IDC_DUMP_FILE, "Dump-1 x.b", "Dump-1 x.b", "DUMP-1 X.B"},
    {"upload_file_name_slash", IDC_UPLOAD_FILE, "a/B_c.BIN", "a/B_c.BIN", "A/B_C.BIN"},
    {"upload_file_name_backslash", IDC_UPLOAD_FILE, "a\\B_c.BIN", "a\\B_c.BIN", "A\\B_C.BIN"},
};
// The text is compared after limit, filter and upper-casing together: of "1a2G -" the keys G,
// space and dash are refused and the a is raised, which leaves 1A2.
void Typing(Driver& d, Checks& c, int row) {
  const TypeRow& r = kTyping[row];
  d.Retype(r.id, r.typed);
  c.Equal(d.Dlg().GetDlgItemText(r.id), Shown(d, r.shown, r.win32Shown), Field(r.id));
}

// The first field starts with its text selected: typing replaces it.
void FirstTypingReplacesStartText(Driver& d, Checks& c, int) {
  // There is no Focus or SelectAll here on purpose: using Retype would hide whether the window
  // starts with the field focused and selected.
  d.Type("42");
  c.Equal(d.Dlg().GetDlgItemText(IDC_DUMP_START), "42", "start field");
  c.Equal(g_dumpStart, 0x42u, "dump start");
  // The lone 7 expected below shows that Tab also selects the text of the field it reaches;
  // otherwise 000000FF would still be there.
  d.Press(Key::Tab);
  d.Settle();
  d.Type("7");
  c.Equal(d.Dlg().GetDlgItemText(IDC_DUMP_END), "7", "end field");
}

void BackspaceAndTypingReachTheGlobal(Driver& d, Checks& c, int) {
  d.Retype(IDC_DUMP_START, "1a2G -");
  c.Equal(g_dumpStart, 0x1A2u, "dump start");
  d.Focus(IDC_ADDRESS);
  d.SelectAll(IDC_ADDRESS);
  // With the whole text selected, one Backspace empties the field.
  d.Press(Key::Backspace);
  d.Settle();
  c.Equal(d.Dlg().GetDlgItemText(IDC_ADDRESS), "", "emptied");
  // The number is parsed again after each key, so it grows by one hex digit at a time: 0x12 with a
  // 3 added is 0x123.
  const uint32_t expected[] = {0x1, 0x12, 0x123};
  for (int i = 0; i < 3; ++i) {
    d.Type(std::string(1, static_cast<char>('1' + i)));
    c.Equal(g_address, expected[i], "address");
  }
  d.Press(Key::Backspace);
  d.Settle();
  c.Equal(g_address, 0x12u, "address after backspace");
}

// Pasted text is unfiltered, but within the limit (and upper case on Win32).
struct PasteRow {
  const char* name;
  int id;
  const char* clip;
  const char* shown;
  uint32_t value;  // of the field's number, if it has one
  PasteBy by = PasteBy::CtrlV;
  const char* win32Shown = nullptr;
};
// The parse has to cope with characters that typing would refuse. "12 34" stays on screen whole
// but stores 0x12, because reading stops at the space; "xyz" stores 0 in place of the start
// address.
constexpr PasteRow kPaste[] = {
    {"spaces", IDC_ADDRESS, "12 34", "12 34", 0x12},
    {"prefix", IDC_ADDRESS, "0x1F", "0X1F", 0x1F},
    {"letters", IDC_ADDRESS, "xyz", "XYZ", 0},
    {"cut_at_the_limit", IDC_ADDRESS, "123456789ABC", "12345678", 0x12345678},
    {"value_field_limit_4", IDC_POKE_VALUE, "ABCDEF", "ABCD", 0xABCD},
    // Paste chosen from the field's own context menu behaves as Ctrl+V.
    {"menu_cut_at_the_limit", IDC_ADDRESS, "123456789abc", "12345678", 0x12345678,
     PasteBy::ContextMenu},
    {"menu_letters", IDC_ADDRESS, "xyz", "XYZ", 0, PasteBy::ContextMenu},
    {"menu_value_field_limit_4", IDC_POKE_VALUE, "abcdef", "ABCD", 0xABCD, PasteBy::ContextMenu},
    {"menu_file_name", IDC_UPLOAD_FILE, "Back.bin", "Back.bin", 0, PasteBy::ContextMenu,
     "BACK.BIN"},
};
void Paste(Driver& d, Checks& c, int row) {
  const PasteRow& r = kPaste[row];
  d.Focus(r.id);
  // The paste goes to whatever has the focus, so a focus move that failed is reported here and not
  // just as a wrong text.
  c.Equal(d.FocusId(), r.id, "focus");
  d.SelectAll(r.id);
  c.That(d.Paste(r.clip, r.by), "the context menu's Paste was not taken");
  c.Equal(d.Dlg().GetDlgItemText(r.id), Shown(d, r.shown, r.win32Shown), Field(r.id));
  if (const uint32_t* number = FieldGlobal(r.id)) c.Equal(*number, r.value, "its number");
}

// What the field's handler makes of its text, run before SetDlgItemText returns; text that
// yields no number stores 0.
struct ParseRow {
  const char* name;
  const char* text;
  uint32_t value;
};
// The field already holds 5 when same_text_again sets it once more, so that row shows that the
// handler runs even for unchanged text. For "-1" the 1 is negated in 32 unsigned bits, giving
// 0xFFFFFFFF.
constexpr ParseRow kParse[] = {
    {"leading_zeros", "000000AB", 0xAB},
    {"stops_at_space", "12 34", 0x12},
    {"prefix", "0x1F", 0x1F},
    {"lower_case", "ff", 0xFF},
    {"minus_wraps", "-1", 0xFFFFFFFF},
    {"leading_blanks", "  7", 0x7},
    {"all_bits", "FFFFFFFF", 0xFFFFFFFF},
    {"same_text_again", "5", 5},
    {"empty", "", 0},
    {"no_digits", "G1", 0},
};
void ParseHexField(Driver& d, Checks& c, int row) {
  d.Dlg().SetDlgItemText(IDC_DUMP_START, "5");
  c.Equal(g_dumpStart, 5u, "first text");
  // Only the handler, run inside the call, can put the field's number back.
  g_dumpStart = 0xDEAD;
  d.Dlg().SetDlgItemText(IDC_DUMP_START, kParse[row].text);
  c.Equal(g_dumpStart, kParse[row].value, "dump start");
}

// Each field gets a different number, so two fields wired to each other's global would show up;
// the dump start, left alone, has to stay 0.
void FieldsFeedTheirGlobals(Driver& d, Checks& c, int) {
  d.Dlg().SetDlgItemText(IDC_DUMP_END, "1234");
  d.Dlg().SetDlgItemText(IDC_UPLOAD_START, "200000");
  d.Dlg().SetDlgItemText(IDC_ADDRESS, "ABC");
  d.Dlg().SetDlgItemText(IDC_POKE_VALUE, "77");
  c.Equal(g_dumpEnd, 0x1234u, "dump end");
  c.Equal(g_uploadStart, 0x200000u, "upload start");
  c.Equal(g_address, 0xABCu, "address");
  c.Equal(g_pokeValue, 0x77u, "poke value");
  c.Equal(g_dumpStart, 0u, "dump start");
}

// Typing stops at the visible width of a field that does not scroll; text set by the
// program is not cut.
void FileNameStopsAtVisibleWidth(Driver& d, Checks& c, int) {
  d.Retype(IDC_DUMP_FILE, std::string(120, 'W'));
  const std::string text = d.Dlg().GetDlgItemText(IDC_DUMP_FILE);
  // The exact count depends on the font, so it is only bounded: more than 3 shows that typing
  // worked, fewer than 120 that it stopped.
  c.That(text.size() > 3, "only " + std::to_string(text.size()) + " characters taken");
  c.That(text.size() < 120, "all 120 characters taken");
  c.That(d.TextFits(IDC_DUMP_FILE), "the text is wider than the field");
  const std::string longName(60, 'N');
  d.Dlg().SetDlgItemText(IDC_DUMP_FILE, longName);
  c.Equal(d.Dlg().GetDlgItemText(IDC_DUMP_FILE), longName, "set by the program");
}

// --- Enter, Tab, Escape -------------------------------------------------------------------

struct EnterRow {
  const char* name;
  int field;
  int target;
};
// The address field has no target: Enter there is swallowed and must give no click at all.
constexpr EnterRow kEnter[] = {
    {"dump_start", IDC_DUMP_START, IDC_DOWNLOAD}, {"dump_end", IDC_DUMP_END, IDC_DOWNLOAD},
    {"dump_file", IDC_DUMP_FILE, IDC_DOWNLOAD},   {"upload_start", IDC_UPLOAD_START, IDC_UPLOAD},
    {"upload_file", IDC_UPLOAD_FILE, IDC_UPLOAD}, {"address", IDC_ADDRESS, dlg::kNoId},
    {"poke_value", IDC_POKE_VALUE, IDC_POKE},
};
// Enter posts one click of the field's target; it runs after the keystroke.
void EnterTarget(Driver& d, Checks& c, int row) {
  const EnterRow& r = kEnter[row];
  d.Focus(r.field);
  const std::string before = d.Dlg().GetDlgItemText(r.field);
  // Cleared after the focus move, so that just the clicks caused by the key are counted.
  d.clicks.clear();
  d.Press(Key::Enter);
  // Press does not run what the key posted, so an empty list here shows that the click was posted
  // and not made inside the keystroke.
  c.Equal(d.clicks, {}, "clicks during the key");
  d.Settle();
  // kNoId has to become an empty list; taken as an id it would be expected as a click.
  c.Equal(d.clicks, r.target == dlg::kNoId ? std::vector<int>{} : std::vector<int>{r.target},
          "clicks");
  c.Equal(d.FocusId(), r.field, "focus");
  c.Equal(d.Dlg().GetDlgItemText(r.field), before, "text");
  c.That(!d.Dlg().HasEnded(), "the window ended");
}

struct TwoEntersRow {
  const char* name;
  int field;
  Key second;
  int target;
};
constexpr TwoEntersRow kTwoEnters[] = {
    {"poke_value", IDC_POKE_VALUE, Key::Enter, IDC_POKE},
    // The first download puts up the busy box; the second click waits until it has ended.
    {"dump_start_with_keypad_enter", IDC_DUMP_START, Key::KeypadEnter, IDC_DOWNLOAD},
};
// The keys are pressed with no Settle between them, so both posted clicks are waiting together,
// and merging or dropping one would leave a single click.
void EachEnterPostsItsOwnClick(Driver& d, Checks& c, int row) {
  const TwoEntersRow& r = kTwoEnters[row];
  // A download that succeeds writes its file out of the way.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("korvane-two-enters-" + std::to_string(std::random_device{}()) + ".bin");
  // The random number in the name keeps runs side by side from sharing a file. The path is set,
  // not typed, because typing stops at the field's visible width.
  d.Dlg().SetDlgItemText(IDC_DUMP_FILE, file.string());
  d.Focus(r.field);
  d.clicks.clear();
  d.Press(Key::Enter);
  d.Press(r.second);
  d.Settle();
  // The second click may come after Settle has returned, so this waits up to five seconds for it.
  // The result is not needed: a missing click fails the comparison below.
  d.SettleUntil([](Driver& self) { return self.clicks.size() >= 2; }, 5000);
  c.Equal(d.clicks, {r.target, r.target}, "clicks");
  std::error_code ignored;
  // The error_code form does not throw, so failing to remove the file does not affect the case.
  std::filesystem::remove(file, ignored);
}

// Sixteen Tabs go once round the window and back to the first field. Each radio row is a single
// stop, at its checked button, here the 16-bit one.
void TabOrder(Driver& d, Checks& c, int) {
  const int expected[] = {IDC_DUMP_END,    IDC_DUMP_FILE, IDC_DOWNLOAD, IDC_UPLOAD_START,
                          IDC_UPLOAD_FILE, IDC_UPLOAD,    IDC_EXECUTE,  IDC_ADDRESS,
                          IDC_POKE_VALUE,  IDC_POKE,      IDC_POKE16,   IDC_PEEK,
                          IDC_PEEK16,      IDC_LINE0,     IDC_LINE1,    IDC_DUMP_START};
  c.Equal(d.FocusId(), IDC_DUMP_START, "focus at start");
  for (int id : expected) {
    d.Press(Key::Tab);
    d.Settle();
    c.Equal(d.FocusId(), id, "focus after Tab");
  }
}

void CheckedRadioIsTheTabStop(Driver& d, Checks& c, int) {
  d.Click(IDC_POKE8);
  d.Click(IDC_PEEK32);
  // The walk starts from a known place, wherever the two clicks left the focus.
  d.Focus(IDC_POKE);
  for (int id : {IDC_POKE8, IDC_PEEK, IDC_PEEK32}) {
    d.Press(Key::Tab);
    d.Settle();
    c.Equal(d.FocusId(), id, "focus after Tab");
  }
}

struct MoveRow {
  const char* name;
  int from;
  int to;
};
// Entry fields go forward on Shift+Tab just as on Tab, while buttons go back. From the upload file
// field the focus therefore reaches Upload, and from Upload it returns to the field.
constexpr MoveRow kShiftTab[] = {
    {"field_moves_forward", IDC_DUMP_END, IDC_DUMP_FILE},
    {"file_field_moves_forward", IDC_UPLOAD_FILE, IDC_UPLOAD},
    {"button_moves_back", IDC_UPLOAD, IDC_UPLOAD_FILE},
    {"first_button_back_to_a_field", IDC_DOWNLOAD, IDC_DUMP_FILE},
};
void ShiftTab(Driver& d, Checks& c, int row) {
  d.Focus(kShiftTab[row].from);
  d.Press(Key::ShiftTab);
  d.Settle();
  c.Equal(d.FocusId(), kShiftTab[row].to, "focus");
}

// The fields claim Escape and Enter; buttons and radios follow the dialog manager.
struct EndRow {
  const char* name;
  int focus;
  Key key;
  bool ends;
  int click;  // the one click the key gives, or kNoId
};
// A radio does not use Enter itself, so the key goes to the default button and ends the window; a
// push button that has the focus is clicked instead.
constexpr EndRow kEndingKeys[] = {
    {"escape_in_address_field", IDC_DUMP_START, Key::Escape, false, dlg::kNoId},
    {"escape_in_file_field", IDC_DUMP_FILE, Key::Escape, false, dlg::kNoId},
    {"escape_in_value_field", IDC_POKE_VALUE, Key::Escape, false, dlg::kNoId},
    {"escape_on_button", IDC_DOWNLOAD, Key::Escape, true, dlg::IDCANCEL},
    {"escape_on_radio", IDC_POKE16, Key::Escape, true, dlg::IDCANCEL},
    {"enter_on_radio", IDC_PEEK16, Key::Enter, true, dlg::IDCANCEL},
    {"enter_on_button", IDC_PEEK, Key::Enter, false, IDC_PEEK},
    {"enter_on_line_button", IDC_LINE0, Key::Enter, false, IDC_LINE0},
};
void EndingKey(Driver& d, Checks& c, int row) {
  const EndRow& r = kEndingKeys[row];
  d.Focus(r.focus);
  d.clicks.clear();
  d.Press(r.key);
  d.Settle();
  c.That(d.Dlg().HasEnded() == r.ends, r.ends ? "the window did not end" : "the window ended");
  // The result is compared just for the rows that end the window; in the others there is none yet.
  if (r.ends) c.Equal(d.Dlg().Result(), dlg::IDCANCEL, "result");
  c.Equal(d.clicks, r.click == dlg::kNoId ? std::vector<int>{} : std::vector<int>{r.click},
          "clicks");
}

// A mouse click on "Peek": the button takes the focus, and Escape there ends.
void ClickedButtonKeepsFocusAndEscapeEnds(Driver& d, Checks& c, int) {
  d.PointerClick(IDC_PEEK);
  c.Equal(d.clicks, {IDC_PEEK}, "clicks");
  c.Equal(d.FocusId(), IDC_PEEK, "focus");
  c.That(!d.Dlg().HasEnded(), "the click ended the window");
  d.Press(Key::Escape);
  d.Settle();
  c.That(d.Dlg().HasEnded(), "Escape did not end the window");
}

void RadioClickThenEnterEnds(Driver& d, Checks& c, int) {
  d.PointerClick(IDC_POKE8);
  c.Equal(d.FocusId(), IDC_POKE8, "focus");
  d.Press(Key::Enter);
  d.Settle();
  c.That(d.Dlg().HasEnded(), "Enter did not end the window");
  c.Equal(d.Dlg().Result(), dlg::IDCANCEL, "result");
}

void CloseBoxEnds(Driver& d, Checks& c, int) {
  // The text is changed first to show that closing asks nothing about it: no box may appear.
  d.Dlg().SetDlgItemText(IDC_DUMP_START, "1234");
  d.CloseBox();
  c.That(d.Dlg().HasEnded(), "the window did not end");
  c.Equal(d.Dlg().Result(), dlg::IDCANCEL, "result");
  c.Equal(static_cast<int>(d.boxes.boxes.size()), 0, "boxes");
}

// A modal run: the first field has the focus, Escape there leaves the window open, the close
// box ends it with IDCANCEL and takes the window away.
void ModalRunEndsWithCancel(Driver& d, Checks& c, int) {
  // The driver's own window goes first, so that the modal one is the only one left.
  d.Close();
  // This dialog does not go through Open, so the driver records no clicks or boxes for it.
  CConsoleDlg modal;
  bool sawFocus = false, stayedOpen = false;
  // The steps are scheduled before DoModal because that call blocks; they run inside its event
  // loop. The second delay gives Escape time to take effect before the window is looked at.
  d.Later(200, [&] {
    // From here FocusId, Press and CloseBox act on the modal window.
    d.Watch(modal);
    sawFocus = d.Shown() && d.FocusId() == IDC_DUMP_START;
    d.Press(Key::Escape);
    d.Later(200, [&] {
      stayedOpen = !modal.HasEnded();
      d.CloseBox();
    });
  });
  c.Equal(modal.DoModal(), dlg::IDCANCEL, "result");
  c.That(sawFocus, "the first field did not have the focus");
  c.That(stayedOpen, "Escape in the first field ended the run");
  c.That(modal.Window() == nullptr, "the window is still there");
  // Drops the driver's pointer to the local dialog before that dialog is destroyed.
  d.Close();
}

// --- width selectors ----------------------------------------------------------------------

void PokeValueKeptWholeAcrossWidths(Driver& d, Checks& c, int) {
  // The window is opened again because the field is filled from the global when the window is
  // made.
  d.Close();
  g_pokeValue = 0x12345678;
  c.That(d.Open(), "the window did not open");
  CConsoleDlg& w = d.Dlg();
  c.Equal(w.GetDlgItemText(IDC_POKE_VALUE), "5678", "at 16 bits");
  // Showing the four digits 5678 must not feed them back through the field's handler, which would
  // cut the number to 0x5678.
  c.Equal(g_pokeValue, 0x12345678u, "value");
  d.Click(IDC_POKE32);
  c.Equal(w.GetDlgItemText(IDC_POKE_VALUE), "12345678", "at 32 bits");
  c.Equal(w.TextLimit(IDC_POKE_VALUE), 8, "limit at 32 bits");
  d.Click(IDC_POKE8);
  c.Equal(w.GetDlgItemText(IDC_POKE_VALUE), "78", "at 8 bits");
  c.Equal(g_pokeValue, 0x12345678u, "value at 8 bits");
  c.Equal(w.TextLimit(IDC_POKE_VALUE), 2, "limit at 8 bits");
  d.Click(IDC_POKE32);
  c.Equal(w.GetDlgItemText(IDC_POKE_VALUE), "12345678", "at 32 bits again");
  c.Equal(w.TextLimit(IDC_POKE_VALUE), 8, "limit at 32 bits again");
  // At 8 bits the field takes two characters; typing replaces the whole value.
  d.Click(IDC_POKE8);
  // The limit of two refuses the b, and the 5A that remains becomes the whole number: the hidden
  // upper digits of 12345678 are gone, so 32 bits then shows 0000005A.
  d.Retype(IDC_POKE_VALUE, "5ab");
  c.Equal(w.GetDlgItemText(IDC_POKE_VALUE), "5A", "typed at 8 bits");
  c.Equal(g_pokeValue, 0x5Au, "value typed at 8 bits");
  d.Click(IDC_POKE32);
  c.Equal(w.GetDlgItemText(IDC_POKE_VALUE), "0000005A", "then at 32 bits");
  // The widths are stored as 0, 1 and 2 for 8, 16 and 32 bits.
  c.Equal(g_pokeWidth, 2, "poke width");
}

// At 8 bits just the 34 of 1234 is visible, yet typing 5 stores 0x5 and not 0x1205: an edit does
// not merge with hidden digits.
void EditAtNarrowWidthReplacesValue(Driver& d, Checks& c, int) {
  d.Dlg().SetDlgItemText(IDC_POKE_VALUE, "1234");
  d.Click(IDC_POKE8);
  c.Equal(d.Dlg().GetDlgItemText(IDC_POKE_VALUE), "34", "at 8 bits");
  d.Retype(IDC_POKE_VALUE, "5");
  c.Equal(g_pokeValue, 0x5u, "value");
  d.Click(IDC_POKE32);
  c.Equal(d.Dlg().GetDlgItemText(IDC_POKE_VALUE), "00000005", "at 32 bits");
}

struct RadioRow {
  const char* name;
  int radio;
  // One radio for each row; the row that is not clicked stays at 16 bits.
  int checked[2];
};
constexpr RadioRow kWidthClick[] = {
    {"poke_08", IDC_POKE8, {IDC_POKE8, IDC_PEEK16}},
    {"poke_32", IDC_POKE32, {IDC_POKE32, IDC_PEEK16}},
    {"peek_08", IDC_PEEK8, {IDC_POKE16, IDC_PEEK8}},
    {"peek_32", IDC_PEEK32, {IDC_POKE16, IDC_PEEK32}},
};
void WidthClickLeavesOneRadioPerRow(Driver& d, Checks& c, int row) {
  const RadioRow& r = kWidthClick[row];
  auto expected = [&r](int id) { return id == r.checked[0] || id == r.checked[1]; };
  // Both rows fully checked first, so only the handler can leave one per row.
  for (int id = IDC_POKE8; id <= IDC_PEEK32; ++id) d.Dlg().CheckDlgButton(id, dlg::BST_CHECKED);
  // The command reaches the handler without the button being clicked, so the button's own radio
  // behaviour cannot clear the others.
  d.Dlg().SendCommand(r.radio, dlg::BN_CLICKED);
  // This and the loops need the six ids to be consecutive, with the three poke radios before the
  // three peek ones.
  const bool pokeRow = r.radio <= IDC_POKE32;
  // The other row was left fully checked above and the handler does not touch it, so it is not
  // compared here.
  for (int id = IDC_POKE8; id <= IDC_PEEK32; ++id)
    if ((id <= IDC_POKE32) == pokeRow)
      c.That(Checked(d, id) == expected(id), "after the command: radio " + std::to_string(id));
  // A real click on the button leaves the same state.
  for (int id = IDC_POKE8; id <= IDC_PEEK32; ++id)
    d.Dlg().CheckDlgButton(id, id == IDC_POKE16 || id == IDC_PEEK16);
  // The command above has already stored the new width. Put back to 16 bits, the click is a real
  // change again and not a click on the current width.
  g_pokeWidth = g_peekWidth = 1;
  d.Click(r.radio);
  for (int id = IDC_POKE8; id <= IDC_PEEK32; ++id)
    c.That(Checked(d, id) == expected(id), "after the click: radio " + std::to_string(id));
}

void ClickOnCheckedRadioChangesNothing(Driver& d, Checks& c, int) {
  // Both texts would give a needless refresh away: 12 would turn into 0012 at 16 bits, and ABCD
  // into four dashes.
  d.Retype(IDC_POKE_VALUE, "12");
  d.Dlg().SetDlgItemText(IDC_PEEK_RESULT, "ABCD");
  d.Click(IDC_POKE16);
  d.Click(IDC_PEEK16);
  c.Equal(d.Dlg().GetDlgItemText(IDC_POKE_VALUE), "12", "poke value");
  c.Equal(d.Dlg().TextLimit(IDC_POKE_VALUE), 4, "its limit");
  c.Equal(d.Dlg().GetDlgItemText(IDC_PEEK_RESULT), "ABCD", "peek result");
  c.That(Checked(d, IDC_POKE16), "16-bit poke unchecked");
  c.That(Checked(d, IDC_PEEK16), "16-bit peek unchecked");
}

void PeekWidthShowsDashes(Driver& d, Checks& c, int) {
  g_peekResult = 0xABCD0000;
  d.Dlg().SetDlgItemText(IDC_PEEK_RESULT, "ABCD");
  d.Click(IDC_PEEK32);
  // Two dashes stand for each byte of the width: eight at 32 bits, two at 8. The old result stays
  // in its global but is no longer shown.
  c.Equal(d.Dlg().GetDlgItemText(IDC_PEEK_RESULT), "--------", "at 32 bits");
  d.Click(IDC_PEEK8);
  c.Equal(d.Dlg().GetDlgItemText(IDC_PEEK_RESULT), "--", "at 8 bits");
  c.Equal(g_peekResult, 0xABCD0000u, "peek result kept");
  c.Equal(g_peekWidth, 0, "peek width");
}

// --- message boxes ------------------------------------------------------------------------

struct BoxRow {
  const char* name;
  unsigned type;
};
constexpr BoxRow kBoxes[] = {
    {"none", dlg::MB_OK}, {"error", dlg::MB_ICONERROR}, {"warning", dlg::MB_ICONWARNING}};
// Expects exactly one box since the driver was made, so a second box fails the case as well.
void CheckBox(Driver& d, Checks& c, const char* text, unsigned type) {
  c.Equal(static_cast<int>(d.boxes.boxes.size()), 1, "boxes");
  // Without this return, the element access below would read from an empty list.
  if (d.boxes.boxes.size() != 1) return;
  const Box& box = d.boxes.boxes[0];
  c.That(box.owner == d.Dlg().Window(), "not owned by the window");
  c.Equal(box.text, text, "text");
  c.Equal(box.caption, "Tethra", "caption");
  c.Equal(box.type, type, "type");
}
void RecordedBox(Driver& d, Checks& c, int row) {
  // The two trailing spaces are part of the text and must arrive unchanged.
  d.Dlg().ShowMessage("Timeout Error  ", kBoxes[row].type);
  CheckBox(d, c, "Timeout Error  ", kBoxes[row].type);
}

void DownloadEndBelowStartOnlyWarns(Driver& d, Checks& c, int) {
  // 0xFF is one below 0x100, the smallest step that makes the end smaller than the start. As
  // CheckBox accepts a single box, nothing may follow the warning.
  d.Dlg().SetDlgItemText(IDC_DUMP_START, "00000100");
  d.Dlg().SetDlgItemText(IDC_DUMP_END, "000000FF");
  d.Click(IDC_DOWNLOAD);
  CheckBox(d, c, "End Address smaller than Start Address  ", dlg::MB_ICONWARNING);
}

// --- the list -----------------------------------------------------------------------------

template <class Row, size_t N>
void AddRows(std::vector<Case>& out, const char* group, const Row (&rows)[N],
             void (*run)(Driver&, Checks&, int)) {
  // N comes from the array, so a new row becomes a case by itself. The index is all that run
  // receives, so the table given here must be the one that run reads; a mismatch could still
  // compile.
  for (size_t i = 0; i < N; ++i)
    out.push_back({std::string(group) + "_" + rows[i].name, run, static_cast<int>(i)});
}

}  // namespace

// The list is built on the first call and kept until the program ends, so references to it stay
// valid. A new function or table has to be added here to be run.
const std::vector<Case>& AllCases() {
  // Calling the lambda on the spot lets the list be filled step by step and still be const.
  static const std::vector<Case> cases = [] {
    std::vector<Case> out;
    AddRows(out, "start_text", kStartTexts, &StartText);
    out.push_back({"start_state", &StartState, 0});
    AddRows(out, "typing", kTyping, &Typing);
    out.push_back({"first_typing_replaces_start_text", &FirstTypingReplacesStartText, 0});
    out.push_back({"backspace_and_typing_reach_the_global", &BackspaceAndTypingReachTheGlobal, 0});
    AddRows(out, "paste", kPaste, &Paste);
    AddRows(out, "parse_hex_field", kParse, &ParseHexField);
    out.push_back({"fields_feed_their_globals", &FieldsFeedTheirGlobals, 0});
    out.push_back({"file_name_stops_at_visible_width", &FileNameStopsAtVisibleWidth, 0});
    AddRows(out, "enter_target", kEnter, &EnterTarget);
    AddRows(out, "each_enter_posts_its_own_click", kTwoEnters, &EachEnterPostsItsOwnClick);
    out.push_back({"tab_order", &TabOrder, 0});
    out.push_back({"checked_radio_is_the_tab_stop", &CheckedRadioIsTheTabStop, 0});
    AddRows(out, "shift_tab", kShiftTab, &ShiftTab);
    AddRows(out, "ending_key", kEndingKeys, &EndingKey);
    out.push_back(
        {"clicked_button_keeps_focus_and_escape_ends", &ClickedButtonKeepsFocusAndEscapeEnds, 0});
    out.push_back({"radio_click_then_enter_ends", &RadioClickThenEnterEnds, 0});
    out.push_back({"close_box_ends", &CloseBoxEnds, 0});
    out.push_back({"modal_run_ends_with_cancel", &ModalRunEndsWithCancel, 0});
    out.push_back({"poke_value_kept_whole_across_widths", &PokeValueKeptWholeAcrossWidths, 0});
    out.push_back({"edit_at_narrow_width_replaces_value", &EditAtNarrowWidthReplacesValue, 0});
    AddRows(out, "width_click", kWidthClick, &WidthClickLeavesOneRadioPerRow);
    out.push_back(
        {"click_on_checked_radio_changes_nothing", &ClickOnCheckedRadioChangesNothing, 0});
    out.push_back({"peek_width_shows_dashes", &PeekWidthShowsDashes, 0});
    AddRows(out, "message_box", kBoxes, &RecordedBox);
    out.push_back({"download_end_below_start_only_warns", &DownloadEndBelowStartOnlyWarns, 0});
    return out;
  }();
  return cases;
}

}  // namespace window_cases
