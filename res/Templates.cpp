/*
 * Holds the layout of the main window and the busy box as constant tables, which the two functions
 * at the end hand out by reference. Each control row gives kind, id, text, left, top, width,
 * height and styles, and each template adds the window's own title, font, place and size to its
 * rows. Positions count from the window's corner, not from the group box drawn around a control,
 * so moving a frame means moving everything inside it as well. Rows with kNoId are labels, frames
 * and the icon, which cannot be told apart by id.
 */
#include "res/Resources.h"

namespace res {
namespace {

using dlg::ControlTemplate;
using dlg::Kind;
using dlg::kNoId;
// Shared by the four address fields and the poke value, so a change here alters all five. The
// upper-case style makes the hexadecimal digits a to f look the same however they are typed.
constexpr unsigned kAddressField = dlg::kCentred | dlg::kUpperCase | dlg::kTabStop;
// File names on Linux are case-sensitive, so there the two file-name fields keep the case
// as typed; an upper-case style would make most paths unreachable. Windows does not tell
// cases apart in file names, and the fields carry the style as all the others do.
#ifdef _WIN32
constexpr unsigned kFileField = dlg::kUpperCase | dlg::kTabStop;
#else
constexpr unsigned kFileField = dlg::kTabStop;
#endif
// Four of the five titles lie across the top edge of a group box whose own text is empty.
// "Upload", for example, starts at 1 and is 8 high, while its frame starts at 2; both are centred
// on 209 (193 + 32 / 2 and 143 + 132 / 2).
constexpr unsigned kTitle = dlg::kCentred | dlg::kTransparent;

// In template order: the place in this list is the tab order.
constexpr ControlTemplate kConsoleControls[] = {
    {Kind::Edit, IDC_DUMP_START, "", 18, 17, 45, 12, kAddressField},  // 1
    {Kind::Edit, IDC_DUMP_END, "", 80, 17, 45, 12, kAddressField},    // 2
    {Kind::Edit, IDC_DUMP_FILE, "", 46, 49, 84, 12, kFileField},      // 3
    {Kind::PushButton, IDC_DOWNLOAD, "Download Data to File", 11, 67, 120, 17, dlg::kTabStop},
    {Kind::Edit, IDC_UPLOAD_START, "", 155, 17, 45, 12, kAddressField},  // 5
    {Kind::Edit, IDC_UPLOAD_FILE, "", 184, 49, 84, 12, kFileField},      // 6
    {Kind::PushButton, IDC_UPLOAD, "Upload Data from File", 149, 67, 120, 17, dlg::kTabStop},
    {Kind::PushButton, IDC_EXECUTE, "Execute", 218, 17, 44, 21, dlg::kTabStop},  // 8
    {Kind::Edit, IDC_ADDRESS, "", 18, 109, 45, 12, kAddressField},               // 9
    {Kind::Edit, IDC_POKE_VALUE, "", 80, 108, 45, 12, kAddressField},            // 10
    {Kind::PushButton, IDC_POKE, "Poke", 131, 108, 32, 12, dlg::kTabStop},       // 11
    {Kind::RadioButton, IDC_POKE8, "08", 81, 123, 22, 10, dlg::kGroup},          // 12
    {Kind::RadioButton, IDC_POKE16, "16", 112, 123, 24, 10, 0},                  // 13
    {Kind::RadioButton, IDC_POKE32, "32", 141, 123, 24, 10, 0},                  // 14
    {Kind::PushButton, IDC_PEEK, "Peek", 182, 108, 32, 12, dlg::kTabStop | dlg::kGroup},
    {Kind::RadioButton, IDC_PEEK8, "08", 183, 123, 22, 10, dlg::kGroup},  // 16
    {Kind::RadioButton, IDC_PEEK16, "16", 213, 123, 24, 10, 0},           // 17
    {Kind::RadioButton, IDC_PEEK32, "32", 243, 123, 24, 10, 0},           // 18
    {Kind::PushButton, IDC_LINE0, "Line 0", 11, 152, 28, 17, dlg::kTabStop | dlg::kGroup},
    {Kind::PushButton, IDC_LINE1, "Line 1", 44, 152, 28, 17, dlg::kTabStop},  // 20
    {Kind::PushButton, 1, "Reset", 145, 141, 32, 9, dlg::kTabStop | dlg::kHidden},
    {Kind::PushButton, 2, "Exit", 184, 141, 27, 8,
     dlg::kDefault | dlg::kTabStop | dlg::kHidden},                             // 22
    {Kind::Static, IDC_DATA_IN, "Static", 80, 156, 13, 11, dlg::kCentred},      // 23
    {Kind::Static, kNoId, "Start Address", 20, 33, 45, 8, 0},                   // 24
    {Kind::Static, kNoId, "End Address", 82, 33, 41, 8, 0},                     // 25
    {Kind::GroupBox, kNoId, "", 5, 2, 132, 89, 0},                              // 26
    {Kind::GroupBox, kNoId, "", 12, 8, 57, 36, 0},                              // 27
    {Kind::GroupBox, kNoId, "", 74, 8, 57, 36, 0},                              // 28
    {Kind::GroupBox, kNoId, "", 102, 148, 20, 21, 0},                           // 29
    {Kind::Static, kNoId, "Start Address", 157, 33, 45, 8, 0},                  // 30
    {Kind::GroupBox, kNoId, "", 5, 143, 123, 32, 0},                            // 31
    {Kind::GroupBox, kNoId, "", 149, 8, 57, 36, 0},                             // 32
    {Kind::GroupBox, kNoId, "", 143, 2, 132, 89, 0},                            // 33
    {Kind::Static, kNoId, "Filename :", 12, 51, 33, 8, 0},                      // 34
    {Kind::Static, kNoId, "Filename :", 150, 51, 33, 8, 0},                     // 35
    {Kind::GroupBox, kNoId, "", 133, 143, 142, 32, 0},                          // 36
    {Kind::Static, kNoId, "Connection Test", 37, 142, 60, 8, kTitle},           // 37
    {Kind::Static, kNoId, "Upload", 193, 1, 32, 8, kTitle},                     // 38
    {Kind::Static, kNoId, "Download", 52, 1, 39, 8, kTitle},                    // 39
    {Kind::GroupBox, kNoId, "", 211, 8, 57, 36, 0},                             // 40
    {Kind::Static, IDC_PEEK_RESULT, "Static", 222, 110, 38, 9, dlg::kCentred},  // 41
    {Kind::GroupBox, kNoId, "", 219, 104, 44, 17, 0},                           // 42
    {Kind::GroupBox, kNoId, "", 5, 92, 270, 49, 0},                             // 43
    {Kind::GroupBox, kNoId, "", 12, 99, 57, 36, 0},                             // 44
    {Kind::Static, kNoId, "Address", 27, 123, 31, 8, 0},                        // 45
    {Kind::GroupBox, kNoId, "", 74, 99, 96, 36, 0},                             // 46
    {Kind::GroupBox, kNoId, "", 175, 99, 94, 36, 0},                            // 47
    {Kind::Static, kNoId, "Address Manipulation", 102, 92, 76, 8, kTitle},      // 48
    {Kind::Static, kNoId, "Korvane, advanced P.C. to NeoGeo Communication and Control protocol.",
     139, 152, 130, 18, kTitle},                                                  // 49
    {Kind::GroupBox, kNoId, "", 77, 148, 20, 21, 0},                              // 50
    {Kind::Static, IDC_HANDSHAKE_IN, "Static", 105, 156, 13, 11, dlg::kCentred},  // 51
};
static_assert(std::size(kConsoleControls) == 51);

// The rows reach 275 across (133 + 142) and 175 down (143 + 32), so the size of 280 by 178 leaves
// a margin of 5 and 3; a row placed further out needs a larger window.
constexpr dlg::DialogTemplate kConsole{IDD_CONSOLE,
                                       "Korvane v1.2",
                                       "Microsoft Sans Serif",
                                       8,
                                       0,
                                       0,
                                       280,
                                       178,
                                       dlg::kSystemMenu | dlg::kVisible | dlg::kAppWindow,
                                       kConsoleControls};

// The icon row alone has a ninth value, the XPM text to draw. The address of an extern array is a
// constant expression, so the table can be constexpr although the picture is defined in another
// file. The text spans 43 to 121 and stays within the flat frame, which spans 39 to 123.
constexpr ControlTemplate kBusyControls[] = {
    {Kind::Static, kNoId, "Communicating, Wait...", 43, 16, 78, 15, dlg::kCentred | dlg::kVCentred},
    {Kind::Icon, kNoId, "", 12, 12, 21, 20, 0, kIcon149},
    {Kind::GroupBox, kNoId, "", 5, 1, 125, 40, 0},
    {Kind::GroupBox, kNoId, "", 39, 8, 84, 27, dlg::kFlat},
};

// The outer frame ends at 130 across and 41 down, which leaves a margin of 5 on both sides within
// 135 by 46.
constexpr dlg::DialogTemplate kBusy{IDD_BUSY, "Tethra", "MS Sans Serif", 8, 70, 48, 135,
                                    46,       0,        kBusyControls};

}  // namespace

// The reference stays valid for the whole run, and the template is a compile-time constant, so it
// can be read even while other static objects are still being initialised.
const dlg::DialogTemplate& ConsoleTemplate() {
  return kConsole;
}
const dlg::DialogTemplate& BusyTemplate() {
  return kBusy;
}

}  // namespace res
