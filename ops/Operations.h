#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/Cable.h"
#include "link/Link.h"
#include "platform/PortIo.h"

// The operations behind the window's buttons and the command-line tool's commands,
// without any user interface: both front ends run the same checks, link calls, CRC
// comparisons and file handling, and differ only in how they show things.
namespace korvane {

enum class MessageIcon : unsigned { None = 0x00, Error = 0x10, Warning = 0x30 };

struct Message {
  const char* text;
  MessageIcon icon;
};

inline constexpr Message kEndBelowStart{"End Address smaller than Start Address  ",
                                        MessageIcon::Warning};
inline constexpr Message kTimeoutError{"Timeout Error  ", MessageIcon::Error};
inline constexpr Message kDataError{"Error in Data Transfer  ", MessageIcon::Error};
inline constexpr Message kDownloadCrcError{"Download Error, CRC32 does not match  ",
                                           MessageIcon::Warning};
inline constexpr Message kCannotWrite{"Cannot Write to File  ", MessageIcon::Error};
inline constexpr Message kFileNotFound{"File not Found  ", MessageIcon::Error};
inline constexpr Message kCannotRead{"Cannot Read from File  ", MessageIcon::Error};
inline constexpr Message kUploadCrcError{"Upload Error, CRC32 does not match  ",
                                         MessageIcon::Warning};
// Only the command-line tool verifies.
inline constexpr Message kVerifyCrcError{"Verify Error, CRC32 of the read-back does not match  ",
                                         MessageIcon::Warning};
inline constexpr Message kOddAddress{"Address must be on an Even Boundry  ", MessageIcon::Warning};
inline constexpr Message kExecuteSent{"Execute Command Sent", MessageIcon::None};
inline constexpr Message kBlockTooLarge{"Block too large for memory  ", MessageIcon::Error};
inline constexpr Message kRangeTooLarge{"Range too large for one transfer  ", MessageIcon::Error};
// The port stopped working under a transfer; the front ends add the port's own words.
inline constexpr Message kPortFailed{"Port Error, the parallel port failed  ", MessageIcon::Error};
inline constexpr Message kFileTooLarge{"File too large for the address space  ",
                                       MessageIcon::Error};

// Empty when count bytes from start (start alone for count 0) lie inside the 68000's 24-bit
// address space; otherwise what says which address lies past it, for a message:
// "address 1048576 is past FFFFFF, the end of the console's 24-bit address space". The
// console's address bus drops the bits above, so such an access lands elsewhere: never
// send one.
std::string OutsideConsole(uint64_t start, uint64_t count);

// How an operation ended; the command-line tool maps these to exit statuses.
enum class Outcome {
  Ok,
  Refused,      // end below start, odd address, past 24 bits: nothing was sent
  Timeout,      // LINK_TIMEOUT
  DataError,    // LINK_DATA_ERROR
  CrcMismatch,  // the console's CRC differs (or a verify read-back differs)
  FileError,    // the file could not be opened, read or written whole
  TooLarge,     // the block does not fit the address space or memory
  PortFailed,   // the port itself failed (PortFailure)
  Stopped,      // a stop signal ended the transfer (CLink::Stopped); nothing was shown
};

Outcome OutcomeOf(CLink::LinkException e);
const Message& MessageOf(CLink::LinkException e);

// Width index 0, 1, 2 = 8, 16, 32 bits.
inline constexpr uint32_t ByteCount(int width) {
  return width == 0 ? 1u : width == 1 ? 2u : 4u;
}

// What an operation needs of its front end.
class OperatorUi {
 public:
  virtual ~OperatorUi() = default;
  // A message box (window) or a line on standard error (command line).
  virtual void Show(const Message& message) = 0;
  // Resets the link, then tells the operator; called once for each link call that threw.
  virtual void ReportLinkFailure(CLink::LinkException e) = 0;
  // The port failed under a link call (PortFailure): why says which, what and why. The
  // link has been reset as far as the port allows. The front ends show why; this shows
  // kPortFailed.
  virtual void ReportPortFailure(const std::string& why) {
    (void)why;
    Show(kPortFailed);
  }
  // A long block (65 bytes or more, or an empty upload) is about to cross: the busy box.
  // EndLongTransfer follows on every path, after any message of the operation.
  virtual void BeginLongTransfer(uint64_t bytes) { (void)bytes; }
  virtual void EndLongTransfer() {}
  // An upload with verify read back something other than the file: the first address that
  // differs. The window never verifies; the command-line tool names the address.
  virtual void ReportVerifyDifference(uint32_t address) { (void)address; }
  // A poke or peek with verify: the CRC-checked read of the same bytes gave readBack, not
  // value (what was poked, or what the peek returned).
  virtual void ReportValueDifference(bool poke, uint32_t address, int width, uint32_t value,
                                     uint32_t readBack) {
    (void)poke, (void)address, (void)width, (void)value, (void)readBack;
  }
  // An operation refused by RefuseOutsideConsole: the text of OutsideConsole.
  virtual void ReportOutsideConsole(const std::string& text) { (void)text; }
};

// Each operation makes exactly one call into the link (with verify: two), resets the
// link after it returns, and reports a failure through OperatorUi::ReportLinkFailure, which
// resets it: so the link is reset exactly once after every call, before any message.
class Operations {
 public:
  Operations(CLink& link, OperatorUi& ui) : m_link(link), m_ui(ui) {}

  // start..end inclusive into path, written whole or not at all (files::WriteWhole). A
  // path that plainly cannot be written is refused before anything is sent.
  Outcome Download(uint32_t start, uint32_t end, const std::string& path);
  // The whole file from start on. With verify the block is read back and compared;
  // on a difference *firstDifference receives the first differing address (it is not
  // written otherwise) and the outcome is CrcMismatch. An empty file has nothing to read
  // back.
  Outcome Upload(uint32_t start, const std::string& path, bool verify = false,
                 uint32_t* firstDifference = nullptr);
  // start..end inclusive into out, with the download's checks and messages but no file; out
  // is left as it was on failure.
  Outcome Read(uint32_t start, uint32_t end, std::vector<uint8_t>& out);
  // The bytes from start on, checked and verified as an upload of a file holding them.
  Outcome Write(uint32_t start, const std::vector<uint8_t>& data, bool verify = false,
                uint32_t* firstDifference = nullptr);
  Outcome Execute(uint32_t address);
  // Poke and peek are checked by parity alone. With verify the same bytes are read again by
  // a CRC-checked read, and a difference is CrcMismatch (reported by ReportValueDifference).
  Outcome Poke(uint32_t address, uint32_t value, int width, bool verify = false);
  // On success *result holds the bytes read, most significant first; on failure it is
  // left as it was.
  Outcome Peek(uint32_t address, int width, uint32_t* result, bool verify = false);

  // Blocks larger than this many bytes (data plus CRC) are refused as if they could not be
  // allocated; lets a test reach that path without exhausting memory.
  void SetBlockLimit(uint64_t bytes) { m_blockLimit = bytes; }

  // Refuses (Outcome::Refused, before anything is sent, through ReportOutsideConsole) every
  // address past the console's 24 bits and every range or block that runs past them: the
  // console folds them onto low memory (a write wraps onto the vector table), and a range
  // that large can take hours on the cable. Off by default: the window sends what it is
  // given.
  void RefuseOutsideConsole(bool refuse) { m_refuseOutsideConsole = refuse; }

 private:
  // Refuses end below start; ready() may refuse (having said why) before the busy box.
  template <class Ready, class Use>
  Outcome ReadRange(uint32_t start, uint32_t end, Ready&& ready, Use&& use);
  // buffer holds count bytes and room for 4 more (the link's CRC reply lands on its start).
  Outcome Send(uint32_t start, uint8_t* buffer, uint32_t count, bool verify,
               uint32_t* firstDifference);
  // The value of width at address by a CRC-checked read, for a poke's or peek's verify.
  Outcome ReadBack(uint32_t address, int width, uint32_t& value);

  CLink& m_link;
  OperatorUi& m_ui;
  // Whether count bytes from start are refused (and reported) as outside the console.
  bool Outside(uint64_t start, uint64_t count);

  uint64_t m_blockLimit = UINT64_MAX;
  bool m_refuseOutsideConsole = false;
};

// The CRC-32 of count bytes, whatever count is: Crc32 takes a signed 32-bit last index, so
// longer blocks are taken in pieces of at most chunk bytes, each seeded with the CRC so far.
uint32_t BlockCrc32(const uint8_t* data, uint64_t count, uint64_t chunk = uint64_t{1} << 30);

// The line monitor and the line test go straight to the port: they neither read nor
// change the link's state.
struct LineLevels {
  char dataIn;  // '1' while the line is asserted (its status bit reads 0), else '0'
  char handshakeIn;
};
// One status read, no debouncing.
LineLevels SampleLines(PortIo& port);
// Asserts output line 0 (data-out) or 1 (clock-out) alone for a second, then releases both.
void PulseLine(PortIo& port, int line, const std::function<void(uint32_t)>& sleepMs);

// What follows "Timeout Error" when the time-out was the PC's own pause (a process stopped
// with Ctrl-Z and resumed, a suspended machine), not the console's silence.
std::string PcPauseText(uint32_t pauseMs);

// The poke bytes for a width, most significant first; returns the count.
uint32_t LayoutPoke(uint32_t value, int width, uint8_t out[4]);
// "%02X", "%04X" or "%08X" of the peeked bytes, first byte leftmost.
std::string FormatPeek(uint32_t result, int width);

}  // namespace korvane
