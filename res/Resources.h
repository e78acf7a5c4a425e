#pragma once

#include "platform/DialogTemplate.h"

// The program's resources as compiled-in data.
namespace res {

inline constexpr int IDD_CONSOLE = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDD_BUSY = 136;
inline constexpr int IDI_BUSY = 149;

// The main window and the busy box.
const dlg::DialogTemplate& ConsoleTemplate();
const dlg::DialogTemplate& BusyTemplate();

// Icon 128 (16 x 16) and icon 149 (32 x 32), as XPM text.
extern const char* const kIcon128[];
extern const char* const kIcon149[];

}  // namespace res
