/*
 * Records the levels on the cable as a Value Change Dump while port accesses pass through to the
 * wrapped port. An access goes to the inner port first; its line bits then go to Change(), which
 * drops levels already recorded and has Stamp() write a time before the first real change. Text
 * collects in one buffer that Put() empties when the next piece would not fit. Close() adds the
 * final time and reports whether the writing worked; the destructor calls it too and drops the
 * result.
 */
#include "cli/WireTrace.h"

#include <charconv>
#include <chrono>
#include <cstring>

#include "platform/LptPorts.h"
#include "platform/StreamFile.h"

namespace korvane::cli {

namespace {

// Indexed by line number, in step with the $var lines of kHeader: 0 is data_out, 3 is
// handshake_in.
constexpr char kIds[4] = {'!', '"', '#', '$'};

constexpr const char kHeader[] =
    "$version korvane-cli wire trace $end\n"
    "$timescale 1 ns $end\n"
    "$scope module cable $end\n"
    "$var wire 1 ! data_out $end\n"
    "$var wire 1 \" clock_out $end\n"
    "$var wire 1 # data_in $end\n"
    "$var wire 1 $ handshake_in $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

}  // namespace

uint64_t TracingPortIo::SteadyNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::unique_ptr<TracingPortIo> TracingPortIo::Open(PortIo& inner, const std::string& path,
                                                   std::string& error, Clock clock) {
  std::string why;
  std::FILE* file = files::OpenStream(path, why);
  if (file == nullptr) {
    error = "cannot write the trace " + path + ": " + why;
    return nullptr;
  }
  return std::unique_ptr<TracingPortIo>(new TracingPortIo(inner, file, path, std::move(clock)));
}

TracingPortIo::TracingPortIo(PortIo& inner, std::FILE* file, std::string path, Clock clock)
    : m_inner(inner),
      m_file(file),
      m_path(std::move(path)),
      m_clock(std::move(clock)),
      m_origin(m_clock()),
      m_buffer(new char[kBufferBytes]) {
  Put(kHeader, sizeof kHeader - 1);
}

TracingPortIo::~TracingPortIo() {
  std::string ignored;
  Close(ignored);
}

uint16_t TracingPortIo::ReadPort(uint16_t port) {
  const uint16_t value = m_inner.ReadPort(port);
  if (port == kStatusPort) {
    // Starts a new event: when both inputs differ from the read before, the first Change() writes
    // the time and the second shares it.
    m_stamped = false;
    Change(2, (value >> 4) & 1);
    Change(3, (value >> 5) & 1);
  }
  return value;
}

void TracingPortIo::WritePort(uint16_t port, uint16_t value) {
  m_inner.WritePort(port, value);
  if (port == kDataPort) {
    m_stamped = false;
    Change(0, value & 1);
    Change(1, (value >> 1) & 1);
  }
}

void TracingPortIo::Change(unsigned line, int level) {
  // Levels start at -1, so the first value seen on a line is written whatever it is.
  if (m_levels[line] == level) return;
  m_levels[line] = level;
  if (!m_stamped) Stamp();
  const char text[3] = {static_cast<char>('0' + level), kIds[line], '\n'};
  Put(text, sizeof text);
}

void TracingPortIo::Stamp() {
  uint64_t now = m_clock() - m_origin;
  // Never before or at the time of the change before: a viewer would fold the two.
  if (m_anyTime && now <= m_last) now = m_last + 1;
  // With 500 written last, a clock still at 500 gives 501.
  m_last = now;
  m_anyTime = true;
  m_stamped = true;
  char text[24];
  text[0] = '#';
  // The array holds '#', the 20 digits of the largest 64-bit number and the newline; the limit
  // passed here keeps a byte free for that newline.
  const auto end = std::to_chars(text + 1, text + sizeof text - 1, now).ptr;
  *end = '\n';
  Put(text, static_cast<size_t>(end + 1 - text));
}

void TracingPortIo::Put(const char* text, size_t count) {
  if (m_file == nullptr) return;
  // Flushing makes room for one piece but does not split it, so count must not exceed
  // kBufferBytes.
  if (m_used + count > kBufferBytes) Flush();
  std::memcpy(m_buffer.get() + m_used, text, count);
  m_used += count;
}

void TracingPortIo::Flush() {
  if (m_used == 0) return;
  if (!m_failed && std::fwrite(m_buffer.get(), 1, m_used, m_file) != m_used) m_failed = true;
  m_written += m_used;
  m_used = 0;
}

bool TracingPortIo::Close(std::string& error) {
  if (m_file == nullptr) return !m_failed;
  // A reader takes a change as lasting until the next time stamp: the last one needs one
  // after it, or it is lost.
  if (m_anyTime) {
    m_stamped = false;
    Stamp();
  }
  Flush();
  if (std::fclose(m_file) != 0) m_failed = true;
  m_file = nullptr;
  if (m_failed) error = "the trace " + m_path + " could not be written whole";
  return !m_failed;
}

}  // namespace korvane::cli
