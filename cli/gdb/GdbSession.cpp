/*
 * Answers gdb's remote protocol for a console that is never really stopped: memory can be read and
 * written, while registers other than fp and pc are reported as unavailable.
 * Conversation::Receive() has the reader split raw bytes into events, passes each packet to
 * GdbSession::Handle() and frames the replies. Handle() picks the request by its first character
 * or its name and reaches the console through GdbTarget. An address set through the pc waits in
 * m_nextExecute until a resume sends it as Execute. A Reply without packets means the request is
 * not supported, unless it ends the conversation.
 */
#include "cli/gdb/GdbSession.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace korvane::gdb {

namespace {

// PacketSize is kPacketSize in hexadecimal and has to change with it. The list is the same
// whatever the client offers.
constexpr const char* kSupported =
    "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;"
    "vContSupported+";

// With no regnum attributes gdb numbers the registers in the order listed, from 0: d0 to d7 are 0
// to 7, a0 to a5 are 8 to 13, then fp 14, sp 15, ps 16 and pc 17. The constants used in Register()
// and Handle() have to agree, and the g reply strings the values together in this order.
constexpr std::string_view kTargetXml =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>m68k</architecture>\n"
    "  <feature name=\"org.gnu.gdb.m68k.core\">\n"
    "    <reg name=\"d0\" bitsize=\"32\"/>\n"
    "    <reg name=\"d1\" bitsize=\"32\"/>\n"
    "    <reg name=\"d2\" bitsize=\"32\"/>\n"
    "    <reg name=\"d3\" bitsize=\"32\"/>\n"
    "    <reg name=\"d4\" bitsize=\"32\"/>\n"
    "    <reg name=\"d5\" bitsize=\"32\"/>\n"
    "    <reg name=\"d6\" bitsize=\"32\"/>\n"
    "    <reg name=\"d7\" bitsize=\"32\"/>\n"
    "    <reg name=\"a0\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a1\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a2\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a3\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a4\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"a5\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"fp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"ps\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "  </feature>\n"
    "</target>\n";

constexpr const char* kMonitorHelp =
    "monitor exec ADDR   send Execute for the even address ADDR (hexadecimal)\n"
    "monitor regions     the named regions of the console's memory\n"
    "monitor lines       the cable's two input lines (1 = asserted)\n";

// An O packet carries its text in hex: this much text keeps it well inside kPacketSize.
constexpr size_t kOutputChunk = 0x1000;

Reply One(std::string body) {
  Reply r;
  r.packets.push_back(std::move(body));
  return r;
}

const Reply kError = One("E01");      // refused, or the link failed
const Reply kMalformed = One("E02");  // a request the stub cannot parse

// Eight digits for a 32-bit register; 'x' digits tell gdb that the value is unavailable. The pc is
// the constant kShownPc, also after a P packet has set an address to run.
std::string Register(int number) {
  char text[9];
  if (number == kFpRegister) return "00000000";
  if (number == kPcRegister) {
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(kShownPc));
    return text;
  }
  return "xxxxxxxx";
}

// "ADDR,LEN" with both hexadecimal.
bool AddressAndLength(std::string_view text, uint32_t& address, uint32_t& length) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto a = ParseNumber(text.substr(0, comma));
  const auto l = ParseNumber(text.substr(comma + 1));
  if (!a || !l) return false;
  address = *a;
  length = *l;
  return true;
}

// Output packets for text, then the final reply.
Reply Output(std::string_view text, std::string last) {
  Reply r;
  for (size_t at = 0; at < text.size(); at += kOutputChunk)
    r.packets.push_back("O" + ToHex(text.substr(at, kOutputChunk)));
  r.packets.push_back(std::move(last));
  return r;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

GdbSession::GdbSession(GdbTarget& target, std::vector<MemoryRange> map, std::string regions)
    : m_target(target), m_map(std::move(map)), m_regions(std::move(regions)) {}

std::string_view GdbSession::TargetXml() {
  return kTargetXml;
}

std::string GdbSession::MemoryMapXml() const {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
      "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
      "<memory-map>\n";
  for (const MemoryRange& r : m_map) {
    // The longest line, with two numbers of eight digits, has 62 characters.
    char line[96];
    std::snprintf(line, sizeof line, "  <memory type=\"ram\" start=\"0x%x\" length=\"0x%x\"/>\n",
                  static_cast<unsigned>(r.start), static_cast<unsigned>(r.length));
    xml += line;
  }
  return xml + "</memory-map>\n";
}

// Moves address forward through the map, so the ranges have to be sorted by start; ranges that
// touch count as one. With ranges 0 to 0xff and 0x100 to 0x1ff, 0x100 bytes from 0x80 end at
// 0x180: the first range moves address to 0x100, the second to 0x200, and the request is served. A
// hole before the end refuses it. The 64-bit sum cannot wrap for the 32-bit values the callers
// pass.
bool GdbSession::Served(uint64_t address, uint64_t count) const {
  const uint64_t end = address + count;
  if (end > kAddressSpace) return false;
  for (const MemoryRange& r : m_map) {
    if (address >= end) break;
    if (address < r.start) return false;
    if (address < r.End()) address = r.End();
  }
  return address >= end;
}

Reply GdbSession::ReadMemory(std::string_view args) {
  uint32_t address = 0, length = 0;
  if (!AddressAndLength(args, address, length)) return kMalformed;
  // The whole length asked for has to be in the map, even when the reply holds only its first
  // part.
  if (length == 0 || !Served(address, length)) return kError;
  // A longer request gets what one reply holds; gdb asks again for the rest.
  const uint32_t count = std::min<uint32_t>(length, kPacketSize / 2);
  std::vector<uint8_t> bytes;
  if (!m_target.Read(address, count, bytes) || bytes.size() != count) return kError;
  return One(ToHex(bytes));
}

Reply GdbSession::WriteMemory(std::string_view args, bool binary) {
  // The first colon is the right one even for X: binary data may hold others, but only after it.
  const size_t colon = args.find(':');
  uint32_t address = 0, length = 0;
  if (colon == std::string_view::npos || !AddressAndLength(args.substr(0, colon), address, length))
    return kMalformed;
  const std::string_view data = args.substr(colon + 1);
  std::vector<uint8_t> bytes;
  if (binary) {
    // PacketReader has already undone the '}' escapes, so these are the bytes to write.
    bytes.assign(data.begin(), data.end());
  } else if (auto decoded = FromHex(data)) {
    bytes = std::move(*decoded);
  } else {
    return kMalformed;
  }
  if (bytes.size() != length) return kMalformed;
  // gdb's probe for X: nothing to send.
  if (length == 0) return One("OK");
  if (!Served(address, length)) return kError;
  if (!m_target.Write(address, bytes)) return kError;
  return One("OK");
}

// A given address replaces the one set through the pc. The exchange empties m_nextExecute before
// anything can fail, so an address is tried once: after the pc is set to 0x200, the first c sends
// Execute for it and the next c only reports S00.
Reply GdbSession::Resume(std::optional<uint32_t> address) {
  if (address) m_nextExecute = address;
  const std::optional<uint32_t> run = std::exchange(m_nextExecute, std::nullopt);
  if (run) {
    if ((*run & 1) != 0 || *run >= kAddressSpace) return kError;
    if (!m_target.Execute(*run)) return kError;
  }
  // The console never stops for gdb: it is "stopped" again at once.
  return One("S00");
}

// The command arrives as hex digits. Once decoded, "  exec  0x200 " is trimmed at both ends and
// split at the first space into "exec" and " 0x200"; the space left in front goes next, then the
// 0x, and ParseNumber gets "200".
Reply GdbSession::Monitor(std::string_view hex) {
  const auto decoded = FromHex(hex);
  if (!decoded) return kMalformed;
  std::string command(decoded->begin(), decoded->end());
  while (!command.empty() && (command.back() == ' ' || command.back() == '\n')) command.pop_back();
  const size_t start = command.find_first_not_of(' ');
  command.erase(0, start == std::string::npos ? command.size() : start);
  const size_t space = command.find(' ');
  const std::string word = command.substr(0, space);
  std::string rest = space == std::string::npos ? "" : command.substr(space + 1);
  rest.erase(0, std::min(rest.size(), rest.find_first_not_of(' ')));

  if (word == "exec") {
    std::string_view digits = rest;
    if (StartsWith(digits, "0x") || StartsWith(digits, "0X")) digits.remove_prefix(2);
    const auto address = ParseNumber(digits);
    if (!address) return Output("exec takes a hexadecimal address\n", "E02");
    if ((*address & 1) != 0 || *address >= kAddressSpace)
      return Output("exec needs an even address below 0x1000000\n", "E01");
    if (!m_target.Execute(*address))
      return Output("Execute failed on the link: the console did not take it\n", "E01");
    // Drops an address set earlier through the pc, so that a plain continue after this does not
    // send a second Execute.
    m_nextExecute.reset();
    return Output("Execute Command Sent\n", "OK");
  }
  if (word == "regions" && rest.empty()) return Output(m_regions, "OK");
  if (word == "lines" && rest.empty()) return Output(m_target.Lines(), "OK");
  if (word == "help" || word.empty()) return Output(kMonitorHelp, "OK");
  return Output("unknown monitor command: " + command + "\n" + kMonitorHelp, "E01");
}

// "ANNEX:OFFSET,LENGTH" of qXfer:features:read or qXfer:memory-map:read.
Reply GdbSession::Transfer(std::string_view args) {
  std::string data;
  std::string_view annex;
  if (StartsWith(args, "features:read:")) {
    args.remove_prefix(14);
    annex = "target.xml";
    data = std::string(kTargetXml);
  } else if (StartsWith(args, "memory-map:read:")) {
    args.remove_prefix(16);
    annex = "";
    data = MemoryMapXml();
  } else {
    return {};
  }
  const size_t colon = args.find(':');
  if (colon == std::string_view::npos) return kMalformed;
  if (args.substr(0, colon) != annex) return kError;
  uint32_t offset = 0, length = 0;
  if (!AddressAndLength(args.substr(colon + 1), offset, length)) return kMalformed;
  // An offset equal to the size is allowed and gives an empty last chunk, a bare "l".
  if (offset > data.size()) return kError;
  const std::string_view chunk =
      std::string_view(data).substr(offset, std::min<size_t>(length, kPacketSize / 2));
  // "l" marks the last chunk, "m" says more follows. Of 10000 bytes, a read of 0x4000 at offset 0
  // gets "m" and 8192 bytes, the next at 8192 gets "l" and the other 1808.
  const bool last = offset + chunk.size() >= data.size();
  return One((last ? "l" : "m") + std::string(chunk));
}

Reply GdbSession::Handle(std::string_view packet) {
  if (packet.empty()) return {};
  const char head = packet[0];
  const std::string_view rest = packet.substr(1);
  // The letters listed return from the switch; requests known by a longer name, such as those in
  // v, q and Q, fall out of it to the comparisons below.
  switch (head) {
    case '?':
      return One("S00");
    case 'g': {
      std::string all;
      for (int i = 0; i < kRegisterCount; ++i) all += Register(i);
      return One(all);
    }
    case 'G':
      return kError;
    case 'p': {
      const auto number = ParseNumber(rest);
      if (!number) return kMalformed;
      if (*number >= kRegisterCount) return kError;
      return One(Register(static_cast<int>(*number)));
    }
    case 'P': {
      const size_t equals = rest.find('=');
      if (equals == std::string_view::npos) return kMalformed;
      const auto number = ParseNumber(rest.substr(0, equals));
      const std::string_view value = rest.substr(equals + 1);
      if (!number || value.size() != 8) return kMalformed;
      const auto pc = ParseNumber(value);
      if (!pc) return kMalformed;
      // Only the PC means something here: where the next resume sends Execute.
      if (*number != kPcRegister) return kError;
      // Kept unchecked: an odd address or one outside the address space is refused when Resume()
      // takes it up.
      m_nextExecute = *pc;
      return One("OK");
    }
    case 'm':
      return ReadMemory(rest);
    case 'M':
      return WriteMemory(rest, false);
    case 'X':
      return WriteMemory(rest, true);
    case 'c': {
      if (rest.empty()) return Resume(std::nullopt);
      const auto address = ParseNumber(rest);
      if (!address) return kMalformed;
      return Resume(address);
    }
    case 'C': {
      // The signal is meaningless here; an address may follow it.
      const size_t semicolon = rest.find(';');
      if (semicolon == std::string_view::npos) return Resume(std::nullopt);
      const auto address = ParseNumber(rest.substr(semicolon + 1));
      if (!address) return kMalformed;
      return Resume(address);
    }
    case 's':
    case 'S':
    case 'Z':  // an empty reply to Z0 would make gdb write a TRAP into the running code
    case 'z':
      return kError;
    case 'H':
    case 'T':
      return One("OK");
    case 'D': {
      Reply r = One("OK");
      r.end = true;
      return r;
    }
    case 'k': {
      // With end set and no packets, Receive() sends nothing beyond the acknowledgement; other
      // replies without packets become an empty packet.
      Reply r;
      r.end = r.killed = true;
      return r;
    }
    default:
      break;
  }
  // gdb uses vCont only if c, C, s and S are all offered, so the steps are listed although they
  // are refused below.
  if (packet == "vCont?") return One("vCont;c;C;s;S");
  if (StartsWith(packet, "vCont;")) {
    // Any step in it is refused; continues of any thread resume the one console.
    bool step = false, resume = false;
    // 5 is the index of the first ';', and each turn looks at the letter after a ';'.
    // "vCont;c:1;s" gives c, then s, and is refused for the step; a ';' with nothing after it is
    // malformed.
    for (size_t at = 5; at < packet.size() && at != std::string_view::npos;
         at = packet.find(';', at + 1)) {
      const char action = at + 1 < packet.size() ? packet[at + 1] : '\0';
      if (action == 's' || action == 'S' || action == 'r')
        step = true;
      else if (action == 'c' || action == 'C')
        resume = true;
      else
        return kMalformed;
    }
    if (step || !resume) return kError;
    return Resume(std::nullopt);
  }
  if (StartsWith(packet, "vKill")) {
    Reply r = One("OK");
    r.end = r.killed = true;
    return r;
  }
  if (StartsWith(packet, "qSupported")) return One(kSupported);
  if (packet == "QStartNoAckMode") {
    Reply r = One("OK");
    r.startNoAck = true;
    return r;
  }
  if (StartsWith(packet, "qXfer:")) return Transfer(packet.substr(6));
  if (StartsWith(packet, "qAttached")) return One("1");
  if (packet == "qfThreadInfo") return One("m1");
  if (packet == "qsThreadInfo") return One("l");
  if (packet == "qC") return One("QC1");
  if (StartsWith(packet, "qSymbol")) return One("OK");
  if (StartsWith(packet, "qRcmd,")) return Monitor(packet.substr(6));
  // vMustReplyEmpty and everything unknown.
  return {};
}

std::string Conversation::Receive(std::string_view bytes) {
  using Kind = PacketReader::Event::Kind;
  m_events.clear();
  m_reader.Feed(bytes, m_events);
  std::string out;
  auto send = [&](const std::string& body) {
    // Kept whole so that a '-' can be answered by sending the same frame again.
    m_last = Frame(body);
    out += m_last;
  };
  for (PacketReader::Event& e : m_events) {
    if (m_ended) break;
    switch (e.kind) {
      case Kind::Ack:
      case Kind::Interrupt:  // never running, so nothing to interrupt
        break;
      case Kind::Nak:
        if (m_ack) out += m_last;
        break;
      case Kind::BadChecksum:
        if (m_ack) out += '-';
        break;
      case Kind::Overlong:
        // The packet arrived intact, hence the '+': a '-' would only bring the same overlong body
        // again.
        if (m_ack) out += '+';
        send("E02");
        break;
      case Kind::Packet: {
        if (m_ack) out += '+';
        const Reply reply = m_session.Handle(e.body);
        if (reply.packets.empty() && !reply.end) send("");
        for (const std::string& p : reply.packets) send(p);
        // The '+' for this very request is already in out; the change holds from the next packet
        // on.
        if (reply.startNoAck) m_ack = false;
        m_ended = reply.end;
        m_killed = reply.killed;
        break;
      }
    }
  }
  return out;
}

}  // namespace korvane::gdb
