#pragma once

#include "platform/DialogTemplate.h"

// The program's resources as compiled-in data.
namespace res {

inline constexpr int IDD_CONSOLE = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDD_BUSY = 136;
inline constexpr int IDI_BUSY = 149;

// The main window's controls, by the ids its template gives them.
inline constexpr int IDC_EXECUTE = 1000;
inline constexpr int IDC_DOWNLOAD = 1001;
inline constexpr int IDC_UPLOAD = 1002;
inline constexpr int IDC_DATA_IN = 1003;  // the line monitor's two displays
inline constexpr int IDC_LINE0 = 1004;    // the line test's two buttons
inline constexpr int IDC_LINE1 = 1005;
inline constexpr int IDC_PEEK_RESULT = 1007;
inline constexpr int IDC_POKE = 1008;
inline constexpr int IDC_PEEK = 1009;
inline constexpr int IDC_HANDSHAKE_IN = 1010;
inline constexpr int IDC_DUMP_START = 1017;
inline constexpr int IDC_DUMP_END = 1018;
inline constexpr int IDC_DUMP_FILE = 1019;
inline constexpr int IDC_UPLOAD_START = 1020;
inline constexpr int IDC_UPLOAD_FILE = 1021;
inline constexpr int IDC_ADDRESS = 1022;
inline constexpr int IDC_POKE_VALUE = 1023;
inline constexpr int IDC_POKE8 = 1134;  // the poke width's radio buttons, then the peek's
inline constexpr int IDC_POKE16 = 1135;
inline constexpr int IDC_POKE32 = 1136;
inline constexpr int IDC_PEEK8 = 1137;
inline constexpr int IDC_PEEK16 = 1138;
inline constexpr int IDC_PEEK32 = 1139;

// The main window and the busy box.
const dlg::DialogTemplate& ConsoleTemplate();
const dlg::DialogTemplate& BusyTemplate();

// Icon 128 (16 x 16) and icon 149 (32 x 32), as XPM text.
extern const char* const kIcon128[];
extern const char* const kIcon149[];

}  // namespace res
