// Builds against the public link headers only, as a program outside the project would:
// a console of its own behind a CLink subclass that defines nothing but the two lines.
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "link/Crc32.h"
#include "link/Link.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The console answers inside WriteLines, so that the next ReadLines sees the answer.
class MemoryConsoleLink : public CLink {
 public:
  // Both sides back to idle between transactions.
  void Restart() {
    // Reset lowers the link's own lines, and m_clock must match them or the next clock change
    // would be missed. Frame and reply state are cleared nowhere else, so a second command needs a
    // Restart first. Memory, executed and the two fault settings survive it, which lets a test
    // read back what it wrote.
    Reset();
    m_handshake = false;
    m_dataIn = false;
    m_clock = false;
    m_frame.clear();
    m_bits = 0;
    m_shift = 0;
    m_outgoing.clear();
    m_replying = false;
    m_changes = 0;
    m_outLog.clear();
  }

  std::map<uint32_t, uint8_t> memory;
  std::vector<uint32_t> executed;
  uint32_t silentFrom = 0;  // the first unanswered change of clock-out; 0 for none
  int badParityByte = -1;   // reply byte whose parity bit goes out inverted

  const Bytes& Frame() const { return m_frame; }
  uint32_t Changes() const { return m_changes; }
  const Bytes& OutLog() const { return m_outLog; }

 protected:
  void ReadLines() override {
    m_in = static_cast<uint8_t>((m_dataIn ? 0x10 : 0) | (m_handshake ? 0x20 : 0));
  }

  void WriteLines() override {
    m_outLog.push_back(m_out);
    const bool clock = (m_out & 0x02) != 0;
    // A write that leaves clock-out alone is logged but carries no bit and gets no answer.
    if (clock == m_clock) return;
    m_clock = clock;
    // The count goes up even for an unanswered change. With silentFrom at 32, changes 1 to 31 are
    // answered and the 32nd is counted, then dropped with the handshake unchanged.
    if (++m_changes >= silentFrom && silentFrom != 0) return;
    if (m_replying) {
      // An empty queue means the closing change: only the handshake toggles.
      if (!m_outgoing.empty()) {
        m_dataIn = m_outgoing.front();
        m_outgoing.pop_front();
      }
    } else {
      Take((m_out & 0x01) != 0);
    }
    m_handshake = !m_handshake;
  }

 private:
  uint8_t Byte(uint32_t address) const {
    const auto it = memory.find(address);
    // Memory never written reads as the low address byte XOR 0xA7, so 0x40 gives 0xE7 and
    // neighbouring addresses differ.
    return it == memory.end() ? static_cast<uint8_t>(address ^ 0xA7) : it->second;
  }
  uint32_t Word(size_t at) const {
    // Most significant byte first. Widening to uint32_t before the shift keeps a top byte of 0x80
    // or more out of the sign bit. The frame must already hold at + 4 bytes.
    return uint32_t{m_frame[at]} << 24 | uint32_t{m_frame[at + 1]} << 16 |
           uint32_t{m_frame[at + 2]} << 8 | m_frame[at + 3];
  }

  void Take(bool bit) {
    // Changes one to eight shift in a bit, highest first; the ninth completes the byte and its own
    // data bit is ignored.
    if (m_bits++ < 8) {
      m_shift = static_cast<uint8_t>(m_shift << 1 | (bit ? 1 : 0));
      return;
    }
    m_frame.push_back(m_shift);
    m_bits = 0;
    m_shift = 0;
    // The frame is tested after each completed byte, and a command runs on the byte that brings it
    // to full length. The minimum sizes come first in the variable-length cases, so the length
    // fields are not read before they arrive. Addresses 0x200 to 0x204 make 5 data bytes, hence a
    // write frame of 14.
    const uint8_t code = m_frame[0];
    const size_t size = m_frame.size();
    if (code == 8 && size == 9) {
      Bytes reply;
      // The end address is inclusive. Testing for inequality lets a range ending at 0xFFFFFFFF
      // stop when the address wraps to 0.
      for (uint32_t a = Word(1); a != Word(5) + 1; ++a) reply.push_back(Byte(a));
      // Crc32 is passed one less than the byte count, here as in the other calls: 4 for a block of
      // five. The value is computed before AppendCrc lengthens the reply.
      AppendCrc(reply, Crc32(0, reply.data(), static_cast<int32_t>(reply.size()) - 1));
      Queue(reply);
    } else if (code == 9 && size >= 9 && size == 9 + size_t{Word(5) - Word(1) + 1}) {
      for (size_t i = 9; i < size; ++i) memory[Word(1) + static_cast<uint32_t>(i - 9)] = m_frame[i];
      Bytes reply;
      AppendCrc(reply, Crc32(0, m_frame.data() + 9, static_cast<int32_t>(size) - 10));
      Queue(reply);
    } else if (code == 10 && size == 5) {
      executed.push_back(Word(1));
    } else if (code == 11 && size >= 6 && size == 6 + size_t{m_frame[5]}) {
      for (size_t i = 6; i < size; ++i) memory[Word(1) + static_cast<uint32_t>(i - 6)] = m_frame[i];
    } else if (code == 12 && size == 6) {
      Bytes reply;
      for (uint32_t i = 0; i < m_frame[5]; ++i) reply.push_back(Byte(Word(1) + i));
      Queue(reply);
    }
  }

  static void AppendCrc(Bytes& out, uint32_t crc) {
    // The shift is signed so that it can fall to -8 and end the loop.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
  }

  // The reply goes out on the changes after the turnaround: eight bits and a parity bit
  // per byte, then one closing change that carries nothing.
  void Queue(const Bytes& reply) {
    m_replying = true;
    for (size_t i = 0; i < reply.size(); ++i) {
      // XOR over the bits gives even parity: 0x34 has three ones, so its parity bit is 1. Starting
      // from true inverts that for the chosen byte, and -1 matches none.
      bool parity = static_cast<int>(i) == badParityByte;
      for (int bit = 7; bit >= 0; --bit) {
        const bool b = ((reply[i] >> bit) & 1) != 0;
        m_outgoing.push_back(b);
        parity = parity != b;
      }
      m_outgoing.push_back(parity);
    }
  }

  bool m_handshake = false;
  bool m_dataIn = false;
  bool m_clock = false;
  Bytes m_frame;
  int m_bits = 0;
  uint8_t m_shift = 0;
  std::deque<bool> m_outgoing;
  bool m_replying = false;
  uint32_t m_changes = 0;
  Bytes m_outLog;
};

class OutsideSubclass : public ::testing::Test {
 protected:
  OutsideSubclass() { link.Restart(); }
  MemoryConsoleLink link;
};

TEST_F(OutsideSubclass, SendsTheLineLevelsOfEachBitInOneWrite) {
  link.Execute(0xA5000000);
  // The command byte 0x0A, then 0xA5: data-out in bit 0x01, clock-out toggling in 0x02.
  const Bytes expected{0x02, 0x00, 0x02, 0x00, 0x03, 0x00, 0x03, 0x00, 0x02,
                       0x01, 0x02, 0x01, 0x02, 0x00, 0x03, 0x00, 0x03, 0x00};
  ASSERT_GE(link.OutLog().size(), expected.size());
  // Nine changes per byte is an odd number, so the second byte starts with clock-out falling: its
  // first 1 bit is 0x01, not 0x03.
  EXPECT_EQ(Bytes(link.OutLog().begin(), link.OutLog().begin() + 18), expected);
}

TEST_F(OutsideSubclass, AllFiveCommandsRoundTrip) {
  const uint8_t poke[] = {0x12, 0x34};
  link.Poke(0x100000, 2, poke);
  EXPECT_EQ(link.Frame(), (Bytes{0x0B, 0x00, 0x10, 0x00, 0x00, 0x02, 0x12, 0x34}));
  EXPECT_EQ(link.Changes(), 9u * 8);

  link.Restart();
  uint8_t peeked[2] = {};
  link.Peek(0x100000, 2, peeked);
  EXPECT_EQ(link.Frame(), (Bytes{0x0C, 0x00, 0x10, 0x00, 0x00, 0x02}));
  EXPECT_EQ(Bytes(peeked, peeked + 2), (Bytes{0x12, 0x34}));
  // 54 changes for the command, 18 for two reply bytes and one to close: 73. Poke and Execute get
  // no reply, so their counts are whole bytes only.
  EXPECT_EQ(link.Changes(), 9u * 6 + 9u * 2 + 1);

  link.Restart();
  Bytes block{0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  // WriteMemory puts the console's CRC over the start of the caller's buffer, so the data is kept
  // here for the later comparisons.
  const Bytes original = block;
  link.WriteMemory(0x200, 0x204, block.data());
  EXPECT_EQ(link.Frame(),
            (Bytes{0x09, 0, 0, 0x02, 0x00, 0, 0, 0x02, 0x04, 0xDE, 0xAD, 0xBE, 0xEF, 0x01}));
  const uint32_t crc = Crc32(0, original.data(), 4);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4),
            (Bytes{static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}));

  link.Restart();
  // The buffer needs room for the five data bytes and the four CRC bytes that follow them.
  Bytes read(9, 0xEE);
  link.ReadMemory(0x200, 0x204, read.data());
  EXPECT_EQ(link.Frame(), (Bytes{0x08, 0, 0, 0x02, 0x00, 0, 0, 0x02, 0x04}));
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 5), original);
  EXPECT_EQ(Bytes(read.begin() + 5, read.end()), Bytes(block.begin(), block.begin() + 4));
  EXPECT_EQ(link.Changes(), 9u * 9 + 9u * 9 + 1);

  link.Restart();
  link.Execute(0x100000);
  EXPECT_EQ(link.Frame(), (Bytes{0x0A, 0x00, 0x10, 0x00, 0x00}));
  EXPECT_EQ(link.executed, (std::vector<uint32_t>{0x100000}));
  EXPECT_EQ(link.Changes(), 9u * 5);
}

TEST_F(OutsideSubclass, ParityErrorKeepsTheBytesBeforeIt) {
  link.badParityByte = 2;
  Bytes out(4, 0xEE);
  try {
    link.Peek(0x40, 4, out.data());
    FAIL() << "no exception";
  } catch (CLink::LinkException e) {
    EXPECT_EQ(e, CLink::LINK_DATA_ERROR);
  }
  EXPECT_EQ(out, (Bytes{0x40 ^ 0xA7, 0x41 ^ 0xA7, 0xEE, 0xEE}));
  // The total is 81: 54 for the command and 27 for three reply bytes. The link stops at the bad
  // parity bit, with no closing change, and does not store that byte.
  EXPECT_EQ(link.Changes(), 9u * 6 + 1 + 9u * 2 + 8);
}

// Runs on the real tick count, so it takes the link's 500 ms.
TEST_F(OutsideSubclass, SilentConsoleTimesOutWhereItStopped) {
  // Change 32 falls inside the fourth byte, so three whole bytes have reached the frame.
  link.silentFrom = 9 * 3 + 5;
  try {
    link.Execute(0x100000);
    FAIL() << "no exception";
  } catch (CLink::LinkException e) {
    EXPECT_EQ(e, CLink::LINK_TIMEOUT);
  }
  EXPECT_EQ(link.Frame().size(), 3u);
  // The unanswered change is the last: the link waits on it and neither repeats it nor sends more.
  EXPECT_EQ(link.Changes(), 9u * 3 + 5);
}

}  // namespace
