#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The Windows form of the file layer reaches the system through this table, so that a test
// can make a write fail the way a full disk would. Each entry has the call's own contract:
// failure with the reason in GetLastError.
namespace korvane::files {

struct WinCalls {
  std::function<HANDLE(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags)>
      createFile;
  std::function<BOOL(HANDLE file, const void* data, DWORD count, DWORD* written)> writeFile;
  std::function<BOOL(HANDLE file)> flushFileBuffers;
  std::function<BOOL(const wchar_t* from, const wchar_t* to, DWORD flags)> moveFileEx;
  // Where a file written in place reserves its room.
  std::function<BOOL(HANDLE file)> setEndOfFile;
};

// The real calls.
WinCalls SystemCalls();

// The table in use; a test changes entries and puts them back with ScopedCalls.
WinCalls& Calls();

class ScopedCalls {
 public:
  ScopedCalls() : m_saved(Calls()) {}
  ~ScopedCalls() { Calls() = m_saved; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  WinCalls m_saved;
};

}  // namespace korvane::files
