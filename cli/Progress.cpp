/*
 * Shows the progress of a transfer on one console line that is overwritten in place, then replaces
 * it with a summary. The Render functions only turn numbers into text; ProgressBar holds the
 * clock, the counts and the state of the drawn line. Start has to come first, since Update and
 * Finish do nothing while no bar is active.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>

namespace korvane::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;
constexpr uint64_t kRedrawMs = 100;
// Erases what is left of a longer earlier line.
constexpr const char* kClearToEnd = "\x1b[K";

// 65 gives 1:05 and 3725 gives 1:02:05; the hours appear only from 3600 seconds on.
std::string Duration(uint64_t seconds) {
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

std::string RenderRate(uint64_t bytes, uint64_t elapsedMs) {
  // Avoids dividing by zero before the clock has moved.
  if (elapsedMs == 0) return "- B/s";
  const double rate = static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs);
  char text[32];
  if (rate < 1024.0)
    std::snprintf(text, sizeof text, "%.0f B/s", rate);
  else if (rate < 1024.0 * 1024.0)
    std::snprintf(text, sizeof text, "%.1f KiB/s", rate / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MiB/s", rate / (1024.0 * 1024.0));
  return text;
}

std::string RenderBar(uint64_t done, uint64_t total, uint64_t elapsedMs, int columns) {
  // Without this the unsigned total - done below would wrap to a huge time left.
  if (done > total) done = total;
  // An empty transfer counts as complete.
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  char percent[16];
  std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(fraction * 100.0));
  char bytes[64];
  std::snprintf(bytes, sizeof bytes, "  %llu/%llu bytes", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total));
  std::string left = "  --:-- left";
  if (done > 0 && elapsedMs > 0) {
    // Assumes the average rate so far: 250 of 1000 bytes in 500 ms leave 750 * 500 / 250 = 1500
    // ms, shown as 0:02 because the next line rounds up to whole seconds.
    const uint64_t remainingMs = (total - done) * elapsedMs / done;
    left = "  " + Duration((remainingMs + 999) / 1000) + " left";
  }
  // What follows the bar, the parts a narrow console can do without last.
  std::string parts[] = {percent, "  " + RenderRate(done, elapsedMs), bytes, left};
  // The array is in order of importance, the line is not: it reads percent, bytes, rate, time
  // left.
  const auto tail = [&parts] { return parts[0] + parts[2] + parts[1] + parts[3]; };
  int width = kBarWidth;
  // One column stays free, since a full line can wrap and the carriage return would then no longer
  // reach its start.
  const int room = columns - 1;
  if (columns > 0) {
    // Drops time left, then bytes, then rate, never the percentage. With 40 columns and parts of
    // 5, 11, 16 and 11 characters the bar would get 39 - 2 - 43 = -6, then 5, then 21, which is
    // enough. The 2 is for the brackets.
    for (int drop = 3; drop >= 1 && room - 2 - static_cast<int>(tail().size()) < kNarrowestBar;
         --drop)
      parts[drop].clear();
    width = std::clamp(room - 2 - static_cast<int>(tail().size()), kNarrowestBar, kBarWidth);
  }
  const int filled = static_cast<int>(fraction * width);
  std::string line =
      "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "]" + tail();
  // Last resort for a console too narrow even for the shortest bar and the percentage.
  if (columns > 0 && static_cast<int>(line.size()) > room) line.resize(room > 0 ? room : 0);
  return line;
}

std::string RenderFinal(uint64_t bytes, uint64_t elapsedMs) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu bytes in %.1f s, ", static_cast<unsigned long long>(bytes),
                static_cast<double>(elapsedMs) / 1000.0);
  return text + RenderRate(bytes, elapsedMs);
}

void ProgressBar::Start(uint64_t total) {
  // Closes the line of a bar still running, so the new one does not overwrite it.
  if (m_active) Finish();
  m_active = true;
  m_total = total;
  m_done = 0;
  m_startMs = m_clock();
  Draw(m_startMs);
}

void ProgressBar::Update(uint64_t done) {
  if (!m_active) return;
  // Stored even when no redraw is due, so that Finish reports the latest count.
  m_done = done;
  const uint64_t now = m_clock();
  if (now - m_drawnMs >= kRedrawMs) Draw(now);
}

void ProgressBar::Finish() {
  if (!m_active) return;
  m_active = false;
  std::string last = RenderFinal(m_done, m_clock() - m_startMs);
  if (last.size() >= static_cast<size_t>(m_columns))
    last.resize(static_cast<size_t>(m_columns - 1));
  Redraw(last);
  m_out << '\n' << std::flush;
  // The newline has left the old line behind, so the next bar has nothing to blank out.
  m_drawnLength = 0;
}

void ProgressBar::Draw(uint64_t now) {
  m_drawnMs = now;
  Redraw(RenderBar(m_done, m_total, now - m_startMs, m_columns));
  m_out << std::flush;
}

void ProgressBar::Redraw(const std::string& line) {
  m_out << '\r' << line;
  // Without escapes, blanks cover the rest: a line of 50 characters after one of 60 gets 10.
  if (m_escapes)
    m_out << kClearToEnd;
  else if (line.size() < m_drawnLength)
    m_out << std::string(m_drawnLength - line.size(), ' ');
  m_drawnLength = std::max(line.size(), m_drawnLength);
}

}  // namespace korvane::cli
