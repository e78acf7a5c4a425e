/*
 * Turns a --port text into a PortChoice, and a choice back into the name shown in messages. The
 * text's prefix selects a row of the backends' table, and that row's parse function gets the rest;
 * rows that take an address come back here to have it checked. The finished choice points at its
 * row, and a null pointer stands for the first one. A refused text gives an empty optional with
 * the reason in error.
 */
#include "platform/PortChoice.h"

#include <cctype>
#include <cstdio>

#include "platform/PortBackend.h"

namespace korvane {

namespace {

// Only a is upper-cased, so b must be given in capitals. Both must end together: LPT against LPT1
// stops with the 1 left over and does not match.
bool EqualNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

std::string Hex(unsigned value) {
  char shown[8];
  std::snprintf(shown, sizeof shown, "0x%X", value);
  return shown;
}

}  // namespace

PortChoice DefaultPortChoice() {
  PortChoice choice;
  choice.backend = &PortBackends().front();
#ifndef _WIN32
  // The ppdev backend opens path, which is empty by default.
  choice.path = kFirstPpdevDevice;
#endif
  return choice;
}

std::optional<PortChoice> ParsePortChoice(const std::string& text, std::string& error) {
  if (text.empty()) {
    error = std::string("--port needs ") +
            (PortBackends().front().argument[0] == 'D' ? "a device" : "a port");
    return std::nullopt;
  }
  const PortBackend* chosen = &PortBackends().front();
  std::string rest = text;
  for (const PortBackend& backend : PortBackends()) {
    const std::string prefix = backend.prefix;
    // An empty prefix would match every text, so that row is passed over and stays the fallback
    // set above.
    if (!prefix.empty() && text.compare(0, prefix.size(), prefix) == 0) {
      chosen = &backend;
      rest = text.substr(prefix.size());
    }
  }
  std::optional<PortChoice> choice = chosen->parse(rest, error);
  // The parse functions leave backend null, so the row is recorded here.
  if (choice) choice->backend = chosen;
  return choice;
}

std::optional<uint16_t> ParsePortAddress(const std::string& text, const std::string& what,
                                         const char* orElse, std::string& error) {
  // The addresses the BIOS gives the three ports of a PC.
  constexpr struct {
    const char* name;
    uint16_t address;
  } kNamed[] = {{"LPT1", 0x378}, {"LPT2", 0x278}, {"LPT3", 0x3BC}};
  for (const auto& named : kNamed) {
    if (EqualNoCase(text, named.name)) return named.address;
  }
  const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string hex = text.substr(prefixed ? 2 : 0);
  // At most four digits keeps the value within 0xFFFF, so neither stoul nor the cast to uint16_t
  // can overflow.
  bool isHex = !hex.empty() && hex.size() <= 4;
  for (const char c : hex) {
    isHex = isHex && std::isxdigit(static_cast<unsigned char>(c)) != 0;
  }
  if (!isHex) {
    error = "--port " + what +
            ": not a port: give LPT1, LPT2, LPT3, the data port's address (such as 0x278 or "
            "0xD010)" +
            orElse;
    return std::nullopt;
  }
  const unsigned long value = std::stoul(hex, nullptr, 16);
  // Below 0x100 lie the PC's own controllers (interrupts, DMA, timer, keyboard), and the
  // PCI configuration ports at 0xCF8: a wrong write there can hang the machine.
  if (value < 0x100 || (value >= 0xCF8 && value <= 0xCFF) || value % 4 != 0) {
    // The multiple-of-4 reason wins when both apply: 0x61 leaves remainder 1 and gets it, though
    // it is also below 0x100.
    error = "--port " + what + ": no parallel port's data port can be at " +
            Hex(static_cast<unsigned>(value)) +
            (value % 4 != 0 ? " (it is at a multiple of 4, such as 0x378, 0x278 or 0xD010)"
                            : " (that is the PC's own hardware)");
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::string PortName(const PortChoice& choice) {
  const PortBackend* backend = choice.backend ? choice.backend : &PortBackends().front();
  if (backend->prefix[0] != '\0') return backend->prefix + Hex(choice.address);
#ifdef _WIN32
  return Hex(choice.address);
#else
  return choice.path;
#endif
}

}  // namespace korvane
