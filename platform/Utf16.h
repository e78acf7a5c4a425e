#pragma once

// Windows only: text is UTF-8 inside the program and UTF-16 at the system's calls, so that
// a name outside the ANSI code page works. Declared without windows.h, whose macros would
// rename the dialog layer's names wherever this is included first.
#include <string>
#include <string_view>

namespace korvane {

// What a conversion does with a sequence that is not valid in its encoding.
enum class BadText {
  Refuse,   // the whole result is empty: a file name must never quietly become another
  Replace,  // each bad sequence becomes U+FFFD: text shown to a person
};

std::wstring ToUtf16(std::string_view utf8, BadText bad = BadText::Refuse);
std::string ToUtf8(std::wstring_view utf16, BadText bad = BadText::Refuse);

}  // namespace korvane
