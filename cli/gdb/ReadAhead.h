#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cli/gdb/GdbSession.h"

namespace korvane::gdb {

// gdb reads an x/16xb as sixteen one-byte requests, each a transaction of its own on the
// cable. A read that follows on from the one before within a few milliseconds fetches a
// small block instead, and the reads after it are served from that block while it is as
// fresh. Anything else is read as asked: a print of a 4-byte global stays one Read of 4.
class ReadAhead final : public GdbTarget {
 public:
  using Clock = std::function<uint64_t()>;  // milliseconds
  static constexpr uint32_t kBlockBytes = 32;
  static constexpr uint64_t kFollowMs = 20;

  // map: the regions a block may fill; a block never passes the end of its region.
  ReadAhead(GdbTarget& inner, std::vector<MemoryRange> map, Clock clock)
      : m_inner(inner), m_map(std::move(map)), m_clock(std::move(clock)) {}

  bool Read(uint32_t address, uint32_t count, std::vector<uint8_t>& out) override;
  bool Write(uint32_t address, std::span<const uint8_t> bytes) override;
  bool Execute(uint32_t address) override;
  std::string Lines() override { return m_inner.Lines(); }

 private:
  void Forget();

  GdbTarget& m_inner;
  std::vector<MemoryRange> m_map;
  Clock m_clock;
  std::vector<uint8_t> m_block;
  uint32_t m_blockStart = 0;
  uint64_t m_blockAt = 0;  // when the block was read
  bool m_follows = false;  // a read was served, ending at m_nextAddress at m_servedAt
  uint64_t m_nextAddress = 0;
  uint64_t m_servedAt = 0;
};

}  // namespace korvane::gdb
