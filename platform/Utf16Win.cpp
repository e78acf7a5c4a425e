/*
 * Converts between UTF-8 and UTF-16 in two passes of the Windows calls: the first only counts the
 * units needed, the second fills a string of that size.
 */
#include "platform/Utf16.h"

#include <windows.h>

namespace korvane {

std::wstring ToUtf16(std::string_view utf8, BadText bad) {
  if (utf8.empty()) return {};
  // With the flag, a bad sequence makes the call return 0, which leads to the empty result below.
  const DWORD flags = bad == BadText::Refuse ? MB_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  // The input length is passed explicitly, so n includes no terminating null.
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string ToUtf8(std::wstring_view utf16, BadText bad) {
  if (utf16.empty()) return {};
  const DWORD flags = bad == BadText::Refuse ? WC_ERR_INVALID_CHARS : 0;
  const int size = static_cast<int>(utf16.size());
  const int n =
      WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace korvane
