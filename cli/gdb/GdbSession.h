#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gdb/GdbPackets.h"
#include "link/Cable.h"

// What a gdb client's packets mean for a console that never halts: it always looks stopped,
// memory requests become link transfers, and everything about registers, breakpoints and
// steps is refused. Pure as the packets are: the console is behind GdbTarget.
namespace korvane::gdb {

// The console's 24 address bits.
inline constexpr uint64_t kAddressSpace = console::kAddressSpace;
// What `g` shows for the PC: gdb needs some value to take the target as stopped.
inline constexpr uint32_t kShownPc = 0x00FFFFFE;
// The registers of the m68k core feature, d0-d7, a0-a5, fp, sp, ps, pc.
inline constexpr int kRegisterCount = 18;
inline constexpr int kFpRegister = 14;
inline constexpr int kPcRegister = 17;

// A span of memory gdb may use, as the memory map tells it.
struct MemoryRange {
  uint32_t start;
  uint32_t length;
  uint64_t End() const { return uint64_t{start} + length; }  // just past it
};

// The console as the stub reaches it. Each call is what the link does for it (a transfer,
// an Execute), false on any failure of it.
class GdbTarget {
 public:
  virtual ~GdbTarget() = default;
  virtual bool Read(uint32_t address, uint32_t count, std::vector<uint8_t>& out) = 0;
  virtual bool Write(uint32_t address, std::span<const uint8_t> bytes) = 0;
  virtual bool Execute(uint32_t address) = 0;
  // `monitor lines`: the two input lines as text, one a line.
  virtual std::string Lines() = 0;
};

// The replies to one packet from the client, and what the connection does after them.
struct Reply {
  std::vector<std::string> packets;  // bodies, sent in order
  bool end = false;                  // after sending them the session is over
  bool killed = false;               // it ended by gdb's kill, not its detach
  bool startNoAck = false;           // no acknowledgements in either direction from now on
};

class GdbSession {
 public:
  // map: the memory gdb may use, sorted, not overlapping; regions: `monitor regions`' text.
  GdbSession(GdbTarget& target, std::vector<MemoryRange> map, std::string regions);

  Reply Handle(std::string_view packet);

  // The memory map's XML and the target description, as served.
  std::string MemoryMapXml() const;
  static std::string_view TargetXml();

 private:
  // Whether address..address + count - 1 lies inside the console and the map.
  bool Served(uint64_t address, uint64_t count) const;
  Reply ReadMemory(std::string_view args);
  Reply WriteMemory(std::string_view args, bool binary);
  Reply Resume(std::optional<uint32_t> address);
  Reply Monitor(std::string_view hex);
  Reply Transfer(std::string_view args);

  GdbTarget& m_target;
  std::vector<MemoryRange> m_map;
  std::string m_regions;
  std::optional<uint32_t> m_nextExecute;  // the PC gdb wrote since the last resume
};

// A client's connection, bytes in and bytes out: framing, acknowledgements, retransmission
// on '-' and the session. The server only moves its bytes.
class Conversation {
 public:
  explicit Conversation(GdbSession& session) : m_session(session) {}

  // What to send back for bytes received.
  std::string Receive(std::string_view bytes);
  // gdb detached or killed: close once the bytes of the last Receive are sent.
  bool Ended() const { return m_ended; }
  bool Killed() const { return m_killed; }

 private:
  GdbSession& m_session;
  PacketReader m_reader;
  std::vector<PacketReader::Event> m_events;
  bool m_ack = true;
  bool m_ended = false;
  bool m_killed = false;
  std::string m_last;  // the latest packet sent, for a '-'
};

}  // namespace korvane::gdb
