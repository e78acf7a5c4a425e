#pragma once

#include <cstdint>
#include <span>

// Dialog templates as plain data: what the dialog layer builds a window from. No Qt here,
// so that the templates in res/ are ordinary constant tables.
namespace dlg {

enum class Kind { Edit, PushButton, RadioButton, GroupBox, Static, Icon };

// Control flags. Each names one style bit of the classic dialog templates.
enum : unsigned {
  kCentred = 1u << 0,      // centred text (fields: centred input)
  kUpperCase = 1u << 1,    // typed and pasted letters appear in upper case
  kTabStop = 1u << 2,      // reached by Tab
  kGroup = 1u << 3,        // opens a group (radio groups, arrow-key movement)
  kHidden = 1u << 4,       // never shown
  kDefault = 1u << 5,      // the dialog's default push button
  kTransparent = 1u << 6,  // drawn over the frame below it
  kVCentred = 1u << 7,     // vertically centred single line of text
  kFlat = 1u << 8,         // flat group box
};

// Window flags of the dialog itself.
enum : unsigned {
  kSystemMenu = 1u << 0,  // close box
  kVisible = 1u << 1,     // shown as soon as it is created
  kAppWindow = 1u << 2,   // has its own task-bar entry
};

inline constexpr int kNoId = -1;

struct ControlTemplate {
  Kind kind;
  int id;
  const char* text;
  int x, y, w, h;  // dialog units
  unsigned flags;
  const char* const* image = nullptr;  // Icon: the picture as XPM text
};

struct DialogTemplate {
  int id;
  const char* caption;
  const char* font;
  int pointSize;
  int x, y, w, h;  // dialog units; x,y relative to the owner's client area
  unsigned flags;
  std::span<const ControlTemplate> controls;  // in template order, which is the tab order
};

// Dialog units to pixels with the dialog font's base units, rounded as the classic
// conversion does (multiply, then divide with rounding to nearest).
constexpr int MulDiv(int value, int numerator, int denominator) {
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}
constexpr int UnitsToPixelsX(int units, int baseX) {
  return MulDiv(units, baseX, 4);
}
constexpr int UnitsToPixelsY(int units, int baseY) {
  return MulDiv(units, baseY, 8);
}

}  // namespace dlg
