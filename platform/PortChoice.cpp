#include "platform/PortChoice.h"

#include <cctype>
#include <cstdio>

namespace korvane {

namespace {

[[maybe_unused]] bool EndsWithDll(const std::string& text) {
  if (text.size() < 4) return false;
  std::string tail = text.substr(text.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

[[maybe_unused]] bool EqualNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

PortChoice DefaultPortChoice() {
#ifdef _WIN32
  return {};
#else
  return {0x378, "/dev/parport0"};
#endif
}

std::optional<PortChoice> ParsePortChoice(const std::string& text, std::string& error) {
  PortChoice choice = DefaultPortChoice();
  if (text.empty()) {
#ifdef _WIN32
    error = "--port needs a port";
#else
    error = "--port needs a device";
#endif
    return std::nullopt;
  }
#ifdef _WIN32
  if (EndsWithDll(text)) {
    choice.path = text;
    return choice;
  }
  // The addresses the BIOS gives the three ports of a PC.
  constexpr struct {
    const char* name;
    uint16_t address;
  } kNamed[] = {{"LPT1", 0x378}, {"LPT2", 0x278}, {"LPT3", 0x3BC}};
  for (const auto& named : kNamed) {
    if (EqualNoCase(text, named.name)) {
      choice.address = named.address;
      return choice;
    }
  }
  const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string hex = text.substr(prefixed ? 2 : 0);
  bool isHex = !hex.empty() && hex.size() <= 4;
  for (const char c : hex) {
    isHex = isHex && std::isxdigit(static_cast<unsigned char>(c)) != 0;
  }
  if (!isHex) {
    error = "--port " + text +
            ": not a port: give LPT1, LPT2, LPT3, the data port's address (such as 0x278 or "
            "0xD010) or a DLL file ending in .dll";
    return std::nullopt;
  }
  const unsigned long value = std::stoul(hex, nullptr, 16);
  // Below 0x100 lie the PC's own controllers (interrupts, DMA, timer, keyboard), and the
  // PCI configuration ports at 0xCF8: a wrong write there can hang the machine.
  if (value < 0x100 || (value >= 0xCF8 && value <= 0xCFF) || value % 4 != 0) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "0x%lX", value);
    error = "--port " + text + ": no parallel port's data port can be at " + shown +
            (value % 4 != 0 ? " (it is at a multiple of 4, such as 0x378, 0x278 or 0xD010)"
                            : " (that is the PC's own hardware)");
    return std::nullopt;
  }
  choice.address = static_cast<uint16_t>(value);
#else
  choice.path = text;
#endif
  return choice;
}

std::string PortName(const PortChoice& choice) {
#ifdef _WIN32
  char shown[8];
  std::snprintf(shown, sizeof shown, "0x%X", static_cast<unsigned>(choice.address));
  return shown;
#else
  return choice.path;
#endif
}

}  // namespace korvane
