#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/PortIo.h"

namespace korvane::cli {

// A port that passes everything to the one it wraps and writes the cable's four lines to a
// Value Change Dump (timescale 1 ns) as it goes: every data-port write that changes
// data-out (D0) or clock-out (D1), every status read whose data-in (bit 4) or handshake-in
// (bit 5) differs from the read before. Levels are the port's bits, so a line reads 0 while
// asserted. Each change gets a time of its own, later than the one before, so that no
// viewer folds two into one, and the last is followed by a time of its own too. The file is written
// through a fixed buffer: the memory used is the same whatever the length of the run.
class TracingPortIo final : public PortIo {
 public:
  // Nanoseconds from any fixed origin.
  using Clock = std::function<uint64_t()>;
  static uint64_t SteadyNanoseconds();

  // Null with error set when path cannot be created.
  static std::unique_ptr<TracingPortIo> Open(PortIo& inner, const std::string& path,
                                             std::string& error, Clock clock = SteadyNanoseconds);
  ~TracingPortIo() override;
  TracingPortIo(const TracingPortIo&) = delete;
  TracingPortIo& operator=(const TracingPortIo&) = delete;

  uint16_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint16_t value) override;

  // Writes out what is buffered and closes the file; false, with error set, when any of
  // the trace could not be written.
  bool Close(std::string& error);
  uint64_t BytesWritten() const { return m_written + m_used; }

  static constexpr size_t kBufferBytes = 64 * 1024;

 private:
  TracingPortIo(PortIo& inner, std::FILE* file, std::string path, Clock clock);
  void Change(unsigned line, int level);  // line 0..3 in the order of the header
  void Stamp();
  void Put(const char* text, size_t count);
  void Flush();

  PortIo& m_inner;
  std::FILE* m_file;
  std::string m_path;
  Clock m_clock;
  uint64_t m_origin;
  uint64_t m_last = 0;
  bool m_stamped = false;  // a time has been written for the present event
  bool m_anyTime = false;  // a time has been written at all
  int m_levels[4] = {-1, -1, -1, -1};
  bool m_failed = false;
  uint64_t m_written = 0;
  size_t m_used = 0;
  std::unique_ptr<char[]> m_buffer;
};

}  // namespace korvane::cli
