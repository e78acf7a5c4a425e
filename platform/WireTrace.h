#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/PortIo.h"

namespace korvane::cli {

// A port that passes everything to the one it wraps and writes the cable's four lines to a
// Value Change Dump (timescale 1 ns) as it goes: every data-port write that changes
// data-out (D0) or clock-out (D1), every status read whose data-in (bit 4) or handshake-in
// (bit 5) differs from the read before. Levels are the port's bits, so a line reads 0 while
// asserted. Time 0 is the first access, where $dumpvars gives every line's level (the
// outputs stay x until the first write when a command only reads). Each change gets a time
// of its own, later than the one before, so that no viewer folds two into one, and the last
// is followed by a time of its own too.
//
// The file is written by a thread of its own from a bounded set of buffers, so that a slow
// reader (a FIFO into a viewer, a loaded disk) never holds up the port: when every buffer
// is waiting for the file, the trace stops there and Close says it fell behind; the port
// goes on as without it.
class TracingPortIo final : public PortIo {
 public:
  // Nanoseconds from any fixed origin.
  using Clock = std::function<uint64_t()>;
  static uint64_t SteadyNanoseconds();

  static constexpr size_t kChunkBytes = 64 * 1024;
  // At some 260 bytes of trace a byte moved: about 32 KiB of a transfer ahead of its reader.
  static constexpr size_t kBufferBytes = 128 * kChunkBytes;

  // Null with error set when path cannot be created. bufferBytes: a multiple of kChunkBytes,
  // at least two.
  static std::unique_ptr<TracingPortIo> Open(PortIo& inner, const std::string& path,
                                             std::string& error, Clock clock = SteadyNanoseconds,
                                             size_t bufferBytes = kBufferBytes);
  ~TracingPortIo() override;
  TracingPortIo(const TracingPortIo&) = delete;
  TracingPortIo& operator=(const TracingPortIo&) = delete;

  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;

  // Waits for the file to take what is buffered and closes it; false, with error set, when
  // the trace fell behind or any of it could not be written.
  bool Close(std::string& error);
  // The trace's bytes so far, whether or not the file has taken them yet.
  uint64_t BytesWritten() const { return m_handed + m_used; }
  bool FellBehind() const { return m_fellBehind; }

 private:
  TracingPortIo(PortIo& inner, std::FILE* file, std::string path, Clock clock, size_t chunks);
  void Start(int dataPort, int status);   // -1: not known
  void Change(unsigned line, int level);  // line 0..3 in the order of the header
  void Stamp();
  void Put(const char* text, size_t count);
  void Hand();  // the present chunk to the writer
  void WriteOut();

  PortIo& m_inner;
  std::FILE* m_file;
  std::string m_path;
  Clock m_clock;
  uint64_t m_origin = 0;
  uint64_t m_last = 0;
  bool m_started = false;
  bool m_stamped = false;  // a time has been written for the present event
  int m_levels[4] = {-1, -1, -1, -1};
  bool m_fellBehind = false;
  uint64_t m_cutAt = 0;  // the time of the first change lost
  uint64_t m_handed = 0;
  size_t m_used = 0;
  char* m_chunk = nullptr;  // being filled by the port's side; null once the trace has stopped

  // Shared with the writer.
  std::vector<std::unique_ptr<char[]>> m_pool;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::pair<char*, size_t>> m_full;  // in file order
  std::vector<char*> m_free;
  bool m_closing = false;
  bool m_writeFailed = false;
  std::thread m_writer;
};

}  // namespace korvane::cli
