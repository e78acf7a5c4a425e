#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The transfer files, and the only place that opens them: an upload is read whole with its
// size known exactly before the first byte, a download lands whole or not at all, and
// neither ever waits on a FIFO or a device. Names are UTF-8, passed as typed; a relative
// name resolves against the current directory. Each operating system has its own form of
// these few calls (Files*.cpp); nothing here depends on one.
namespace korvane::files {

enum class OpenResult {
  Ok,
  NotFound,     // the name cannot be opened for reading at all
  NotReadable,  // it opens, but is not a file whose size can be known exactly (a folder,
                // a FIFO, a terminal, a character device)
};

// An upload file, open for reading until Close or destruction.
class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  OpenResult Open(const std::string& path);
  // Its size in bytes, exact, once Open returned Ok.
  uint64_t Size() const { return m_size; }
  // Exactly Size() bytes into data; false on a read error, a short read, or a file that
  // holds more than it measured.
  bool ReadWhole(uint8_t* data);
  void Close();

 private:
  intptr_t m_handle = -1;  // the form's own handle, -1 when closed
  uint64_t m_size = 0;
};

// Before a transfer starts: false when path plainly cannot be written (no such folder, a
// folder, a link loop, no permission on the file or, where it would be created, on its
// folder). Changes nothing, and never opens a FIFO or device (a reader would see its end).
// What only writing shows (a full disk) WriteWhole finds.
bool CanWrite(const std::string& path);

// After the transfer: on true, path (or the file a symbolic link at path leads to, created
// if missing) holds exactly the count bytes. On false, nothing that was there has changed
// and nothing new is left behind, except where the file had to be written in place (see
// the form) and the write failed after it began: the file keeps its old length, but some
// of its bytes may be new.
//
// An existing file is replaced only when that keeps it what it was: its owner, group and
// mode (never set-id bits), its other hard links; otherwise it is written in place. A
// temporary file beside it is removed if the program is interrupted or terminated while it
// exists, and the program then ends as it would have.
bool WriteWhole(const std::string& path, const uint8_t* data, uint64_t count);

// An exclusive lock on a file for as long as it lives, between programs: two that lock the
// same file never hold it at once. It is taken on a file beside it, path + ".lock" (on POSIX
// systems beside the file a symbolic link leads to), made for the purpose and removed again
// when the lock ends (on Windows left there: a file that is being removed keeps its name
// while any program has it open). Where no such file can be made (a folder the user cannot
// write, a name with no room for ".lock") it is taken on the file itself, or, while that
// does not exist yet, not at all; a program that waited on a file another one then replaced
// starts again on the new one.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for as long as another program holds it, calling waiting() once before. False
  // when it cannot be taken at all.
  bool Take(const std::string& path, const std::function<void()>& waiting);
  // Ends it now (the destructor does otherwise).
  void Release();

 private:
  intptr_t m_handle = -1;  // the form's own handle, -1 when not held
  std::string m_removeOnRelease;
};

// Called once at the start of a program: a file size limit (`ulimit -f`) then makes a write
// fail, as a full disk would, instead of ending the program with SIGXFSZ in the middle of a
// file. Nothing to do on Windows.
#ifdef _WIN32
inline void TakeFileSizeLimitAsWriteError() {}
#else
void TakeFileSizeLimitAsWriteError();
#endif

}  // namespace korvane::files
