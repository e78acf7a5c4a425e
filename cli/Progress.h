#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace korvane::cli {

// One line of the bar: "[#####     ]  45%  29491/65536 bytes  1.2 KiB/s  0:27 left".
// With columns, the line fits in one less than that (a console wraps a line that fills its
// last column): the bar narrows first, then the time left goes, then the line is cut.
std::string RenderBar(uint64_t done, uint64_t total, uint64_t elapsedMs, int columns = 0);
// The closing line: "65536 bytes in 51.2 s, 1.2 KiB/s".
std::string RenderFinal(uint64_t bytes, uint64_t elapsedMs);
// "512 B/s", "1.2 KiB/s", "3.4 MiB/s"; "-" before any time has passed.
std::string RenderRate(uint64_t bytes, uint64_t elapsedMs);

// Redraws the bar in place on a terminal, at most ten times a second, and ends each phase
// with its closing line. The clock gives milliseconds and is injected for tests.
class ProgressBar {
 public:
  using Clock = std::function<uint64_t()>;
  // escapes: the terminal understands ANSI escape sequences; without them a shorter line
  // is padded with spaces over the rest of the longer one before it.
  // columns: the terminal's width (0: unknown, taken as the 80 of a classic console).
  ProgressBar(std::ostream& out, Clock clock, bool escapes = true, int columns = 0)
      : m_out(out),
        m_clock(std::move(clock)),
        m_escapes(escapes),
        m_columns(columns > 0 ? columns : kDefaultColumns) {}
  static constexpr int kDefaultColumns = 80;

  void Start(uint64_t total);
  void Update(uint64_t done);
  void Finish();
  bool Active() const { return m_active; }

 private:
  void Draw(uint64_t now);
  // line after a carriage return, with whatever erases the rest of the one before.
  void Redraw(const std::string& line);

  std::ostream& m_out;
  Clock m_clock;
  bool m_escapes;
  int m_columns;
  size_t m_drawnLength = 0;
  bool m_active = false;
  uint64_t m_total = 0;
  uint64_t m_done = 0;
  uint64_t m_startMs = 0;
  uint64_t m_drawnMs = 0;
};

}  // namespace korvane::cli
