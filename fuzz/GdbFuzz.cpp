// The gdb stub's packet layer and session on any bytes from a client, over a console of
// memory alone. The first bytes choose the map and where the input is cut into receives;
// what the stub asks of the console must lie inside its map, and what it sends back must be
// whole packets with their checksums, none longer than it said it takes.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/gdb/GdbPackets.h"
#include "cli/gdb/GdbSession.h"
#include "cli/gdb/ReadAhead.h"
#include "fuzz/FuzzInput.h"

namespace {

using namespace korvane::gdb;
using korvane::fuzz::Check;
using korvane::fuzz::FuzzInput;

bool Inside(const std::vector<MemoryRange>& map, uint64_t address, uint64_t count) {
  for (const MemoryRange& r : map)
    if (address >= r.start && address + count <= r.End()) return true;
  return false;
}

class Console final : public GdbTarget {
 public:
  Console(const std::vector<MemoryRange>& map, bool failing) : m_map(map), m_failing(failing) {}
  bool Read(uint32_t address, uint32_t count, std::vector<uint8_t>& out) override {
    Check(count > 0 && count <= kPacketSize, "a read of no bytes, or more than a reply holds");
    Check(Inside(m_map, address, count), "a read outside the map");
    out.assign(count, static_cast<uint8_t>(address));
    return !m_failing;
  }
  bool Write(uint32_t address, std::span<const uint8_t> bytes) override {
    Check(!bytes.empty() && bytes.size() <= kPacketSize, "a write of no bytes, or too many");
    Check(Inside(m_map, address, bytes.size()), "a write outside the map");
    return !m_failing;
  }
  bool Execute(uint32_t address) override {
    Check((address & 1) == 0 && address < kAddressSpace, "an Execute at an odd or high address");
    return !m_failing;
  }
  std::string Lines() override { return "data-in 0\nhandshake-in 0\n"; }

 private:
  const std::vector<MemoryRange>& m_map;
  bool m_failing;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t mode = in.Byte();
  const std::vector<MemoryRange> map =
      (mode & 1) ? std::vector<MemoryRange>{{0, 0x1000000}}
                 : std::vector<MemoryRange>{{0, 0x100000}, {0x100000, 0x10000}, {0x400000, 0x2000}};
  Console console(map, (mode & 2) != 0);
  uint64_t now = 0;
  ReadAhead cached(console, map, [&] { return now; });
  GdbSession session(cached, map, "prom 000000-0FFFFF\n");
  Conversation talk(session);
  PacketReader replies;
  std::vector<PacketReader::Event> events;
  while (!in.Empty() && !talk.Ended()) {
    const uint8_t cut = in.Byte();
    now += cut & 0x0F;
    FuzzInput part = in.Take(cut >> 2);
    std::string bytes;
    while (!part.Empty()) bytes.push_back(static_cast<char>(part.Byte()));
    const std::string out = talk.Receive(bytes);
    events.clear();
    replies.Feed(out, events);
    for (const PacketReader::Event& e : events) {
      Check(e.kind == PacketReader::Event::Kind::Packet ||
                e.kind == PacketReader::Event::Kind::Ack ||
                e.kind == PacketReader::Event::Kind::Nak,
            "a reply with a bad checksum, or longer than a packet");
    }
  }
  return 0;
}
