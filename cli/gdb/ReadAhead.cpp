/*
 * A read that lies wholly inside a fresh block is copied from it; any other goes to the inner
 * target, and its bytes become the new block. Each served read notes where and when it ended, so
 * that the next can tell whether it follows on. A write or an execute drops the block first, since
 * it may change the memory copied there.
 */
#include "cli/gdb/ReadAhead.h"

#include <algorithm>

namespace korvane::gdb {

bool ReadAhead::Read(uint32_t address, uint32_t count, std::vector<uint8_t>& out) {
  const uint64_t now = m_clock();
  const uint64_t end = uint64_t{address} + count;
  // Age counts from the fetch, not from the last hit, so a run of hits cannot stretch a block's
  // life.
  const bool fresh = !m_block.empty() && now - m_blockAt <= kFollowMs;
  if (fresh && address >= m_blockStart && end <= m_blockStart + uint64_t{m_block.size()}) {
    const auto from = m_block.begin() + (address - m_blockStart);
    out.assign(from, from + count);
  } else {
    uint32_t wanted = count;
    if (m_follows && address == m_nextAddress && now - m_servedAt <= kFollowMs &&
        count < kBlockBytes) {
      for (const MemoryRange& r : m_map)
        if (address >= r.start && address < r.End())
          wanted = static_cast<uint32_t>(std::min<uint64_t>(kBlockBytes, r.End() - address));
      // A request running past its region's end would otherwise shrink below count, and the copy
      // out would overrun the block.
      wanted = std::max(wanted, count);
    }
    std::vector<uint8_t> block;
    if (!m_inner.Read(address, wanted, block) || block.size() != wanted) {
      Forget();
      return false;
    }
    m_block = std::move(block);
    m_blockStart = address;
    m_blockAt = m_clock();
    out.assign(m_block.begin(), m_block.begin() + count);
  }
  m_follows = true;
  m_nextAddress = end;
  m_servedAt = m_clock();
  return true;
}

bool ReadAhead::Write(uint32_t address, std::span<const uint8_t> bytes) {
  Forget();
  return m_inner.Write(address, bytes);
}

bool ReadAhead::Execute(uint32_t address) {
  Forget();
  return m_inner.Execute(address);
}

void ReadAhead::Forget() {
  m_block.clear();
  m_follows = false;
}

}  // namespace korvane::gdb
