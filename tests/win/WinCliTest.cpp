// korvane-cli.exe as a user runs it on Windows: from a folder of its own, with the port DLL
// beside it (our stand-in, on the simulated console or a fixed status), a decoy, or none.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FilesWin.h"
#include "platform/Inpout32PortIo.h"
#include "platform/LptPorts.h"
#include "platform/Utf16.h"
#include "sim/SimConsole.h"
#include "tests/support/TempDir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RandomBytes;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TempDir;
using testing::WriteFile;

fs::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}
// Built beside this test: bin/ holds the programs, standin/ the DLLs.
fs::path Cli() {
  return ProgramFolder() / "korvane-cli.exe";
}
fs::path StandinDll(const char* which) {
  return ProgramFolder().parent_path() / "standin" / (std::string(which) + "-INPOUT32.dll");
}

struct Result {
  DWORD status = 0;
  std::string raw;  // standard output as written
  std::string out, err;
  std::string log;  // the stand-in's record of the ports, if it was loaded
  ULONGLONG ms = 0;
};

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
  }
  ~ScopedEnvironment() { SetEnvironmentVariableA(m_name, nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* m_name;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program's text streams end lines in CR LF, as Windows text does; the tests compare
// the lines.
std::string Unix(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

HANDLE Inheritable(const fs::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A folder with the program (korvane-cli.exe unless told) in it and, if dll is given, that
// DLL as INPOUT32.dll.
class Install {
 public:
  explicit Install(const char* dll = nullptr, const fs::path& program = Cli()) {
    fs::copy_file(program, m_dir.Path() / program.filename());
    m_program = m_dir.Path() / program.filename();
    if (dll != nullptr) fs::copy_file(StandinDll(dll), m_dir.Path() / "INPOUT32.dll");
  }
  const TempDir& Dir() const { return m_dir; }

  // Runs the program with args from another folder, so that nothing is found in the
  // current directory by accident. status and fault set up the stand-in.
  Result Exec(const std::string& args, const std::string& status = "",
              const std::string& fault = "", const std::string& base = "") const {
    const fs::path log = m_dir.Path() / "wire.log";
    fs::remove(log);
    ScopedEnvironment logVar("KORVANE_STANDIN_LOG", log.string());
    ScopedEnvironment statusVar("KORVANE_STANDIN_STATUS", status);
    ScopedEnvironment faultVar("KORVANE_STANDIN_FAULT", fault);
    ScopedEnvironment baseVar("KORVANE_STANDIN_BASE", base);
    const fs::path out = m_dir.Path() / "stdout.txt", err = m_dir.Path() / "stderr.txt";
    HANDLE outHandle = Inheritable(out), errHandle = Inheritable(err);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = outHandle;
    start.hStdError = errHandle;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + m_program.wstring() + L"\" " + korvane::ToUtf16(args);
    const fs::path elsewhere = fs::temp_directory_path();
    Result run;
    const ULONGLONG began = GetTickCount64();
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        elsewhere.c_str(), &start, &process);
    CloseHandle(outHandle);
    CloseHandle(errHandle);
    if (!started) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      return run;
    }
    WaitForSingleObject(process.hProcess, 60000);
    run.ms = GetTickCount64() - began;
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.raw = Slurp(out);
    run.out = Unix(run.raw);
    run.err = Unix(Slurp(err));
    run.log = Slurp(log);
    return run;
  }

 private:
  TempDir m_dir;
  fs::path m_program;
};

std::vector<std::string> Lines(const std::string& text, char kind) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == kind) lines.push_back(line);
  return lines;
}

TEST(WinCli, WithoutThePortDllItExits69NamingTheDll) {
  Install bare;
  const Result run = bare.Exec("peek 100000");
  EXPECT_EQ(run.status, 69u);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, StartsWith("korvane-cli: INPOUT32.dll: not found: put INPOUT32.dll"));
  // Which folder, where the DLL is to be had, and the one step its driver needs.
  EXPECT_THAT(run.err, HasSubstr("beside the program, in " + bare.Dir().Path().string()));
  EXPECT_THAT(run.err, HasSubstr("free download"));
  EXPECT_THAT(run.err, HasSubstr("needs administrator rights once"));
}

TEST(WinCli, ADllOfTheOtherWordSizeIsToldAsSuch) {
#ifndef KORVANE_OTHER_WORD_SIZE_DLL
  GTEST_SKIP() << "no compiler for the other word size";
#endif
  Install other("other");
  const Result run = other.Exec("peek 100000");
  EXPECT_EQ(run.status, 69u);
  EXPECT_EQ(run.err, sizeof(void*) == 4
                         ? "korvane-cli: INPOUT32.dll is a 64-bit DLL; this program needs the "
                           "32-bit one\n"
                         : "korvane-cli: INPOUT32.dll is a 32-bit DLL; this program needs the "
                           "64-bit one\n");
}

TEST(WinCli, ADllWithoutOrdinalsOneAndTwoIsRefused) {
  Install decoy("decoy");
  const Result run = decoy.Exec("peek 100000");
  EXPECT_EQ(run.status, 69u);
  EXPECT_THAT(run.err, HasSubstr("INPOUT32.dll: does not export ordinal 1"));
  // Not told to replace it with a file of its own name.
  EXPECT_THAT(run.err, HasSubstr(std::string("it is another DLL of that name, not the ") +
                                 (sizeof(void*) == 4 ? "32-bit" : "64-bit") + " port-I/O DLL"));
  EXPECT_THAT(run.err, Not(HasSubstr("use INPOUT32.dll")));
  EXPECT_EQ(run.log, "") << "the decoy's functions were called";
}

TEST(WinCli, PeekThroughTheDllBesideTheProgram) {
  Install standin("standin");
  const Result run = standin.Exec("peek 100000 --width 32");
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.raw, "10111213\r\n");
  EXPECT_EQ(run.err, "");
  // Only the data port written, the idle byte first; only the status port read.
  const std::vector<std::string> writes = Lines(run.log, 'W');
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), "W 0378 F7");
  for (const std::string& w : writes) EXPECT_THAT(w, StartsWith("W 0378 "));
  const std::vector<std::string> reads = Lines(run.log, 'R');
  ASSERT_EQ(reads.size(), 1u) << run.log;
  EXPECT_THAT(reads[0], StartsWith("R 0379 "));
}

TEST(WinCli, PortNamesTheDllToLoad) {
  Install bare;
  const std::string dll = StandinDll("standin").string();
  const Result run = bare.Exec("--port \"" + dll + "\" peek 100000 --width 8");
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.out, "10\n");
  const Result decoy = bare.Exec("--port \"" + StandinDll("decoy").string() + "\" peek 0");
  EXPECT_EQ(decoy.status, 69u);
  EXPECT_THAT(decoy.err, HasSubstr("decoy-INPOUT32.dll: does not export ordinal 1"));
  EXPECT_THAT(decoy.err, HasSubstr("it is not the port-I/O DLL: use INPOUT32.dll"));
}

TEST(WinCli, DownloadAndUploadWithVerifyOf64KiB) {
  Install standin("standin");
  const fs::path dump = standin.Dir().Path() / "DUMP.BIN";
  Result run = standin.Exec("dump 0 FFFF \"" + dump.string() + "\"");
  EXPECT_EQ(run.status, 0u) << run.err;
  std::vector<uint8_t> expected(0x10000);
  for (uint32_t a = 0; a < expected.size(); ++a) expected[a] = SimConsole::InitialByte(a);
  EXPECT_EQ(ReadFile(dump.string()), expected);
  EXPECT_EQ(Lines(run.log, 'W').front(), "W 0378 F7");

  // Over the old file: rename cannot do that on Windows.
  run = standin.Exec("dump 10 1F \"" + dump.string() + "\"");
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(ReadFile(dump.string()),
            std::vector<uint8_t>(expected.begin() + 0x10, expected.begin() + 0x20));

  const fs::path up = standin.Dir().Path() / "UPLOAD.BIN";
  WriteFile(up.string(), RandomBytes(0x10000, 11));
  run = standin.Exec("upload 200000 \"" + up.string() + "\" --verify");
  EXPECT_EQ(run.status, 0u) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(WinCli, NamesOutsideTheAnsiCodePage) {
  Install standin("standin");
  // Greek, Cyrillic and CJK in one name: no single ANSI code page holds them all.
  const std::wstring name = korvane::ToUtf16("\xCE\xA9\xD0\x96\xE4\xB8\xAD");
  const fs::path dump = standin.Dir().Path() / (name + L".bin");
  const fs::path trace = standin.Dir().Path() / (name + L".vcd");
  const Result run = standin.Exec("--trace \"" + korvane::ToUtf8(trace.wstring()) +
                                  "\" dump 0 3F \"" + korvane::ToUtf8(dump.wstring()) + "\"");
  EXPECT_EQ(run.status, 0u) << run.err;
  std::ifstream in(dump, std::ios::binary);
  const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  EXPECT_EQ(got.size(), 64u);
  EXPECT_GT(fs::file_size(trace), 0u);
}

TEST(WinCli, StatusesOfEveryOutcome) {
  Install standin("standin");
  struct Case {
    const char* what;
    std::string args, status, fault;
    DWORD exit;
    const char* err;
  };
  const std::string dir = standin.Dir().Path().string();
  const std::string folderUnread = "korvane-cli: Cannot Read from File: " + dir + "\n";
  const Case cases[] = {
      {"ok", "peek 0", "", "", 0, ""},
      {"time-out", "peek 0", "7F", "", 1,
       "korvane-cli: Timeout Error; no answer from the console: is its responder running?\n"},
      {"parity", "peek 0", "", "parity", 2, "korvane-cli: Error in Data Transfer\n"},
      {"CRC", "dump 0 FF \"" + dir + "\\d.bin\"", "", "crc", 3,
       "korvane-cli: Download Error, CRC32 does not match\n"},
      {"file", "dump 0 FF \"" + dir + "\\missing\\d.bin\"", "", "", 4,
       "korvane-cli: Cannot Write to File\n"},
      {"folder to upload", "upload 0 \"" + dir + "\"", "", "", 4, folderUnread.c_str()},
      {"usage", "peek", "", "", 64, nullptr},
  };
  for (const Case& c : cases) {
    const Result run = standin.Exec(c.args, c.status, c.fault);
    EXPECT_EQ(run.status, c.exit) << c.what << ": " << run.err;
    if (c.err != nullptr) {
      EXPECT_EQ(run.err, c.err) << c.what;
    }
  }
}

TEST(WinCli, ATimeOutComesAfter500Ms) {
  Install standin("standin");
  // Both input lines inactive for ever: no answer to bit 7 of the command.
  const Result run = standin.Exec("peek 0", "7F");
  EXPECT_EQ(run.status, 1u);
  EXPECT_GE(run.ms, 500u);
  // The idle byte, then bit 7 of the command, and nothing after the missing answer but
  // the reset.
  EXPECT_EQ(Lines(run.log, 'W'),
            (std::vector<std::string>{"W 0378 F7", "W 0378 F5", "W 0378 FF", "W 0378 F7"}));
}

TEST(WinCli, LinesAndPulseOnTheDataAndStatusPorts) {
  Install standin("standin");
  struct LinesCase {
    const char* status;
    const char* out;
  };
  const LinesCase cases[] = {
      {"00", "data-in 1 (Select, pin 13)\nhandshake-in 1 (Paper End, pin 12)\n"},
      {"10", "data-in 0 (Select, pin 13)\nhandshake-in 1 (Paper End, pin 12)\n"},
      {"20", "data-in 1 (Select, pin 13)\nhandshake-in 0 (Paper End, pin 12)\n"},
      {"F8", "data-in 0 (Select, pin 13)\nhandshake-in 0 (Paper End, pin 12)\n"},
  };
  for (const LinesCase& c : cases) {
    const Result run = standin.Exec("lines", c.status);
    EXPECT_EQ(run.status, 0u) << c.status;
    EXPECT_EQ(run.out, c.out) << c.status;
    EXPECT_EQ(Lines(run.log, 'W'), std::vector<std::string>{}) << c.status;
    EXPECT_EQ(Lines(run.log, 'R'), std::vector<std::string>{"R 0379 1"}) << c.status;
  }
  const Result zero = standin.Exec("pulse 0", "7F");
  EXPECT_EQ(zero.status, 0u);
  EXPECT_EQ(zero.out, "data-out, D0 (pin 2): asserted (low) for one second\n");
  EXPECT_GE(zero.ms, 1000u);
  EXPECT_EQ(Lines(zero.log, 'W'), (std::vector<std::string>{"W 0378 FE", "W 0378 FF"}));
  const Result one = standin.Exec("pulse 1", "7F");
  EXPECT_EQ(one.out, "clock-out, D1 (pin 3): asserted (low) for one second\n");
  EXPECT_EQ(Lines(one.log, 'W'), (std::vector<std::string>{"W 0378 FD", "W 0378 FF"}));
}

// --port names the port by its LPT name or its data port's address; the program touches
// that address and the next one, nothing else.
TEST(WinCli, PortTakesAnLptNameOrAnAddress) {
  Install standin("standin");
  struct Case {
    const char* port;
    const char* base;  // where the stand-in's cable is
  };
  const Case cases[] = {{"0x278", "278"},   {"LPT2", "278"},  {"lpt3", "3BC"},
                        {"0xD010", "D010"}, {"d010", "D010"}, {"LPT1", "378"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    char data[8], status[8];
    const unsigned long base = std::strtoul(c.base, nullptr, 16);
    std::snprintf(data, sizeof data, "W %04lX ", base);
    std::snprintf(status, sizeof status, "R %04lX ", base + 1);
    const Result run =
        standin.Exec(std::string("--port ") + c.port + " peek 100000 --width 32", "", "", c.base);
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(run.out, "10111213\n");
    for (const std::string& w : Lines(run.log, 'W')) EXPECT_THAT(w, StartsWith(data));
    const std::vector<std::string> reads = Lines(run.log, 'R');
    ASSERT_EQ(reads.size(), 1u) << run.log;
    EXPECT_THAT(reads[0], StartsWith(status));
  }
  // The line monitor's one sample: the status port at 0x279 and nothing else.
  const Result lines = standin.Exec("--port 0x278 lines", "", "", "278");
  EXPECT_EQ(lines.status, 0u) << lines.err;
  EXPECT_EQ(lines.out, "data-in 0 (Select, pin 13)\nhandshake-in 0 (Paper End, pin 12)\n");
  EXPECT_EQ(lines.log, "R 0279 1\n");
}

TEST(WinCli, PortRefusesWhatIsNoParallelPort) {
  Install standin("standin");
  const struct {
    const char* port;
    const char* says;
  } cases[] = {
      {"0x379", "no parallel port's data port can be at 0x379 (it is at a multiple of 4"},
      {"0x60", "no parallel port's data port can be at 0x60 (that is the PC's own hardware)"},
      {"0xCF8", "no parallel port's data port can be at 0xCF8 (that is the PC's own hardware)"},
      {"0x10000", "not a port: give LPT1, LPT2, LPT3"},
      {"LPT4", "not a port: give LPT1, LPT2, LPT3"},
      {"INPOUT32", "or a DLL file ending in .dll"},
  };
  for (const auto& c : cases) {
    const Result run = standin.Exec(std::string("--port ") + c.port + " peek 100000");
    EXPECT_EQ(run.status, 64u) << c.port;
    EXPECT_THAT(run.err, HasSubstr(std::string("--port ") + c.port + ": ")) << c.port;
    EXPECT_THAT(run.err, HasSubstr(c.says)) << c.port;
    EXPECT_EQ(run.log, "") << c.port;  // the port never touched
  }
}

// A bus that reads 0xFF at the address: no port there, and the message says so with the
// address used; a port whose cable is pulled (0x7F) is a console that does not answer.
TEST(WinCli, AStatusOf0xFFOnEveryReadHintsAtTheWrongAddress) {
  Install standin("standin");
  const Result first = standin.Exec("peek 100000", "FF");
  EXPECT_EQ(first.status, 1u);
  EXPECT_EQ(first.err,
            "korvane-cli: Timeout Error; reads 0xFF: no parallel port at 0x378? try --port\n");
  const Result moved = standin.Exec("--port 0xD010 peek 100000", "", "", "278");
  EXPECT_EQ(moved.status, 1u);
  EXPECT_EQ(moved.err,
            "korvane-cli: Timeout Error; reads 0xFF: no parallel port at 0xD010? try --port\n");
  const Result lines = standin.Exec("lines", "FF");
  EXPECT_EQ(lines.status, 0u);
  EXPECT_EQ(lines.err, "korvane-cli: reads 0xFF: no parallel port at 0x378? try --port\n");
  const Result pulled = standin.Exec("peek 100000", "7F");
  EXPECT_THAT(pulled.err, HasSubstr("is its responder running?"));
}

// OpenSystemPort, which the window's program calls before its window opens.
TEST(WinSystemPort, OpensTheDllBesideTheProgramOrSaysWhy) {
  const fs::path program = ProgramFolder() / "win_system_port.exe";
  struct Case {
    const char* dll;
    DWORD status;
    const char* err;
  };
  const Case cases[] = {
      {"standin", 0, ""},
      {"decoy", 69, "INPOUT32.dll: does not export ordinal 1"},
      {nullptr, 69, "INPOUT32.dll: not found: put INPOUT32.dll"},
  };
  for (const Case& c : cases) {
    const Result run = Install(c.dll, program).Exec("");
    EXPECT_EQ(run.status, c.status) << (c.dll ? c.dll : "none");
    EXPECT_THAT(run.err, HasSubstr(c.err)) << (c.dll ? c.dll : "none");
  }
}

// The window's port, as korvane.exe --port chooses it: the idle byte written before the
// choice waits for it, and only the port chosen is touched.
TEST(WinSystemPort, TheWindowsPortIsTheOneChosen) {
  const Install standin("standin", ProgramFolder() / "win_system_port.exe");
  const Result first = standin.Exec("");
  EXPECT_EQ(first.status, 0u) << first.err;
  EXPECT_EQ(first.log, "W 0378 F7\nR 0379 1\n");
  const Result second = standin.Exec("0x278", "", "", "278");
  EXPECT_EQ(second.status, 0u) << second.err;
  EXPECT_EQ(second.log, "W 0278 F7\nR 0279 1\n");
  const Result refused = standin.Exec("0x27A");
  EXPECT_EQ(refused.status, 64u);
  EXPECT_EQ(refused.log, "");
  EXPECT_EQ(first.out, "");
  // Nothing at the address: the time-out's box says so, with the address.
  const Result nothing = standin.Exec("0xD010");
  EXPECT_EQ(nothing.status, 0u) << nothing.err;
  EXPECT_EQ(nothing.out, "reads 0xFF: no parallel port at 0xD010? try --port\n");
}

// The binding itself, in this process.
TEST(Inpout32PortIo, BindsByOrdinalAndSaysWhyNot) {
  TempDir dir;
  WriteFile(dir / "text.dll", {'n', 'o', 't', ' ', 'a', ' ', 'D', 'L', 'L'});
  struct Case {
    const char* what;
    std::string dll;
    bool loads;
    const char* error;
  };
  const Case cases[] = {
      {"stand-in", StandinDll("standin").string(), true, ""},
      {"decoy", StandinDll("decoy").string(), false, "does not export ordinal 1"},
      {"missing", dir / "none.dll", false, "not found"},
      {"not a DLL", dir / "text.dll", false, "cannot be loaded"},
#ifdef KORVANE_OTHER_WORD_SIZE_DLL
      {"other word size", StandinDll("other").string(), false,
       sizeof(void*) == 4
           ? "other-INPOUT32.dll is a 64-bit DLL; this program needs the 32-bit one"
           : "other-INPOUT32.dll is a 32-bit DLL; this program needs the 64-bit one"},
#endif
  };
  for (const Case& c : cases) {
    Inpout32PortIo port(c.dll);
    EXPECT_EQ(port.Open(), c.loads) << c.what;
    EXPECT_EQ(port.Loaded(), c.loads) << c.what;
    EXPECT_THAT(port.Error(), HasSubstr(c.error)) << c.what;
    if (!c.loads) {
      // Unusable: every line reads inactive and nothing is written anywhere.
      EXPECT_EQ(port.ReadPort(kStatusPort), 0xFFu) << c.what;
      port.WritePort(kDataPort, 0xF7);
    }
  }
}

}  // namespace
}  // namespace korvane
