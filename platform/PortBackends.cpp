// The table of the ways to the cable's parallel port: the only place that knows which this
// build has.
#include <cctype>
#include <string>

#include "platform/PortBackend.h"

#ifdef _WIN32
#include "platform/Inpout32PortIo.h"
#else
#include "platform/DirectPortIo.h"
#include "platform/PpdevPortIo.h"
#endif

namespace korvane {

namespace {

#ifdef _WIN32
// Compares a lower-cased copy of the last four characters, so INPOUT32.DLL counts too; the length
// test keeps substr from starting before the text.
bool EndsWithDll(const std::string& text) {
  if (text.size() < 4) return false;
  std::string tail = text.substr(text.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

// This backend's prefix is empty, so text is the whole --port text and serves as its own name in
// messages. A DLL name leaves the address at 0x378; an address leaves path empty, so the DLL is
// looked for in the usual places.
std::optional<PortChoice> ParseInpout32(const std::string& text, std::string& error) {
  PortChoice choice;
  if (EndsWithDll(text)) {
    choice.path = text;
    return choice;
  }
  const std::optional<uint16_t> address =
      ParsePortAddress(text, text, " or a DLL file ending in .dll", error);
  if (!address) return std::nullopt;
  choice.address = *address;
  return choice;
}

std::unique_ptr<BackendPort> MakeInpout32(const PortChoice& choice) {
  return std::make_unique<Inpout32PortIo>(choice.path, choice.address);
}

// ParsePortChoice reads the first letter of argument: D makes its message ask for a device,
// anything else for a port.
constexpr PortBackend kBackends[] = {
    {"inpout32", "", "PORT",
     "the cable's parallel port: LPT1 (0x378, the default), LPT2, LPT3, its data port's "
     "address (such as 0xD010), or the port-I/O DLL to load, a name ending in .dll (default "
     "INPOUT32.dll, beside the program first)",
     ParseInpout32, MakeInpout32},
};
#else
// Takes whatever it is given, so a wrong device name shows only when the port is opened.
std::optional<PortChoice> ParsePpdev(const std::string& text, std::string&) {
  PortChoice choice;
  choice.path = text;
  return choice;
}

std::unique_ptr<BackendPort> MakePpdev(const PortChoice& choice) {
  return std::make_unique<PpdevPortIo>(choice.path);
}

// The prefix is already cut off, so it is put back for messages: for io:0x279, text is 0x279 and
// the error names io:0x279.
std::optional<PortChoice> ParseDirect(const std::string& text, std::string& error) {
  const std::optional<uint16_t> address = ParsePortAddress(text, "io:" + text, "", error);
  if (!address) return std::nullopt;
  PortChoice choice;
  choice.address = *address;
  return choice;
}

std::unique_ptr<BackendPort> MakeDirect(const PortChoice& choice) {
  return std::make_unique<DirectPortIo>(choice.address);
}

constexpr PortBackend kPpdev{"ppdev",    "",
                             "DEVICE",   "the ppdev device of the cable (default /dev/parport0)",
                             ParsePpdev, MakePpdev};
constexpr PortBackend kDirect{
    "io",
    "io:",
    "io:ADDRESS",
    "io:ADDRESS drives the port at ADDRESS (LPT1-3, 0x378, 0xD010) with the processor's own "
    "port instructions, no system call an access: for root or CAP_SYS_RAWIO",
    ParseDirect,
    MakeDirect};
#if defined(__x86_64__) || defined(__i386__)
constexpr PortBackend kBackends[] = {kPpdev, kDirect};
#else
// Without the direct row nothing claims the io: prefix, so io:0x378 goes to ppdev as a device
// name.
constexpr PortBackend kBackends[] = {kPpdev};
#endif
#endif

}  // namespace

// The rows have static storage, so the pointers to them kept in a PortChoice stay valid.
std::span<const PortBackend> PortBackends() {
  return kBackends;
}

std::unique_ptr<BackendPort> MakePort(const PortChoice& choice) {
  const PortBackend* backend = choice.backend ? choice.backend : &PortBackends().front();
  return backend->make(choice);
}

std::string PortHelp() {
  std::string text;
  for (const PortBackend& backend : PortBackends()) {
    if (!text.empty()) text += "; ";
    text += backend.help;
  }
  return text;
}

}  // namespace korvane
