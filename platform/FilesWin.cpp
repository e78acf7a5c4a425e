#include "platform/FilesWin.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "platform/Files.h"
#include "platform/Utf16.h"

namespace korvane::files {

WinCalls SystemCalls() {
  WinCalls calls;
  calls.createFile = [](const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
  };
  calls.writeFile = [](HANDLE file, const void* data, DWORD count, DWORD* written) {
    return WriteFile(file, data, count, written, nullptr);
  };
  calls.flushFileBuffers = [](HANDLE file) { return FlushFileBuffers(file); };
  calls.moveFileEx = [](const wchar_t* from, const wchar_t* to, DWORD flags) {
    return MoveFileExW(from, to, flags);
  };
  calls.setEndOfFile = [](HANDLE file) { return SetEndOfFile(file); };
  return calls;
}

WinCalls& Calls() {
  static WinCalls calls = SystemCalls();
  return calls;
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// WriteFile and ReadFile count in 32 bits; a gigabyte at a time stays well inside that.
constexpr uint64_t kPiece = 0x40000000;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
  HANDLE Get() const { return m_h; }
  // The close result counts, as a failed write may show only there.
  bool Close() {
    const HANDLE h = m_h;
    m_h = INVALID_HANDLE_VALUE;
    return h == INVALID_HANDLE_VALUE || h == nullptr || CloseHandle(h) != 0;
  }

 private:
  HANDLE m_h;
};

enum class Kind { Missing, Folder, Disk, Device, Unknown };

// What a name is now, without changing it. NUL, CON and pipes are devices.
Kind KindOf(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Kind::Folder;
  // No access asked: the type tells a disk file from a device.
  Handle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.Valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Kind::Missing;
    return attributes == INVALID_FILE_ATTRIBUTES ? Kind::Unknown : Kind::Disk;
  }
  return GetFileType(h.Get()) == FILE_TYPE_DISK ? Kind::Disk : Kind::Device;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    // "C:name" lies in the current folder of drive C.
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2) + L".";
    return L".";
  }
  if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool WriteAll(HANDLE h, const uint8_t* data, uint64_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!Calls().writeFile(h, data, static_cast<DWORD>(std::min(count, kPiece)), &written) ||
        written == 0)
      return false;
    data += written;
    count -= written;
  }
  return true;
}

// The one temporary file that exists at a time, removed if the console closes the program
// (Ctrl+C, Ctrl+Break, the window closed) while it exists.
std::mutex g_tempLock;
std::wstring g_tempName;

BOOL WINAPI RemoveTempOnEnd(DWORD) {
  std::lock_guard<std::mutex> lock(g_tempLock);
  // Opened with FILE_SHARE_DELETE: it goes when the ending process closes its handle.
  if (!g_tempName.empty()) DeleteFileW(g_tempName.c_str());
  g_tempName.clear();
  return FALSE;  // and then whatever would have happened
}

std::wstring RandomSuffix() {
  static std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId());
  static constexpr wchar_t kChars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::wstring suffix = L".";
  for (int i = 0; i < 6; ++i) suffix += kChars[random() % (std::size(kChars) - 1)];
  return suffix + L".tmp";
}

// What a replacement keeps of the file it replaces: Hidden, System and the rest, but not
// read-only, which a file that may be written does not have.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The longest name of one file a Windows file system takes, in UTF-16 units.
constexpr size_t kLongestName = 255;

class TempFile {
 public:
  // attributes: those the new file is to have (the old one's, kept).
  TempFile(const std::wstring& target, DWORD attributes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::wstring name = target + RandomSuffix();
      std::lock_guard<std::mutex> lock(g_tempLock);
      if (!g_tempName.empty()) return;
      HANDLE h = Calls().createFile(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                                    attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
      if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        return;
      }
      m_handle = std::make_unique<Handle>(h);
      m_name = name;
      g_tempName = name;
      SetConsoleCtrlHandler(RemoveTempOnEnd, TRUE);
      return;
    }
  }
  ~TempFile() {
    if (!m_handle) return;
    m_handle->Close();
    std::lock_guard<std::mutex> lock(g_tempLock);
    if (!g_tempName.empty()) DeleteFileW(m_name.c_str());
    g_tempName.clear();
    SetConsoleCtrlHandler(RemoveTempOnEnd, FALSE);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  HANDLE Get() const { return m_handle ? m_handle->Get() : INVALID_HANDLE_VALUE; }
  bool Close() { return m_handle->Close(); }

  // rename cannot replace an existing file on Windows; MoveFileExW can, and with
  // MOVEFILE_WRITE_THROUGH it returns only once the move is on disk.
  bool MoveTo(const std::wstring& target) {
    std::lock_guard<std::mutex> lock(g_tempLock);
    if (g_tempName.empty()) return false;
    if (!Calls().moveFileEx(m_name.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return false;
    g_tempName.clear();
    m_handle.reset();
    SetConsoleCtrlHandler(RemoveTempOnEnd, FALSE);
    return true;
  }

 private:
  std::unique_ptr<Handle> m_handle;
  std::wstring m_name;
};

bool SetSize(HANDLE h, uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && Calls().setEndOfFile(h);
}

// Where a replacement cannot be made (the file held open without delete sharing, a name
// too long for a temporary one beside it): the file itself written, its room reserved
// first, so that a full disk leaves the old contents, only grown. A file made here that
// could not be written whole goes again.
bool OverwriteInPlace(const std::wstring& path, const uint8_t* data, uint64_t count, bool isNew) {
  Handle h(Calls().createFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              isNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!h.Valid()) return false;
  LARGE_INTEGER old{};
  bool ok = GetFileSizeEx(h.Get(), &old);
  const uint64_t oldSize = ok ? static_cast<uint64_t>(old.QuadPart) : 0;
  if (ok && count > oldSize && !SetSize(h.Get(), count)) {
    SetSize(h.Get(), oldSize);
    ok = false;
  }
  ok = ok && SetFilePointerEx(h.Get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) &&
       WriteAll(h.Get(), data, count) && SetSize(h.Get(), count) &&
       Calls().flushFileBuffers(h.Get());
  ok = h.Close() && ok;
  if (!ok && isNew) DeleteFileW(path.c_str());
  return ok;
}

bool NameTooLongBeside(const std::wstring& target) {
  const size_t slash = target.find_last_of(L"\\/:");
  const size_t name = target.size() - (slash == std::wstring::npos ? 0 : slash + 1);
  return name + RandomSuffix().size() > kLongestName;
}

// Written to a new file beside the target, flushed to disk, and only then moved over it:
// the old contents stay until every byte is there. The new file has the old one's
// attributes (Hidden and the rest).
bool Replace(const std::wstring& target, const uint8_t* data, uint64_t count, bool exists) {
  if (NameTooLongBeside(target)) return OverwriteInPlace(target, data, count, !exists);
  const DWORD before = exists ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
  TempFile temp(target, before == INVALID_FILE_ATTRIBUTES ? 0 : before & kKeptAttributes);
  if (temp.Get() == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILENAME_EXCED_RANGE)
      return OverwriteInPlace(target, data, count, !exists);
    return false;
  }
  if (!WriteAll(temp.Get(), data, count) || !Calls().flushFileBuffers(temp.Get()) || !temp.Close())
    return false;
  if (temp.MoveTo(target)) return true;
  // Refused while another program holds the file open without delete sharing (with write
  // sharing, or CanWrite would have said no): written in place, as the POSIX form does when
  // its rename is refused. The temporary file goes with temp.
  const DWORD error = GetLastError();
  return exists && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
         OverwriteInPlace(target, data, count, false);
}

// NUL, CON, a pipe: written as they are, as /dev/null is on Linux.
bool WriteInPlace(const std::wstring& path, const uint8_t* data, uint64_t count) {
  Handle h(Calls().createFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!h.Valid()) return false;
  return WriteAll(h.Get(), data, count) && h.Close();
}

}  // namespace

SourceFile::~SourceFile() {
  Close();
}

void SourceFile::Close() {
  if (m_handle != -1) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  m_size = 0;
}

OpenResult SourceFile::Open(const std::string& path) {
  Close();
  const std::wstring wide = korvane::ToUtf16(path);
  if (wide.empty()) return OpenResult::NotFound;
  // A folder does not open as a file on Windows; it is refused as on Linux, not missing.
  if (KindOf(wide) == Kind::Folder) return OpenResult::NotReadable;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenResult::NotFound;
  m_handle = reinterpret_cast<intptr_t>(h);
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0)
    return Close(), OpenResult::NotReadable;
  m_size = static_cast<uint64_t>(size.QuadPart);
  return OpenResult::Ok;
}

bool SourceFile::ReadWhole(uint8_t* data) {
  if (m_handle == -1) return false;
  const HANDLE h = reinterpret_cast<HANDLE>(m_handle);
  for (uint64_t done = 0; done < m_size;) {
    DWORD got = 0;
    const DWORD piece = static_cast<DWORD>(std::min(m_size - done, kPiece));
    if (!ReadFile(h, data + done, piece, &got, nullptr) || got == 0) return false;
    done += got;
  }
  // One byte more would be a file that grew since it was measured.
  uint8_t more;
  DWORD got = 0;
  return ReadFile(h, &more, 1, &got, nullptr) && got == 0;
}

bool CanWrite(const std::string& path) {
  const std::wstring wide = korvane::ToUtf16(path);
  if (wide.empty()) return false;
  switch (KindOf(wide)) {
    case Kind::Folder:
    case Kind::Unknown:
      return false;
    case Kind::Device:
      return true;
    case Kind::Disk: {
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
      // Held open by another program that shares no writing: not even in place. Opened
      // without a change, and closed again.
      Handle h(
          CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
      return h.Valid();
    }
    case Kind::Missing: {
      const DWORD folder = GetFileAttributesW(FolderOf(wide).c_str());
      return folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY);
    }
  }
  return false;
}

void FileLock::Release() {
  if (m_handle != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(m_handle, -1)));
}

bool FileLock::Take(const std::string& path, const std::function<void()>& waiting) {
  if (m_handle != -1) return false;
  const std::wstring wide = ToUtf16(path + ".lock");
  if (wide.empty()) return false;
  // Shared in every way: the lock is the byte range, not the handle.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const bool held = GetLastError() == ERROR_LOCK_VIOLATION;
    if (held && waiting) waiting();
    if (!held || !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      CloseHandle(h);
      return false;
    }
  }
  m_handle = reinterpret_cast<intptr_t>(h);
  return true;
}

bool WriteWhole(const std::string& path, const uint8_t* data, uint64_t count) {
  const std::wstring wide = korvane::ToUtf16(path);
  if (wide.empty()) return false;
  switch (KindOf(wide)) {
    case Kind::Folder:
    case Kind::Unknown:
      return false;
    case Kind::Device:
      return WriteInPlace(wide, data, count);
    case Kind::Missing:
      return Replace(wide, data, count, false);
    case Kind::Disk:
      return Replace(wide, data, count, true);
  }
  return false;
}

}  // namespace korvane::files
