/*
 * Passes port accesses through to another PortIo and records the level changes of four lines as a
 * value change dump. Port calls append text to the current chunk; a full chunk is queued for a
 * writer thread, which writes it to the file and puts it back on the free list. The mutex guards
 * the two lists and the closing flag, while the chunk being filled belongs to the port's side
 * alone. Close completes the file: it adds a last time stamp, queues the partial chunk and joins
 * the writer.
 */
#include "platform/WireTrace.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

#include "platform/LptPorts.h"
#include "platform/StreamFile.h"

namespace korvane::cli {

namespace {

// Indexed by line number; the order has to match the $var entries of kHeader.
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
                                                   std::string& error, Clock clock,
                                                   size_t bufferBytes) {
  std::string why;
  std::FILE* file = files::OpenStream(path, why);
  if (file == nullptr) {
    error = "cannot write the trace " + path + ": " + why;
    return nullptr;
  }
  // At least two chunks, so that one can be filled while the other is being written.
  const size_t chunks = std::max<size_t>(2, bufferBytes / kChunkBytes);
  return std::unique_ptr<TracingPortIo>(
      new TracingPortIo(inner, file, path, std::move(clock), chunks));
}

TracingPortIo::TracingPortIo(PortIo& inner, std::FILE* file, std::string path, Clock clock,
                             size_t chunks)
    : m_inner(inner), m_file(file), m_path(std::move(path)), m_clock(std::move(clock)) {
  // Reserved now, touched only as the trace grows: nothing is allocated while the port runs.
  for (size_t i = 0; i < chunks; ++i) {
    m_pool.emplace_back(new char[kChunkBytes]);
    m_free.push_back(m_pool.back().get());
  }
  m_chunk = m_free.back();
  m_free.pop_back();
  // sizeof counts the terminating null, which must not reach the file.
  Put(kHeader, sizeof kHeader - 1);
  // Started last, once the pool and lists it works on are in place.
  m_writer = std::thread([this] { WriteOut(); });
}

TracingPortIo::~TracingPortIo() {
  std::string ignored;
  Close(ignored);
}

uint16_t TracingPortIo::ReadPort(uint16_t port) {
  // The real access comes first, so if it throws, no change is recorded.
  const uint16_t value = m_inner.ReadPort(port);
  if (port == kStatusPort) {
    if (!m_started) {
      Start(-1, value);
      return value;
    }
    // Both lines share one stamp, written by the first that changes; a read that changes nothing
    // adds no text.
    m_stamped = false;
    Change(2, (value >> 4) & 1);
    Change(3, (value >> 5) & 1);
  }
  return value;
}

void TracingPortIo::WritePort(uint16_t port, uint16_t value) {
  m_inner.WritePort(port, value);
  if (port == kDataPort) {
    // A status read has no effect on the cable: one more gives the inputs' levels at 0.
    if (!m_started) return Start(value, m_inner.ReadPort(kStatusPort));
    m_stamped = false;
    Change(0, value & 1);
    Change(1, (value >> 1) & 1);
  }
}

// The first access to either traced port becomes time 0. A dataPort of -1 leaves the output levels
// as they are, and a negative level is written as x.
void TracingPortIo::Start(int dataPort, int status) {
  m_started = true;
  m_origin = m_clock();
  if (dataPort >= 0) {
    m_levels[0] = dataPort & 1;
    m_levels[1] = (dataPort >> 1) & 1;
  }
  m_levels[2] = (status >> 4) & 1;
  m_levels[3] = (status >> 5) & 1;
  std::string text = "#0\n$dumpvars\n";
  for (unsigned line = 0; line < 4; ++line)
    text += std::string(1, m_levels[line] < 0 ? 'x' : static_cast<char>('0' + m_levels[line])) +
            kIds[line] + '\n';
  text += "$end\n";
  Put(text.data(), text.size());
}

void TracingPortIo::Change(unsigned line, int level) {
  if (m_levels[line] == level) return;
  m_levels[line] = level;
  if (!m_stamped) Stamp();
  const char text[3] = {static_cast<char>('0' + level), kIds[line], '\n'};
  Put(text, sizeof text);
}

// If the last stamp was 500 and the clock still gives 500, this one becomes 501.
void TracingPortIo::Stamp() {
  uint64_t now = m_clock() - m_origin;
  // Never before or at the time of the change before: a viewer would fold the two.
  if (now <= m_last) now = m_last + 1;
  m_last = now;
  m_stamped = true;
  // Fits the #, the 20 digits of the largest 64-bit number and the newline.
  char text[24];
  text[0] = '#';
  const auto end = std::to_chars(text + 1, text + sizeof text - 1, now).ptr;
  *end = '\n';
  Put(text, static_cast<size_t>(end + 1 - text));
}

void TracingPortIo::Put(const char* text, size_t count) {
  if (m_chunk == nullptr) return;
  if (m_used + count > kChunkBytes) {
    // Hand locks the mutex itself, so it has to return before the lock is taken here.
    Hand();
    std::lock_guard lock(m_mutex);
    if (m_free.empty()) {
      // The file is a whole buffer behind: stop here rather than make the port wait.
      m_fellBehind = true;
      m_cutAt = m_last;
      m_chunk = nullptr;
      return;
    }
    m_chunk = m_free.back();
    m_free.pop_back();
  }
  std::memcpy(m_chunk + m_used, text, count);
  m_used += count;
}

void TracingPortIo::Hand() {
  if (m_chunk == nullptr || m_used == 0) return;
  {
    std::lock_guard lock(m_mutex);
    m_full.emplace_back(m_chunk, m_used);
  }
  m_wake.notify_one();
  m_handed += m_used;
  m_chunk = nullptr;
  m_used = 0;
}

void TracingPortIo::WriteOut() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_closing || !m_full.empty(); });
    // Closing ends the loop only when the queue is empty, so chunks queued earlier are still
    // handled.
    if (m_full.empty()) return;
    const auto [chunk, used] = m_full.front();
    m_full.pop_front();
    const bool failed = m_writeFailed;
    // Released during the write, so that the port's side can exchange chunks without waiting for
    // the file.
    lock.unlock();
    // After one failure later chunks are not written but still return to the free list, which
    // would otherwise run empty.
    const bool ok = failed || std::fwrite(chunk, 1, used, m_file) == used;
    lock.lock();
    if (!ok) m_writeFailed = true;
    m_free.push_back(chunk);
  }
}

bool TracingPortIo::Close(std::string& error) {
  if (!m_writer.joinable()) return !m_fellBehind && !m_writeFailed;
  // A reader takes a change as lasting until the next time stamp: the last one needs one
  // after it, or it is lost.
  if (m_started && m_chunk != nullptr) {
    m_stamped = false;
    Stamp();
  }
  Hand();
  {
    std::lock_guard lock(m_mutex);
    m_closing = true;
  }
  m_wake.notify_one();
  m_writer.join();
  // fclose flushes what stdio still buffers, so a write error may first show here.
  if (std::fclose(m_file) != 0) m_writeFailed = true;
  m_file = nullptr;
  if (m_fellBehind)
    error = "the trace " + m_path +
            " fell behind the cable (its reader took too little) and ends at " +
            std::to_string(m_cutAt) + " ns; the command went on without it";
  else if (m_writeFailed)
    error = "the trace " + m_path + " could not be written whole";
  return !m_fellBehind && !m_writeFailed;
}

}  // namespace korvane::cli
