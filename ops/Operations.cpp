#include "ops/Operations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "link/Cable.h"
#include "link/Crc32.h"
#include "platform/Files.h"
#include "platform/LptPorts.h"

namespace korvane {

namespace {

// The busy box, or the command line's progress, for exactly as long as the operation runs:
// it ends after the operation's last message, on every path.
class LongTransfer {
 public:
  LongTransfer(OperatorUi& ui, bool shown, uint64_t bytes) : m_ui(ui), m_shown(shown) {
    if (m_shown) m_ui.BeginLongTransfer(bytes);
  }
  ~LongTransfer() {
    if (m_shown) m_ui.EndLongTransfer();
  }
  LongTransfer(const LongTransfer&) = delete;
  LongTransfer& operator=(const LongTransfer&) = delete;

 private:
  OperatorUi& m_ui;
  bool m_shown;
};

using Block = std::unique_ptr<uint8_t[]>;

constexpr uint64_t kMaxFrameLength = UINT32_MAX;

// Sizes arrive in 64 bits, so a block of 2^32 + 4 bytes is asked for as such and never
// wraps to a small buffer.
Block Allocate(uint64_t bytes, uint64_t limit) {
  if (bytes > limit || bytes > SIZE_MAX) return nullptr;
  return Block(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

uint32_t BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// One link call: reset after a normal return, or the failure reported (which resets). A
// link that could not allocate is reset too, and the operation ends as for a block too
// large to hold.
template <class Call>
Outcome Guarded(CLink& link, OperatorUi& ui, Call&& call) {
  try {
    call();
  } catch (CLink::LinkException e) {
    ui.ReportLinkFailure(e);
    return OutcomeOf(e);
  } catch (const PortFailure& failure) {
    try {
      link.Reset();
    } catch (const PortFailure&) {
      // A port that is gone takes no reset; the link's own lines are idle all the same.
    }
    ui.ReportPortFailure(failure.what());
    return Outcome::PortFailed;
  } catch (CLink::Stopped) {
    link.Reset();
    return Outcome::Stopped;
  } catch (const std::bad_alloc&) {
    link.Reset();
    ui.Show(kBlockTooLarge);
    return Outcome::TooLarge;
  }
  link.Reset();
  return Outcome::Ok;
}

// Whatever an operation allocates (names, messages, the front end's own lines) may fail
// too: the operation then ends with the same message, never the program.
template <class Body>
Outcome NoAllocationEscapes(OperatorUi& ui, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    try {
      ui.Show(kBlockTooLarge);
    } catch (const std::bad_alloc&) {
      // Not even the message fits; the outcome still says it.
    }
    return Outcome::TooLarge;
  }
}

// Reads start..end into a new block and checks it against the console's CRC; on Ok the
// block holds the data followed by that CRC.
Outcome ReadChecked(CLink& link, OperatorUi& ui, uint64_t limit, uint32_t start, uint32_t end,
                    const Message& crcError, Block& block) {
  const uint64_t count = uint64_t{end - start} + 1;
  // The reply length travels in 32 bits: past that the console would send more than the
  // link waits for, whatever memory the PC has.
  if (count + 4 > kMaxFrameLength) {
    ui.Show(kRangeTooLarge);
    return Outcome::TooLarge;
  }
  block = Allocate(count + 4, limit);
  if (!block) {
    ui.Show(kBlockTooLarge);
    return Outcome::TooLarge;
  }
  const Outcome read = Guarded(link, ui, [&] { link.ReadMemory(start, end, block.get()); });
  if (read != Outcome::Ok) return read;
  if (BlockCrc32(block.get(), count) != BigEndian(block.get() + count)) {
    ui.Show(crcError);
    return Outcome::CrcMismatch;
  }
  return Outcome::Ok;
}

// Room for size bytes to write and the 4-byte CRC reply, the spare bytes zero. The write
// frame (addresses and data) must fit its 32-bit length; 2^32 bytes would even go out as
// end = start - 1, an empty block.
Outcome WriteBuffer(OperatorUi& ui, uint64_t limit, uint64_t size, Block& buffer) {
  if (size + 8 > kMaxFrameLength) {
    ui.Show(kFileTooLarge);
    return Outcome::TooLarge;
  }
  buffer = Allocate(size + 4, limit);
  if (!buffer) {
    ui.Show(kBlockTooLarge);
    return Outcome::TooLarge;
  }
  std::fill_n(buffer.get() + size, 4, uint8_t{0});
  return Outcome::Ok;
}

}  // namespace

Outcome OutcomeOf(CLink::LinkException e) {
  return e == CLink::LINK_TIMEOUT ? Outcome::Timeout : Outcome::DataError;
}

const Message& MessageOf(CLink::LinkException e) {
  return e == CLink::LINK_TIMEOUT ? kTimeoutError : kDataError;
}

uint32_t BlockCrc32(const uint8_t* data, uint64_t count, uint64_t chunk) {
  chunk = std::clamp<uint64_t>(chunk, 1, uint64_t{1} << 31);
  uint32_t crc = 0;
  for (uint64_t done = 0; done < count;) {
    const uint64_t piece = std::min(chunk, count - done);
    crc = Crc32(crc, data + done, static_cast<int32_t>(piece - 1));
    done += piece;
  }
  return crc;
}

Outcome Operations::Download(uint32_t start, uint32_t end, const std::string& path) {
  return NoAllocationEscapes(m_ui, [&] {
    // A range can take minutes on the cable: a file that plainly cannot be written is told
    // before anything is sent.
    auto writable = [&] {
      if (files::CanWrite(path)) return true;
      m_ui.Show(kCannotWrite);
      return false;
    };
    return ReadRange(start, end, writable, [&](const uint8_t* data, uint64_t count) {
      if (files::WriteWhole(path, data, count)) return Outcome::Ok;
      m_ui.Show(kCannotWrite);
      return Outcome::FileError;
    });
  });
}

Outcome Operations::Upload(uint32_t start, const std::string& path, bool verify,
                           uint32_t* firstDifference) {
  return NoAllocationEscapes(m_ui, [&] {
    files::SourceFile file;
    const files::OpenResult opened = file.Open(path);
    if (opened != files::OpenResult::Ok) {
      m_ui.Show(opened == files::OpenResult::NotFound ? kFileNotFound : kCannotRead);
      return Outcome::FileError;
    }
    const uint64_t size = file.Size();
    if (Outside(start, size)) return Outcome::Refused;
    Block buffer;
    if (const Outcome made = WriteBuffer(m_ui, m_blockLimit, size, buffer); made != Outcome::Ok)
      return made;
    // Whole or nothing: a short read, a read error, or a file that grew since it was
    // measured.
    const bool whole = file.ReadWhole(buffer.get());
    file.Close();
    if (!whole) {
      m_ui.Show(kCannotRead);
      return Outcome::FileError;
    }

    return Send(start, buffer.get(), static_cast<uint32_t>(size), verify, firstDifference);
  });
}

std::string OutsideConsole(uint64_t start, uint64_t count) {
  const uint64_t last = start + std::max<uint64_t>(count, 1) - 1;
  if (last < console::kAddressSpace) return "";
  auto hex = [](uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%06llX", static_cast<unsigned long long>(value));
    return std::string(text);
  };
  const std::string end = " past FFFFFF, the end of the console's 24-bit address space";
  if (start >= console::kAddressSpace) return "address " + hex(start) + " is" + end;
  return "the range " + hex(start) + "-" + hex(last) + " runs" + end;
}

bool Operations::Outside(uint64_t start, uint64_t count) {
  if (!m_refuseOutsideConsole) return false;
  const std::string text = OutsideConsole(start, count);
  if (text.empty()) return false;
  m_ui.ReportOutsideConsole(text);
  return true;
}

template <class Ready, class Use>
Outcome Operations::ReadRange(uint32_t start, uint32_t end, Ready&& ready, Use&& use) {
  if (end < start) {
    m_ui.Show(kEndBelowStart);
    return Outcome::Refused;
  }
  const uint64_t count = uint64_t{end - start} + 1;
  if (Outside(start, count)) return Outcome::Refused;
  if (!ready()) return Outcome::FileError;
  LongTransfer busy(m_ui, end - start > 63, count);
  Block buffer;
  const Outcome read =
      ReadChecked(m_link, m_ui, m_blockLimit, start, end, kDownloadCrcError, buffer);
  if (read != Outcome::Ok) return read;
  return use(buffer.get(), count);
}

Outcome Operations::Send(uint32_t start, uint8_t* buffer, uint32_t count, bool verify,
                         uint32_t* firstDifference) {
  const uint32_t end = start + count - 1;
  // An empty file has n = 0xFFFFFFFF, so it gets the busy box too.
  LongTransfer busy(m_ui, end - start > 63, count);
  const uint32_t local = BlockCrc32(buffer, count);
  uint8_t head[4];
  std::copy_n(buffer, 4, head);  // the reply lands here
  const Outcome sent = Guarded(m_link, m_ui, [&] { m_link.WriteMemory(start, end, buffer); });
  if (sent != Outcome::Ok) return sent;
  if (BigEndian(buffer) != local) {
    m_ui.Show(kUploadCrcError);
    return Outcome::CrcMismatch;
  }
  if (!verify || count == 0) return Outcome::Ok;
  std::copy_n(head, 4, buffer);

  Block back;
  const Outcome read = ReadChecked(m_link, m_ui, m_blockLimit, start, end, kVerifyCrcError, back);
  if (read != Outcome::Ok) return read;
  const auto [mine, theirs] = std::mismatch(buffer, buffer + count, back.get());
  if (mine == buffer + count) return Outcome::Ok;
  const uint32_t address = start + static_cast<uint32_t>(mine - buffer);
  if (firstDifference != nullptr) *firstDifference = address;
  m_ui.ReportVerifyDifference(address);
  return Outcome::CrcMismatch;
}

Outcome Operations::Read(uint32_t start, uint32_t end, std::vector<uint8_t>& out) {
  return NoAllocationEscapes(m_ui, [&] {
    return ReadRange(
        start, end, [] { return true; },
        [&](const uint8_t* data, uint64_t count) {
          out.assign(data, data + count);
          return Outcome::Ok;
        });
  });
}

Outcome Operations::Write(uint32_t start, const std::vector<uint8_t>& data, bool verify,
                          uint32_t* firstDifference) {
  return NoAllocationEscapes(m_ui, [&] {
    if (Outside(start, data.size())) return Outcome::Refused;
    Block buffer;
    if (const Outcome made = WriteBuffer(m_ui, m_blockLimit, data.size(), buffer);
        made != Outcome::Ok)
      return made;
    std::copy(data.begin(), data.end(), buffer.get());
    return Send(start, buffer.get(), static_cast<uint32_t>(data.size()), verify, firstDifference);
  });
}

Outcome Operations::Execute(uint32_t address) {
  return NoAllocationEscapes(m_ui, [&] {
    if (Outside(address, 1)) return Outcome::Refused;
    if (address & 1) {
      m_ui.Show(kOddAddress);
      return Outcome::Refused;
    }
    const Outcome sent = Guarded(m_link, m_ui, [&] { m_link.Execute(address); });
    if (sent == Outcome::Ok) m_ui.Show(kExecuteSent);
    return sent;
  });
}

Outcome Operations::ReadBack(uint32_t address, int width, uint32_t& value) {
  Block back;
  const Outcome read = ReadChecked(m_link, m_ui, m_blockLimit, address,
                                   address + ByteCount(width) - 1, kVerifyCrcError, back);
  if (read != Outcome::Ok) return read;
  value = 0;
  for (uint32_t i = 0; i < ByteCount(width); ++i) value = value << 8 | back[i];
  return Outcome::Ok;
}

Outcome Operations::Poke(uint32_t address, uint32_t value, int width, bool verify) {
  return NoAllocationEscapes(m_ui, [&] {
    if (Outside(address, ByteCount(width))) return Outcome::Refused;
    if ((address & 1) && width != 0) {
      m_ui.Show(kOddAddress);
      return Outcome::Refused;
    }
    uint8_t bytes[4];
    const uint32_t count = LayoutPoke(value, width, bytes);
    const Outcome sent = Guarded(m_link, m_ui, [&] { m_link.Poke(address, count, bytes); });
    if (sent != Outcome::Ok || !verify) return sent;
    uint32_t back = 0;
    if (const Outcome read = ReadBack(address, width, back); read != Outcome::Ok) return read;
    if (back == value) return Outcome::Ok;
    m_ui.ReportValueDifference(true, address, width, value, back);
    return Outcome::CrcMismatch;
  });
}

Outcome Operations::Peek(uint32_t address, int width, uint32_t* result, bool verify) {
  return NoAllocationEscapes(m_ui, [&] {
    if (Outside(address, ByteCount(width))) return Outcome::Refused;
    if ((address & 1) && width != 0) {
      m_ui.Show(kOddAddress);
      return Outcome::Refused;
    }
    uint8_t reply[4] = {0, 0, 0, 0};
    const Outcome read =
        Guarded(m_link, m_ui, [&] { m_link.Peek(address, ByteCount(width), reply); });
    if (read != Outcome::Ok) return read;
    const uint32_t value = BigEndian(reply) >> (32 - 8 * ByteCount(width));
    if (verify) {
      uint32_t back = 0;
      if (const Outcome again = ReadBack(address, width, back); again != Outcome::Ok) return again;
      if (back != value) {
        m_ui.ReportValueDifference(false, address, width, value, back);
        return Outcome::CrcMismatch;
      }
    }
    if (result != nullptr) *result = BigEndian(reply);
    return Outcome::Ok;
  });
}

LineLevels SampleLines(PortIo& port) {
  const auto status = static_cast<uint8_t>(port.ReadPort(kStatusPort));
  return {cable::DataInActive(status) ? '1' : '0', cable::HandshakeInActive(status) ? '1' : '0'};
}

void PulseLine(PortIo& port, int line, const std::function<void(uint32_t)>& sleepMs) {
  const uint8_t pulsed = line == 0 ? cable::kDataOut : cable::kClockOut;
  port.WritePort(kDataPort, static_cast<uint8_t>(cable::kResetDataByte & ~pulsed));
  sleepMs(1000);
  port.WritePort(kDataPort, cable::kResetDataByte);
}

uint32_t LayoutPoke(uint32_t value, int width, uint8_t out[4]) {
  const uint32_t count = ByteCount(width);
  for (uint32_t i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
  return count;
}

std::string PcPauseText(uint32_t pauseMs) {
  char text[160];
  std::snprintf(text, sizeof text,
                "the PC paused for %u.%02u s inside the transfer (a process stopped or held "
                "up), longer than the %u.%02u s the link allows: run it again",
                pauseMs / 1000, pauseMs % 1000 / 10,
                (CLink::kQuietTimeMs - CLink::kQuietMarginMs) / 1000,
                (CLink::kQuietTimeMs - CLink::kQuietMarginMs) % 1000 / 10);
  return text;
}

std::string FormatPeek(uint32_t result, int width) {
  char text[9];
  if (width == 0)
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(result >> 24));
  else if (width == 1)
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(result >> 16));
  else
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(result));
  return text;
}

}  // namespace korvane
