#include "ops/Operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "link/Crc32.h"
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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Removes a temporary file unless it has been renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : m_path(std::move(path)) {}
  ~TempFile() {
    if (!m_kept) ::unlink(m_path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void Keep() { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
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

// One link call: reset after a normal return, or the failure reported (which resets).
template <class Call>
Outcome Guarded(CLink& link, OperatorUi& ui, Call&& call) {
  try {
    call();
  } catch (CLink::LinkException e) {
    ui.ReportLinkFailure(e);
    return OutcomeOf(e);
  }
  link.Reset();
  return Outcome::Ok;
}

bool WriteAll(std::FILE* f, const uint8_t* data, uint64_t count) {
  bool ok = count == 0 || std::fwrite(data, 1, count, f) == count;
  ok = std::fflush(f) == 0 && ok;
  return ok;
}

// A device or FIFO cannot be replaced by rename (and must not be, /dev/null least of all):
// it is written in place, still with every result checked.
bool WriteInPlace(const std::string& path, const uint8_t* data, uint64_t count) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = WriteAll(f, data, count);
  return std::fclose(f) == 0 && ok;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Written beside the target and renamed over it only once every byte is on disk, so a
// failure leaves an existing file as it was and no partial file behind.
bool WriteWhole(const std::string& name, const uint8_t* data, uint64_t count) {
  std::string path = name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace what the link points at, not the link itself.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  mode_t mode = NewFileMode();
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISREG(st.st_mode)) return WriteInPlace(path, data, count);
    mode = st.st_mode & 07777;
  }

  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  TempFile guard(temp);
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  ok = WriteAll(f, data, count) && ok;
  ok = ::fsync(fd) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) return false;
  guard.Keep();
  return true;
}

// Reads start..end into a new block and checks it against the console's CRC; on Ok the
// block holds the data followed by that CRC.
Outcome ReadChecked(CLink& link, OperatorUi& ui, uint64_t limit, uint32_t start, uint32_t end,
                    Block& block) {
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
    ui.Show(kDownloadCrcError);
    return Outcome::CrcMismatch;
  }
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
  if (end < start) {
    m_ui.Show(kEndBelowStart);
    return Outcome::Refused;
  }
  const uint64_t count = uint64_t{end - start} + 1;
  LongTransfer busy(m_ui, end - start > 63, count);
  Block buffer;
  const Outcome read = ReadChecked(m_link, m_ui, m_blockLimit, start, end, buffer);
  if (read != Outcome::Ok) return read;
  if (!WriteWhole(path, buffer.get(), count)) {
    m_ui.Show(kCannotWrite);
    return Outcome::FileError;
  }
  return Outcome::Ok;
}

Outcome Operations::Upload(uint32_t start, const std::string& path, bool verify,
                           uint32_t* firstDifference) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    m_ui.Show(kFileNotFound);
    return Outcome::FileError;
  }
  std::FILE* f = file.get();
  // A directory opens for reading here and seeks to a nonsense end.
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || ::fseeko(f, 0, SEEK_END) != 0) {
    m_ui.Show(kCannotRead);
    return Outcome::FileError;
  }
  const off_t position = ::ftello(f);
  if (position < 0 || ::fseeko(f, 0, SEEK_SET) != 0) {
    m_ui.Show(kCannotRead);
    return Outcome::FileError;
  }
  // The write frame (addresses and data) must fit its 32-bit length; 2^32 bytes would
  // even go out as end = start - 1, an empty block.
  const uint64_t size = static_cast<uint64_t>(position);
  if (size + 8 > kMaxFrameLength) {
    m_ui.Show(kFileTooLarge);
    return Outcome::TooLarge;
  }
  Block buffer = Allocate(size + 4, m_blockLimit);
  if (!buffer) {
    m_ui.Show(kBlockTooLarge);
    return Outcome::TooLarge;
  }
  std::fill_n(buffer.get() + size, 4, uint8_t{0});
  // Whole or nothing: a short read, a read error, or a file that grew since it was measured.
  const bool whole = (size == 0 || std::fread(buffer.get(), 1, size, f) == size) &&
                     std::fgetc(f) == EOF && !std::ferror(f);
  file.reset();
  if (!whole) {
    m_ui.Show(kCannotRead);
    return Outcome::FileError;
  }

  const uint32_t count = static_cast<uint32_t>(size);
  const uint32_t end = start + count - 1;
  // An empty file has n = 0xFFFFFFFF, so it gets the busy box too.
  LongTransfer busy(m_ui, end - start > 63, count);
  const uint32_t local = BlockCrc32(buffer.get(), count);
  uint8_t head[4];
  std::copy_n(buffer.get(), 4, head);  // the reply lands here
  const Outcome sent = Guarded(m_link, m_ui, [&] { m_link.WriteMemory(start, end, buffer.get()); });
  if (sent != Outcome::Ok) return sent;
  if (BigEndian(buffer.get()) != local) {
    m_ui.Show(kUploadCrcError);
    return Outcome::CrcMismatch;
  }
  if (!verify || count == 0) return Outcome::Ok;
  std::copy_n(head, 4, buffer.get());

  Block back;
  const Outcome read = ReadChecked(m_link, m_ui, m_blockLimit, start, end, back);
  if (read != Outcome::Ok) return read;
  const auto [mine, theirs] = std::mismatch(buffer.get(), buffer.get() + count, back.get());
  if (mine == buffer.get() + count) return Outcome::Ok;
  const uint32_t address = start + static_cast<uint32_t>(mine - buffer.get());
  if (firstDifference != nullptr) *firstDifference = address;
  m_ui.ReportVerifyDifference(address);
  return Outcome::CrcMismatch;
}

Outcome Operations::Execute(uint32_t address) {
  if (address & 1) {
    m_ui.Show(kOddAddress);
    return Outcome::Refused;
  }
  const Outcome sent = Guarded(m_link, m_ui, [&] { m_link.Execute(address); });
  if (sent == Outcome::Ok) m_ui.Show(kExecuteSent);
  return sent;
}

Outcome Operations::Poke(uint32_t address, uint32_t value, int width) {
  if ((address & 1) && width != 0) {
    m_ui.Show(kOddAddress);
    return Outcome::Refused;
  }
  uint8_t bytes[4];
  const uint32_t count = LayoutPoke(value, width, bytes);
  return Guarded(m_link, m_ui, [&] { m_link.Poke(address, count, bytes); });
}

Outcome Operations::Peek(uint32_t address, int width, uint32_t* result) {
  if ((address & 1) && width != 0) {
    m_ui.Show(kOddAddress);
    return Outcome::Refused;
  }
  uint8_t reply[4] = {0, 0, 0, 0};
  const Outcome read =
      Guarded(m_link, m_ui, [&] { m_link.Peek(address, ByteCount(width), reply); });
  if (read == Outcome::Ok && result != nullptr) *result = BigEndian(reply);
  return read;
}

LineLevels SampleLines(PortIo& port) {
  const auto status = static_cast<uint8_t>(port.ReadPort(kStatusPort));
  return {(status & 0x10) ? '0' : '1', (status & 0x20) ? '0' : '1'};
}

void PulseLine(PortIo& port, int line, const std::function<void(uint32_t)>& sleepMs) {
  port.WritePort(kDataPort, line == 0 ? 0xFE : 0xFD);
  sleepMs(1000);
  port.WritePort(kDataPort, 0xFF);
}

uint32_t LayoutPoke(uint32_t value, int width, uint8_t out[4]) {
  const uint32_t count = ByteCount(width);
  for (uint32_t i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
  return count;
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
