#include "platform/Inpout32PortIo.h"

#include <windows.h>

#include <cstdio>
#include <utility>

#include "platform/FilesWin.h"
#include "platform/LptPorts.h"
#include "platform/Utf16.h"

namespace korvane {

namespace {

// The DLL must match the program's word size.
constexpr const char* kWordSize = sizeof(void*) == 4 ? "32-bit" : "64-bit";

// The system's text for code; what stands for the %1 of texts such as "%1 is not a valid
// Win32 application", which would otherwise be shown as it is.
std::string SystemMessage(DWORD code, const std::string& what) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  if (message.empty()) return "error " + std::to_string(code);
  std::string narrow = korvane::ToUtf8(message);
  for (size_t at = narrow.find("%1"); at != std::string::npos;
       at = narrow.find("%1", at + what.size()))
    narrow.replace(at, 2, what);
  return narrow + " (error " + std::to_string(code) + ")";
}

std::wstring ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? korvane::ToUtf8(std::wstring(path, n)) : std::string();
}

// The word size a PE file was built for, from its header's machine field: "32-bit",
// "64-bit", or empty when the file is no PE file of either.
std::string WordSizeOf(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  unsigned char head[4096] = {};
  DWORD got = 0;
  const bool read = ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  if (!read || got < 0x40 || head[0] != 'M' || head[1] != 'Z') return {};
  const DWORD pe =
      head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | static_cast<DWORD>(head[0x3F]) << 24;
  if (pe > got - 6 || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] || head[pe + 3])
    return {};
  switch (head[pe + 4] | head[pe + 5] << 8) {
    case IMAGE_FILE_MACHINE_I386:
      return "32-bit";
    case IMAGE_FILE_MACHINE_AMD64:
      return "64-bit";
    default:
      return {};
  }
}

// The file name of a path, as Windows compares names.
bool NamedLikeThePortDll(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const std::wstring name =
      korvane::ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
  return CompareStringOrdinal(name.c_str(), -1, korvane::ToUtf16(kPortDllName).c_str(), -1, TRUE) ==
         CSTR_EQUAL;
}

// GetProcAddress gives an untyped pointer; passing it through void(*)() says the cast to
// the real signature is meant.
template <class Fn>
Fn Bind(HMODULE module, WORD ordinal) {
  const FARPROC proc = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  return proc == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

Inpout32PortIo::Inpout32PortIo(std::string dll, uint16_t base)
    : m_dll(std::move(dll)), m_base(base) {}

Inpout32PortIo::~Inpout32PortIo() {
  if (m_module != nullptr) FreeLibrary(static_cast<HMODULE>(m_module));
}

bool Inpout32PortIo::Open() {
  if (m_tried) return Loaded();
  m_tried = true;
  const std::string what = m_dll.empty() ? kPortDllName : m_dll;
  HMODULE module = nullptr;
  DWORD error = 0;
  std::wstring tried = korvane::ToUtf16(m_dll);  // the file whose header tells a wrong word size
  if (!m_dll.empty()) {
    const std::wstring path = korvane::ToUtf16(m_dll);
    module = path.empty() ? nullptr
                          : LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    error = path.empty() ? ERROR_INVALID_NAME : GetLastError();
  } else {
    const std::wstring beside = ProgramDirectory() + korvane::ToUtf16(kPortDllName);
    module = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    error = GetLastError();
    tried = beside;
    if (module == nullptr && (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)) {
      // Not beside the program: the system's search path, without the current directory,
      // where any file of that name could be waiting.
      module = LoadLibraryExW(korvane::ToUtf16(kPortDllName).c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
      error = GetLastError();
      // Vista and 7 without their loader update know no such flag: the plain search there.
      if (module == nullptr && error == ERROR_INVALID_PARAMETER) {
        module = LoadLibraryW(korvane::ToUtf16(kPortDllName).c_str());
        error = GetLastError();
      }
    }
  }
  if (module == nullptr) {
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
        error == ERROR_PATH_NOT_FOUND)
      m_error = what + ": not found: put " + kPortDllName + " (the " + kWordSize +
                " port-I/O DLL) beside the program" +
                (m_dll.empty() ? ", in " + korvane::ToUtf8(ProgramDirectory()) : std::string()) +
                ". It is a free download (INSTALL.txt says where), with the driver that reaches "
                "the port; that driver "
                "needs administrator rights once: start the program the first time with "
                "\"Run as administrator\"";
    else if (error == ERROR_BAD_EXE_FORMAT) {
      // What the system calls "not a valid Win32 application": say which word size.
      const std::string size = WordSizeOf(tried);
      if (!size.empty() && size != kWordSize)
        m_error = what + " is a " + size + " DLL; this program needs the " + kWordSize + " one";
      else
        m_error = what + ": cannot be loaded: it is not a " + kWordSize + " Windows DLL (error " +
                  std::to_string(error) + ")";
    } else
      m_error = what + ": cannot be loaded: " + SystemMessage(error, what);
    return false;
  }
  m_read = Bind<ReadFn>(module, 1);
  m_write = Bind<WriteFn>(module, 2);
  m_loadedFrom = ModulePath(module);
  if (!Loaded()) {
    const std::string file = m_loadedFrom.empty() ? what : m_loadedFrom;
    // Told to put a file of its own name in its place, the user would be none the wiser.
    m_error =
        file +
        ": does not export ordinal 1 (read a port byte) and ordinal 2 (write a port byte): " +
        (NamedLikeThePortDll(file)
             ? std::string("it is another DLL of that name, not the ") + kWordSize + " port-I/O DLL"
             : std::string("it is not the port-I/O DLL: use ") + kPortDllName);
    m_read = nullptr;
    m_write = nullptr;
    FreeLibrary(module);
    return false;
  }
  m_module = module;
  return true;
}

uint16_t Inpout32PortIo::Mapped(uint16_t port) const {
  if (port < kDataPort || port > kDataPort + 2) return port;
  return static_cast<uint16_t>(m_base + (port - kDataPort));
}

uint16_t Inpout32PortIo::ReadPort(uint16_t port) {
  if (!Open()) return 0xFF;
  const auto value = static_cast<uint8_t>(m_read(static_cast<short>(Mapped(port))));
  if (port == kStatusPort) {
    ++m_statusReads;
    if (value != 0xFF) m_sawOtherThanFF = true;
  }
  return value;
}

void Inpout32PortIo::WritePort(uint16_t port, uint16_t value) {
  if (Open()) m_write(static_cast<short>(Mapped(port)), static_cast<short>(value & 0xFF));
}

// A cable's port shows the Busy input inverted in bit 7: with the console's lines idle
// and Busy left open it reads 0x7F, never 0xFF on every read.
std::string Inpout32PortIo::NoPortHint() const {
  if (m_statusReads == 0 || m_sawOtherThanFF) return {};
  char address[8];
  std::snprintf(address, sizeof address, "0x%X", static_cast<unsigned>(m_base));
  return std::string("reads 0xFF: no parallel port at ") + address + "? try --port";
}

}  // namespace korvane
