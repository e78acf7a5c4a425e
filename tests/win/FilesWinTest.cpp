// The Windows form of the file layer, on real files, with the system's calls made to fail
// where only an injected failure shows the case (a full disk).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ops/Operations.h"
#include "platform/Files.h"
#include "platform/FilesWin.h"
#include "platform/Utf16.h"
#include "sim/SimConsole.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace korvane::files {
namespace {

namespace fs = std::filesystem;
using korvane::testing::TempDir;

const std::vector<uint8_t> kOld{'o', 'l', 'd'};
const std::vector<uint8_t> kNew(5000, 0x5A);

// Names outside any single ANSI code page: Greek, Cyrillic, CJK.
const std::string kWideName = "\xCE\xA9\xD0\x96\xE4\xB8\xAD.bin";

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    names.push_back(korvane::ToUtf8(entry.path().filename().wstring()));
  std::sort(names.begin(), names.end());
  return names;
}

std::string Utf8(const fs::path& path) {
  return korvane::ToUtf8(path.wstring());
}

// The test's own reads and writes by UTF-16 name: a narrow name would pass through the
// ANSI code page, the very fault the layer avoids.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Each write through the layer fails once more than limit bytes were asked for in all.
void FillDiskAfter(uint64_t limit) {
  auto written = std::make_shared<uint64_t>(0);
  const auto real = Calls().writeFile;
  Calls().writeFile = [=](HANDLE h, const void* data, DWORD count, DWORD* done) {
    if (*written + count > limit) {
      const DWORD room = static_cast<DWORD>(limit - *written);
      if (room == 0) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
      }
      count = room;
    }
    const BOOL ok = real(h, data, count, done);
    *written += *done;
    return ok;
  };
}

TEST(FilesWin, WriteWholeReplacesOrLeavesAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> inject;  // may be empty
    bool ok;
  };
  const Case cases[] = {
      {"plain", {}, true},
      {"a full disk at the first byte", [] { FillDiskAfter(0); }, false},
      {"a full disk at the last byte", [] { FillDiskAfter(kNew.size() - 1); }, false},
      {"a failed flush",
       [] {
         Calls().flushFileBuffers = [](HANDLE) {
           SetLastError(ERROR_DISK_FULL);
           return FALSE;
         };
       },
       false},
      {"a failed move",
       [] {
         Calls().moveFileEx = [](const wchar_t*, const wchar_t*, DWORD) {
           SetLastError(ERROR_WRITE_PROTECT);
           return FALSE;
         };
       },
       false},
      // As Windows refuses to move over a file another program holds: written in place.
      {"a refused move",
       [] {
         Calls().moveFileEx = [](const wchar_t*, const wchar_t*, DWORD) {
           SetLastError(ERROR_ACCESS_DENIED);
           return FALSE;
         };
       },
       true},
      // The room for it reserved first: a full disk leaves the old contents.
      {"a refused move, then no room in place",
       [] {
         Calls().moveFileEx = [](const wchar_t*, const wchar_t*, DWORD) {
           SetLastError(ERROR_SHARING_VIOLATION);
           return FALSE;
         };
         Calls().setEndOfFile = [](HANDLE) {
           SetLastError(ERROR_DISK_FULL);
           return FALSE;
         };
       },
       false},
  };
  for (const Case& c : cases) {
    for (const std::string& name : {std::string("DUMP.BIN"), kWideName}) {
      TempDir dir;
      const fs::path target = dir.Path() / korvane::ToUtf16(name);
      WriteFile(target, kOld);
      ScopedCalls restore;
      if (c.inject) c.inject();
      EXPECT_EQ(WriteWhole(Utf8(target), kNew.data(), kNew.size()), c.ok) << c.what << " " << name;
      EXPECT_EQ(ReadFile(target), c.ok ? kNew : kOld) << c.what << " " << name;
      EXPECT_EQ(Names(dir), std::vector<std::string>{name}) << c.what << ": no temporary file left";
    }
  }
}

TEST(FilesWin, WriteWholeToWhatIsNoPlainFile) {
  TempDir dir;
  fs::create_directory(dir.Path() / "sub");
  WriteFile(dir.Path() / "held.bin", kOld);
  WriteFile(dir.Path() / "locked.bin", kOld);
  // Held open by another program that shares writing but not deletion: the move fails, and
  // the file is written in place. Held without write sharing: not written at all.
  HANDLE held = CreateFileW((dir.Path() / "held.bin").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  HANDLE locked = CreateFileW((dir.Path() / "locked.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"a new file", Utf8(dir.Path() / "new.bin"), true},
      {"NUL, written in place", "NUL", true},
      {"a folder", Utf8(dir.Path() / "sub"), false},
      {"no such folder", Utf8(dir.Path() / "missing" / "x.bin"), false},
      {"a file held open without delete sharing", Utf8(dir.Path() / "held.bin"), true},
      {"a file held open without write sharing", Utf8(dir.Path() / "locked.bin"), false},
      {"not UTF-8", Utf8(dir.Path()) + "\\\xFF.bin", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WriteWhole(c.path, kNew.data(), kNew.size()), c.ok) << c.what;
  EXPECT_FALSE(CanWrite(Utf8(dir.Path() / "locked.bin")));
  EXPECT_TRUE(CanWrite(Utf8(dir.Path() / "held.bin")));
  CloseHandle(held);
  CloseHandle(locked);
  EXPECT_EQ(ReadFile(dir.Path() / "new.bin"), kNew);
  EXPECT_EQ(ReadFile(dir.Path() / "held.bin"), kNew);
  EXPECT_EQ(ReadFile(dir.Path() / "locked.bin"), kOld);
  EXPECT_TRUE(fs::is_empty(dir.Path() / "sub"));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"held.bin", "locked.bin", "new.bin", "sub"}));
}

// Names too long for a temporary name beside them (up to the 255 a name may have) are
// written in place, new or old; and a replacement keeps the old file's attributes.
TEST(FilesWin, LongNamesInPlaceAndAttributesKept) {
  struct Case {
    const char* what;
    size_t length;
    bool exists;
    DWORD attributes;  // of the old file
  };
  const Case cases[] = {
      {"a new name of 245", 245, false, 0},
      {"an old name of 245", 245, true, 0},
      {"a new name of 255", 255, false, 0},
      {"an old name of 255", 255, true, 0},
      {"a hidden file", 8, true, FILE_ATTRIBUTE_HIDDEN},
      {"a hidden system file", 8, true, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"a hidden file with a long name", 250, true, FILE_ATTRIBUTE_HIDDEN},
      {"a plain name of 240", 240, true, FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::wstring name = std::wstring(c.length - 4, L'n') + L".BIN";
    const fs::path target = dir.Path() / name;
    if (c.exists) {
      WriteFile(target, kOld);
      ASSERT_EQ(ReadFile(target), kOld) << c.what;
      if (c.attributes) {
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), c.attributes)) << c.what;
      }
    }
    ASSERT_TRUE(CanWrite(Utf8(target))) << c.what;
    EXPECT_TRUE(WriteWhole(Utf8(target), kNew.data(), kNew.size())) << c.what;
    EXPECT_EQ(ReadFile(target), kNew) << c.what;
    const DWORD now = GetFileAttributesW(target.c_str());
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(now & kept, c.attributes & kept) << c.what << ": attributes " << std::hex << now;
    EXPECT_EQ(Names(dir), std::vector<std::string>{korvane::ToUtf8(name)}) << c.what;
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(FilesWin, CanWriteChangesNothing) {
  TempDir dir;
  fs::create_directory(dir.Path() / "sub");
  WriteFile(dir.Path() / "plain.bin", kOld);
  WriteFile(dir.Path() / "ro.bin", kOld);
  ASSERT_TRUE(SetFileAttributesW((dir.Path() / "ro.bin").c_str(), FILE_ATTRIBUTE_READONLY));
  struct Case {
    const char* what;
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"an existing file", Utf8(dir.Path() / "plain.bin"), true},
      {"a new name", Utf8(dir.Path() / korvane::ToUtf16(kWideName)), true},
      {"NUL", "NUL", true},
      {"a read-only file", Utf8(dir.Path() / "ro.bin"), false},
      {"a folder", Utf8(dir.Path() / "sub"), false},
      {"no such folder", Utf8(dir.Path() / "missing" / "x.bin"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanWrite(c.path), c.ok) << c.what;
  SetFileAttributesW((dir.Path() / "ro.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"plain.bin", "ro.bin", "sub"}));
}

TEST(FilesWin, SourceFileOpensOnlyFilesOfKnownSize) {
  TempDir dir;
  fs::create_directory(dir.Path() / "sub");
  WriteFile(dir.Path() / korvane::ToUtf16(kWideName), kNew);
  WriteFile(dir.Path() / "empty.bin", {});
  struct Case {
    const char* what;
    std::string path;
    OpenResult result;
    uint64_t size;
  };
  const Case cases[] = {
      {"a file with a wide name", Utf8(dir.Path() / korvane::ToUtf16(kWideName)), OpenResult::Ok,
       kNew.size()},
      {"an empty file", Utf8(dir.Path() / "empty.bin"), OpenResult::Ok, 0},
      {"missing", Utf8(dir.Path() / "none.bin"), OpenResult::NotFound, 0},
      {"a folder", Utf8(dir.Path() / "sub"), OpenResult::NotReadable, 0},
      {"NUL", "NUL", OpenResult::NotReadable, 0},
  };
  for (const Case& c : cases) {
    SourceFile file;
    EXPECT_EQ(file.Open(c.path), c.result) << c.what;
    EXPECT_EQ(file.Size(), c.size) << c.what;
    if (c.result != OpenResult::Ok) continue;
    std::vector<uint8_t> data(c.size);
    EXPECT_TRUE(file.ReadWhole(data.data())) << c.what;
    EXPECT_EQ(data, ReadFile(fs::path(korvane::ToUtf16(c.path)))) << c.what;
  }
  // A file that grew after it was measured is not read as whole.
  SourceFile file;
  ASSERT_EQ(file.Open(Utf8(dir.Path() / "empty.bin")), OpenResult::Ok);
  WriteFile(dir.Path() / "empty.bin", kOld);
  uint8_t none = 0;
  EXPECT_FALSE(file.ReadWhole(&none));
}

// What RLIMIT_FSIZE shows on Linux: the whole operation on a disk that fills up.
TEST(FilesWin, ADownloadOntoAFullDiskLeavesTheOldFile) {
  using namespace korvane::testing;
  TempDir dir;
  const fs::path file = dir.Path() / "DUMP.BIN";
  const std::string path = Utf8(file);
  WriteFile(file, kOld);
  SimConsole console;
  Events events;
  CountingLink link(console.Port(), events);
  RecordingUi ui(link, events);
  Operations ops(link, ui);
  {
    ScopedCalls restore;
    FillDiskAfter(4096);
    EXPECT_EQ(ops.Download(0x2000, 0x3FFF, path), Outcome::FileError);
  }
  EXPECT_EQ(events, (Events{"begin:8192", "reset", Shown(kCannotWrite), "end"}));
  EXPECT_EQ(ReadFile(file), kOld);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"DUMP.BIN"});
  // With room again, the same download lands.
  EXPECT_EQ(ops.Download(0x2000, 0x3FFF, path), Outcome::Ok);
  EXPECT_EQ(ReadFile(file), console.Read(0x2000, 0x2000));
}

// A file held open by another program: with write sharing the download lands in it; without,
// it is refused before anything is sent.
TEST(FilesWin, ADownloadOntoAHeldFile) {
  using namespace korvane::testing;
  TempDir dir;
  SimConsole console;
  for (DWORD share : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}, DWORD{FILE_SHARE_READ}}) {
    const bool writable = share & FILE_SHARE_WRITE;
    const fs::path file = dir.Path() / (writable ? "SHARED.BIN" : "LOCKED.BIN");
    WriteFile(file, kOld);
    HANDLE held =
        CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Events events;
    CountingLink link(console.Port(), events);
    RecordingUi ui(link, events);
    Operations ops(link, ui);
    EXPECT_EQ(ops.Download(0x2000, 0x2FFF, Utf8(file)),
              writable ? Outcome::Ok : Outcome::FileError);
    CloseHandle(held);
    if (writable) {
      EXPECT_EQ(ReadFile(file), console.Read(0x2000, 0x1000));
    } else {
      EXPECT_EQ(events, (Events{Shown(kCannotWrite)}));
      EXPECT_EQ(ReadFile(file), kOld);
    }
  }
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"LOCKED.BIN", "SHARED.BIN"}));
}

}  // namespace
}  // namespace korvane::files
