// The gdb stub's packet layer and session against a recording console: no socket, no link.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/gdb/GdbPackets.h"
#include "cli/gdb/GdbSession.h"
#include "cli/gdb/ReadAhead.h"

namespace korvane::gdb {
namespace {

// Memory of its own; records every call as a line, and fails on demand.
class FakeConsole final : public GdbTarget {
 public:
  // The call is recorded before the fail check, so a refused read still shows in calls. On failure
  // out is left as it was. Addresses and counts are logged in decimal: 0x100001 appears as
  // 1048577.
  bool Read(uint32_t address, uint32_t count, std::vector<uint8_t>& out) override {
    calls.push_back("read " + std::to_string(address) + " " + std::to_string(count));
    if (fail) return false;
    out.clear();
    for (uint32_t i = 0; i < count; ++i) out.push_back(Byte(address + i));
    return true;
  }
  // Only address and size are logged; the bytes go into memory, where a later Read finds them
  // through Byte.
  bool Write(uint32_t address, std::span<const uint8_t> bytes) override {
    calls.push_back("write " + std::to_string(address) + " " + std::to_string(bytes.size()));
    if (fail) return false;
    for (size_t i = 0; i < bytes.size(); ++i) memory[address + static_cast<uint32_t>(i)] = bytes[i];
    return true;
  }
  bool Execute(uint32_t address) override {
    calls.push_back("exec " + std::to_string(address));
    return !fail;
  }
  // Not recorded in calls, so asking for the lines never disturbs a test's expected call list.
  std::string Lines() override { return "data-in 1\nhandshake-in 0\n"; }

  // A written byte wins; an address never written gives the low byte of seven times itself.
  // 0x100001 * 7 = 0x700007 gives 07 and the next address 0e, which is the "070e" expected below.
  // Neighbouring bytes differ, so an answer taken from the wrong offset is noticed.
  uint8_t Byte(uint32_t a) const {
    const auto it = memory.find(a);
    return it != memory.end() ? it->second : static_cast<uint8_t>(a * 7);
  }

  std::vector<std::string> calls;
  std::map<uint32_t, uint8_t> memory;
  bool fail = false;
};

// Each range is a start and a length, so the last valid address here is 0xFFFFFF.
const std::vector<MemoryRange> kWhole{{0, 0x1000000}};
// Covers 0x100000-0x10FFFF and 0x400000-0x401FFF, with a gap between them for requests that must
// be refused.
const std::vector<MemoryRange> kTwoRegions{{0x100000, 0x10000}, {0x400000, 0x2000}};

TEST(GdbPackets, FramesAndChecksumsAsGdbDoes) {
  // The checksum is the body's byte sum modulo 256, as two hex digits: 'O' 0x4F + 'K' 0x4B = 0x9A.
  // An empty body sums to 00.
  EXPECT_EQ(Frame("OK"), "$OK#9a");
  EXPECT_EQ(Frame(""), "$#00");
  // '$', '#', '}' and '*' go as '}' and the byte XOR 0x20; the checksum counts what is sent.
  EXPECT_EQ(Frame("a$#}*"), "$a}\x04}\x03}]}\x0a#" + std::string("c3"));
  std::vector<PacketReader::Event> events;
  PacketReader reader;
  // The reader must undo the escaping: an escaped '$' or '#' neither starts nor ends a packet, so
  // one event comes out with the original body.
  reader.Feed(Frame("a$#}*b"), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, "a$#}*b");
}

TEST(GdbPackets, ReaderTellsAcksInterruptsBadChecksumsAndOverlongPackets) {
  using Kind = PacketReader::Event::Kind;
  PacketReader reader;
  std::vector<PacketReader::Event> events;
  const std::string overlong = Frame(std::string(kPacketSize + 1, 'm'));
  // Split at every byte: a packet may arrive in pieces.
  const std::string stream = "+-\x03junk$g#67$g#00$g#zz" + overlong + "$" + "$?#3f";
  // Each Feed sees a single character, so the reader has to keep its state between calls, even
  // halfway through a checksum.
  for (const char c : stream) reader.Feed(std::string_view(&c, 1), events);
  std::vector<Kind> kinds;
  for (const auto& e : events) kinds.push_back(e.kind);
  // Eight events: the junk outside a packet gives none, and neither does the lone '$', which the
  // following '$' abandons for a new packet. A checksum that is not hex counts as a bad one.
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Ack, Kind::Nak, Kind::Interrupt, Kind::Packet,
                                      Kind::BadChecksum, Kind::BadChecksum, Kind::Overlong,
                                      Kind::Packet}));
  EXPECT_EQ(events[3].body, "g");
  EXPECT_EQ(events.back().body, "?");
  // Exactly kPacketSize is taken.
  events.clear();
  // The same reader is used again, so this also shows that an overlong packet earlier leaves
  // nothing behind that spoils a later one.
  reader.Feed(Frame(std::string(kPacketSize, 'm')), events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::Packet);
}

TEST(GdbPackets, HexHelpersRefuseWhatIsNotHex) {
  EXPECT_EQ(ParseNumber("ffFFfffF"), 0xFFFFFFFFu);
  // Fifteen digits are accepted because the limit is on the value, not the length; the next line's
  // nine digits are 2^32, one more than 32 bits hold.
  EXPECT_EQ(ParseNumber("000000000100000"), 0x100000u);
  EXPECT_FALSE(ParseNumber("100000000"));
  EXPECT_FALSE(ParseNumber(""));
  EXPECT_FALSE(ParseNumber("12g"));
  // An odd number of digits leaves half a byte, so the whole string is refused rather than cut
  // short.
  EXPECT_FALSE(FromHex("abc"));
  EXPECT_FALSE(FromHex("zz"));
  EXPECT_EQ(*FromHex("00fF"), (std::vector<uint8_t>{0x00, 0xFF}));
}

// One request with the bodies it must bring back, unframed, and the console calls it must cause.
// Empty replies mean that Handle returns no body; empty calls mean that the console must not be
// touched.
struct Case {
  const char* packet;
  std::vector<std::string> replies;
  std::vector<std::string> calls;
};

// Each case on a fresh session over the whole 16 MiB.
TEST(GdbSession, AnswersEachPacketAsTheAlwaysStoppedConsole) {
  // Eighteen registers of eight hex digits each, 'x' marking a value that is not available.
  // Register numbers in p and P are hex: pe is the fourteenth counting from zero, p11 the
  // seventeenth and last, and p12 is already past the end.
  const std::string registers = std::string(14 * 8, 'x').replace(0, 0, "") + "00000000" +
                                "xxxxxxxx" + "xxxxxxxx" + "00fffffe";
  // In these cases E02 answers a request that cannot be parsed, or whose data does not match its
  // length, and E01 one that is well formed but refused. A range must fit as a whole: mfffffe,4
  // would end at 0x1000002, so nothing is read. High addresses are not folded into 24 bits either,
  // hence E01 for ff100000.
  const Case cases[] = {
      {"qSupported:multiprocess+;swbreak+;xmlRegisters=i386",
       {"PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;"
        "vContSupported+"},
       {}},
      {"?", {"S00"}, {}},
      {"g", {registers}, {}},
      {"p11", {"00fffffe"}, {}},
      {"pe", {"00000000"}, {}},
      {"p0", {"xxxxxxxx"}, {}},
      {"p12", {"E01"}, {}},
      {"G00", {"E01"}, {}},
      {"P0=00000001", {"E01"}, {}},
      {"qAttached", {"1"}, {}},
      {"qAttached:1", {"1"}, {}},
      {"qfThreadInfo", {"m1"}, {}},
      {"qsThreadInfo", {"l"}, {}},
      {"qC", {"QC1"}, {}},
      {"qSymbol::", {"OK"}, {}},
      {"Hg0", {"OK"}, {}},
      {"vMustReplyEmpty", {}, {}},
      {"qTStatus", {}, {}},
      {"vCont?", {"vCont;c;C;s;S"}, {}},
      // Odd addresses are normal: one Read each, never a peek.
      {"m100001,2", {"070e"}, {"read 1048577 2"}},
      {"m0,4", {"00070e15"}, {"read 0 4"}},
      {"mffffff,1", {"f9"}, {"read 16777215 1"}},
      {"m1000000,1", {"E01"}, {}},
      {"mfffffe,4", {"E01"}, {}},
      {"mff100000,4", {"E01"}, {}},
      {"m100000,0", {"E01"}, {}},
      {"m100000", {"E02"}, {}},
      {"mzz,1", {"E02"}, {}},
      {"M100000,2:abcd", {"OK"}, {"write 1048576 2"}},
      {"M100000,2:abc", {"E02"}, {}},
      {"M100000,3:abcd", {"E02"}, {}},
      {"Mffffff,2:abcd", {"E01"}, {}},
      {"X100000,0:", {"OK"}, {}},
      {"X100000,3:a#b", {"OK"}, {"write 1048576 3"}},
      {"X100000,3:ab", {"E02"}, {}},
      {"s", {"E01"}, {}},
      {"S05", {"E01"}, {}},
      {"vCont;s:1", {"E01"}, {}},
      {"vCont;s:1;c", {"E01"}, {}},
      {"vCont;x", {"E02"}, {}},
      {"Z0,100000,2", {"E01"}, {}},
      {"Z2,100000,4", {"E01"}, {}},
      {"z0,100000,2", {"E01"}, {}},
      // No PC written since the last resume: nothing to execute, stopped again at once.
      {"c", {"S00"}, {}},
      {"vCont;c", {"S00"}, {}},
      {"c100046", {"S00"}, {"exec 1048646"}},
      {"c100047", {"E01"}, {}},
      {"c1000000", {"E01"}, {}},
      {"C05;100000", {"S00"}, {"exec 1048576"}},
      {"D", {"OK"}, {}},
      {"D;1", {"OK"}, {}},
      {"k", {}, {}},
      {"vKill;1", {"OK"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    // A new console and session for each case, so that a PC or a logged call from one row cannot
    // affect the next.
    FakeConsole console;
    GdbSession session(console, kWhole, "regions\n");
    const Reply reply = session.Handle(c.packet);
    EXPECT_EQ(reply.packets, c.replies);
    EXPECT_EQ(console.calls, c.calls);
    const std::string head(1, c.packet[0]);
    const bool kill = head == "k" || std::string(c.packet).starts_with("vKill");
    // Detach and kill both end the session, but only a kill sets killed. The first letter is
    // enough to recognise D and D;1, since no other packet in the table starts with 'D'.
    EXPECT_EQ(reply.end, head == "D" || kill);
    EXPECT_EQ(reply.killed, kill);
  }
}

TEST(GdbSession, APcWrittenIsExecutedAtTheNextResumeOnly) {
  FakeConsole console;
  GdbSession session(console, kWhole, "");
  // Writing the PC only stores it; the console hears of it at the resume. 0x46 is the 70 in the
  // expected call.
  EXPECT_EQ(session.Handle("P11=00000046").packets, std::vector<std::string>{"OK"});
  EXPECT_TRUE(console.calls.empty());
  EXPECT_EQ(session.Handle("vCont;c:1").packets, std::vector<std::string>{"S00"});
  // The first resume used up the stored PC, so this one reports a stop without a second exec.
  EXPECT_EQ(session.Handle("c").packets, std::vector<std::string>{"S00"});
  EXPECT_EQ(console.calls, std::vector<std::string>{"exec 70"});

  // An odd or too high PC is refused at the resume, and forgotten.
  for (const char* pc : {"P11=00100001", "P11=01000000"}) {
    console.calls.clear();
    // The reply to the write is not checked here, as the address is judged only when the resume
    // comes.
    session.Handle(pc);
    EXPECT_EQ(session.Handle("c").packets, std::vector<std::string>{"E01"}) << pc;
    EXPECT_EQ(session.Handle("c").packets, std::vector<std::string>{"S00"}) << pc;
    EXPECT_TRUE(console.calls.empty()) << pc;
  }
  // A failed Execute is an error, not a stop.
  console.fail = true;
  // The address is even and in range, so the error can only come from Execute itself.
  session.Handle("P11=00000100");
  EXPECT_EQ(session.Handle("c").packets, std::vector<std::string>{"E01"});
}

TEST(GdbSession, ALinkFailureIsAnErrorNeverAValue) {
  FakeConsole console;
  console.fail = true;
  GdbSession session(console, kWhole, "");
  // All three addresses lie inside the map, so each E01 stems from the console's failure and not
  // from the range check.
  EXPECT_EQ(session.Handle("m100000,4").packets, std::vector<std::string>{"E01"});
  EXPECT_EQ(session.Handle("M100000,1:00").packets, std::vector<std::string>{"E01"});
  EXPECT_EQ(session.Handle("X100000,1:a").packets, std::vector<std::string>{"E01"});
}

TEST(GdbSession, ServesOnlyTheMapAndTellsItInXml) {
  FakeConsole console;
  GdbSession session(console, kTwoRegions, "");
  EXPECT_EQ(session.Handle("m10fffe,2").packets.at(0).size(), 4u);
  // The first byte is in the region and the second is not: the read is refused whole, not
  // shortened.
  EXPECT_EQ(session.Handle("m10ffff,2").packets, std::vector<std::string>{"E01"});
  EXPECT_EQ(session.Handle("m3000000,1").packets, std::vector<std::string>{"E01"});
  // Lies in the gap between the two regions, below the end of the second, so comparing with the
  // highest address alone would let it through.
  EXPECT_EQ(session.Handle("m3c0000,1").packets, std::vector<std::string>{"E01"});
  EXPECT_EQ(session.Handle("M401fff,1:00").packets, std::vector<std::string>{"OK"});
  // Only the two accepted requests reached the console; the refused ones were stopped in the
  // session.
  EXPECT_EQ(console.calls, (std::vector<std::string>{"read 1114110 2", "write 4202495 1"}));
  const std::string xml = session.MemoryMapXml();
  EXPECT_NE(xml.find("<memory type=\"ram\" start=\"0x100000\" length=\"0x10000\"/>"),
            std::string::npos);
  EXPECT_NE(xml.find("<memory type=\"ram\" start=\"0x400000\" length=\"0x2000\"/>"),
            std::string::npos);
  EXPECT_EQ(xml.find("rom"), std::string::npos);

  // The memory map in pieces, 'm' until the last one, 'l' with it.
  std::string whole;
  // Offset and length are hex, so each request asks for 64 bytes and a full piece is 0x41 long
  // with its leading letter. The offset advances by the data alone. The 'l' test comes before the
  // size check because the last piece may be shorter, and the assertions leave the loop if a piece
  // brings no progress.
  for (uint32_t offset = 0;;) {
    char request[64];
    std::snprintf(request, sizeof request, "qXfer:memory-map:read::%x,40", offset);
    const std::string part = session.Handle(request).packets.at(0);
    whole += part.substr(1);
    offset += static_cast<uint32_t>(part.size() - 1);
    if (part[0] == 'l') break;
    ASSERT_EQ(part[0], 'm');
    ASSERT_EQ(part.size(), 0x41u);
  }
  EXPECT_EQ(whole, xml);
  EXPECT_EQ(session.Handle("qXfer:memory-map:read::ffff,10").packets,
            std::vector<std::string>{"E01"});
  EXPECT_EQ(session.Handle("qXfer:features:read:other.xml:0,10").packets,
            std::vector<std::string>{"E01"});
  // 0x3fff is the advertised packet size of 0x4000 less one for the leading letter; the document
  // fits in one piece, hence the 'l'.
  const std::string target = session.Handle("qXfer:features:read:target.xml:0,3fff").packets.at(0);
  EXPECT_EQ(target.substr(1), GdbSession::TargetXml());
  EXPECT_EQ(target[0], 'l');
  EXPECT_NE(target.find("<feature name=\"org.gnu.gdb.m68k.core\">"), std::string::npos);
  // An unknown object gets no reply body, gdb's sign for unsupported, whereas an unknown document
  // of a known object is E01.
  EXPECT_TRUE(session.Handle("qXfer:auxv:read::0,10").packets.empty());
}

TEST(GdbSession, MonitorCommandsPrintThenEndWithOkOrAnError) {
  FakeConsole console;
  GdbSession session(console, kWhole, "wram     100000-10FFFF  work RAM\n");
  // gdb sends monitor commands hex-encoded after qRcmd, and their output comes back as 'O' and
  // hex, with a last packet for the result.
  auto monitor = [&](const std::string& command) {
    return session.Handle("qRcmd," + ToHex(command)).packets;
  };
  EXPECT_EQ(monitor("regions"),
            (std::vector<std::string>{"O" + ToHex("wram     100000-10FFFF  work RAM\n"), "OK"}));
  EXPECT_EQ(monitor("lines"),
            (std::vector<std::string>{"O" + ToHex("data-in 1\nhandshake-in 0\n"), "OK"}));
  EXPECT_EQ(monitor("exec 0x100000"),
            (std::vector<std::string>{"O" + ToHex("Execute Command Sent\n"), "OK"}));
  EXPECT_EQ(console.calls, std::vector<std::string>{"exec 1048576"});
  // An odd address, one past the end, a missing one, one that is not hex, and an unknown command:
  // each must print some text before its error.
  for (const char* bad : {"exec 100001", "exec 1000000", "exec", "exec zz", "frobnicate"}) {
    const auto replies = monitor(bad);
    ASSERT_GE(replies.size(), 2u) << bad;
    EXPECT_EQ(replies.front()[0], 'O') << bad;
    EXPECT_EQ(replies.back()[0], 'E') << bad;
  }
  // Still the one exec from before: none of the bad commands got as far as the console.
  EXPECT_EQ(console.calls.size(), 1u);
  console.fail = true;
  EXPECT_EQ(monitor("exec 200").back(), "E01");
  EXPECT_EQ(session.Handle("qRcmd,7").packets, std::vector<std::string>{"E02"});
  // Long output in several O packets, each well inside a packet.
  GdbSession wordy(console, kWhole, std::string(0x2801, 'r'));
  const auto parts = wordy.Handle("qRcmd," + ToHex("regions")).packets;
  // 0x2801 bytes become 20482 hex digits, more than one packet holds; they are split over three O
  // packets, and the fourth part is the closing result.
  ASSERT_EQ(parts.size(), 4u);
  for (size_t i = 0; i + 1 < parts.size(); ++i) EXPECT_LE(parts[i].size(), kPacketSize);
}

TEST(Conversation, AcksRetransmitsAndStopsAckingInNoAckMode) {
  FakeConsole console;
  GdbSession session(console, kWhole, "");
  Conversation talk(session);
  // The incoming '+' brings no answer of its own; the '+' sent back acknowledges the request and
  // precedes the reply.
  EXPECT_EQ(talk.Receive("+" + Frame("?")), "+$S00#b3");
  // A '-' repeats the last framed reply, without another '+' since no new packet came in.
  EXPECT_EQ(talk.Receive("-"), "$S00#b3");
  EXPECT_EQ(talk.Receive("$?#00"), "-");
  // Acknowledged although it is refused: a '-' would make gdb send the same overlong packet again.
  EXPECT_EQ(talk.Receive(Frame(std::string(kPacketSize + 1, 'm'))), "+" + Frame("E02"));
  EXPECT_EQ(talk.Receive(Frame("vMustReplyEmpty")), "+$#00");
  // The request that turns acks off is itself still acknowledged; the mode applies from the next
  // packet on.
  EXPECT_EQ(talk.Receive(Frame("QStartNoAckMode")), "+$OK#9a");
  // Without acks a '-' no longer causes a resend, and a bad checksum is dropped in silence.
  EXPECT_EQ(talk.Receive(Frame("?") + "-"), "$S00#b3");
  EXPECT_EQ(talk.Receive("$?#00"), "");
  EXPECT_FALSE(talk.Ended());
  // Nothing after the detach is looked at.
  EXPECT_EQ(talk.Receive(Frame("D") + Frame("m0,1")), "$OK#9a");
  EXPECT_TRUE(talk.Ended());
  EXPECT_TRUE(console.calls.empty());
}

TEST(ReadAhead, FollowOnReadsWithinMillisecondsShareOneBlock) {
  FakeConsole console;
  uint64_t now = 1000;
  // The clock is captured by reference, so the test moves time by changing now and never has to
  // sleep.
  ReadAhead cache(console, kTwoRegions, [&] { return now; });
  std::vector<uint8_t> out;
  // An x/16xb: sixteen one-byte reads, each right after the one before.
  for (uint32_t i = 0; i < 16; ++i) {
    ASSERT_TRUE(cache.Read(0x10000C + i, 1, out));
    EXPECT_EQ(out, std::vector<uint8_t>{console.Byte(0x10000C + i)});
    now += 1;
  }
  // The first read is passed on as asked. The second starts where it ended, one millisecond later,
  // and fetches 32 bytes from 0x10000D; the other fourteen are served from that block.
  EXPECT_EQ(console.calls, (std::vector<std::string>{"read 1048588 1", "read 1048589 32"}));

  // A read on its own, or one that follows too late, is read as asked.
  console.calls.clear();
  now += 100;
  // This address is inside the block fetched above, yet after the pause it is read from the
  // console again.
  ASSERT_TRUE(cache.Read(0x100024, 4, out));
  now += ReadAhead::kFollowMs + 1;
  // Starts exactly where the previous read ended, so only the elapsed time keeps it from fetching
  // a block.
  ASSERT_TRUE(cache.Read(0x100028, 4, out));
  EXPECT_EQ(console.calls, (std::vector<std::string>{"read 1048612 4", "read 1048616 4"}));

  // A block never passes its region's end.
  console.calls.clear();
  now += 100;
  ASSERT_TRUE(cache.Read(0x10FFF0, 1, out));
  ASSERT_TRUE(cache.Read(0x10FFF1, 1, out));
  // From 0x10FFF1 to the region's last byte 0x10FFFF there are 15 bytes, so the block is cut to
  // that.
  EXPECT_EQ(console.calls, (std::vector<std::string>{"read 1114096 1", "read 1114097 15"}));

  // A write forgets the block: what follows is read again, and shows the write.
  console.calls.clear();
  const uint8_t value = 0x5A;
  ASSERT_TRUE(cache.Write(0x10FFF2, std::span(&value, 1)));
  // The clock has not moved and the address follows the last read, yet one byte is fetched, not a
  // block: the write also breaks the run of reads.
  ASSERT_TRUE(cache.Read(0x10FFF2, 1, out));
  EXPECT_EQ(out, std::vector<uint8_t>{0x5A});
  EXPECT_EQ(console.calls, (std::vector<std::string>{"write 1114098 1", "read 1114098 1"}));

  // A failed read leaves nothing to serve from.
  now += 100;
  ASSERT_TRUE(cache.Read(0x100000, 1, out));
  console.fail = true;
  EXPECT_FALSE(cache.Read(0x100001, 1, out));
  console.fail = false;
  console.calls.clear();
  // Again a single byte: the failed read does not count as one to follow on from, and the block it
  // tried to fetch is not kept.
  ASSERT_TRUE(cache.Read(0x100002, 1, out));
  EXPECT_EQ(console.calls, std::vector<std::string>{"read 1048578 1"});
}

}  // namespace
}  // namespace korvane::gdb
