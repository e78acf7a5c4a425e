/*
 * Turns a comma-separated fault list, such as "crc,glitch:data:2", into SimFault records. Each
 * item is split again at its colons: the first part picks the kind, the rest are its values,
 * checked strictly by the helpers. The first bad item ends the parse with a message, and the
 * faults read before it are dropped.
 */
#include "sim/SimFaults.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

namespace korvane::cli {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline yields no empty part after a final separator, so it is added here: "crc," becomes
  // "crc" and "", and the caller rejects the empty fault.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

template <typename T>
bool Decimal(const std::string& text, T& value) {
  // The whole text must be the number: "12x" stops short of the end, and a value too large for T
  // sets ec.
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && at == end;
}

bool Probability(const std::string& text, double& value) {
  // strtod alone would also take signs, exponents, hex, "inf" and leading spaces. A second point,
  // as in "0.1.2", passes this filter but fails the end check.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && value >= 0 && value <= 1;
}

}  // namespace

// An empty result always means failure, since an empty list is itself an error; error is written
// only then.
std::vector<SimFault> ParseSimFaults(const std::string& list, std::string& error) {
  using Kind = SimFault::Kind;
  std::vector<SimFault> faults;
  auto bad = [&](const std::string& item, const char* why) {
    error = "--sim-faults: '" + item + "': " + why;
    return std::vector<SimFault>{};
  };
  if (list.empty()) return bad(list, "no fault given");
  for (const std::string& item : Split(list, ',')) {
    if (item.empty()) return bad(item, "an empty fault");
    const std::vector<std::string> f = Split(item, ':');
    // The item is not empty, so Split gives at least one part.
    const std::string& name = f[0];
    SimFault fault{Kind::Crc};
    if (name == "crc" || name == "pull" || name == "flicker") {
      if (f.size() != 1) return bad(item, "takes no value");
      fault.kind = name == "crc" ? Kind::Crc : name == "pull" ? Kind::Pull : Kind::Flicker;
    } else if (name == "stall" || name == "parity" || name == "slow") {
      if (f.size() != 2 || !Decimal(f[1], fault.count))
        return bad(item, "needs one decimal number");
      fault.kind = name == "stall" ? Kind::Stall : name == "parity" ? Kind::Parity : Kind::Slow;
    } else if (name == "glitch") {
      if (f.size() != 3 || (f[1] != "data" && f[1] != "handshake"))
        return bad(item, "needs data or handshake, and the number of reads");
      // SimConsole::Glitch narrows the count to uint8_t, where 256 would become 0.
      if (!Decimal(f[2], fault.count) || fault.count < 1 || fault.count > 255)
        return bad(item, "the number of reads is 1 to 255");
      fault.kind = Kind::Glitch;
      fault.handshake = f[1] == "handshake";
    } else if (name == "random") {
      if (f.size() != 4 || !Decimal(f[1], fault.seed))
        return bad(item, "needs a decimal seed and two probabilities");
      // Flip comes before drop: "random:7:0.01:0" flips about one change in a hundred and drops
      // none.
      if (!Probability(f[2], fault.flip) || !Probability(f[3], fault.drop))
        return bad(item, "the probabilities are decimals from 0 to 1");
      fault.kind = Kind::Random;
    } else {
      return bad(item, "no such fault");
    }
    faults.push_back(fault);
  }
  return faults;
}

}  // namespace korvane::cli
