#include "cli/Watch.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliUi.h"
#include "cli/HexDump.h"
#include "link/LptLink.h"
#include "platform/Signals.h"
#include "program/HexText.h"

namespace korvane::cli {

namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kPlain = "\x1b[0m";
constexpr const char* kClearToEnd = "\x1b[K";
constexpr const char* kClearBelow = "\x1b[J";
// Slices of the wait between reads, so that Ctrl-C ends it soon.
constexpr uint32_t kWaitSliceMs = 50;

// Keeps the last message of a read instead of printing it: it becomes the frame's last line.
class FrameUi final : public OperatorUi {
 public:
  explicit FrameUi(CLink& link) : m_link(link) {}
  void Show(const Message& message) override {
    std::string text = message.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    m_message = text;
  }
  void ReportLinkFailure(CLink::LinkException e) override {
    m_link.Reset();
    Show(MessageOf(e));
  }
  void ReportPortFailure(const std::string& why) override { m_message = why; }
  std::string Take() { return std::exchange(m_message, {}); }

 private:
  CLink& m_link;
  std::string m_message;
};

size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A line of plain text no wider than room.
std::string Cut(std::string line, size_t room) {
  if (line.size() > room) line.resize(room);
  return line;
}

// The frame on a terminal of columns x rows (0: not known): a header, the dump in lines that
// fit the width, as many as fit the height, and the status with a note when the dump is cut.
std::string TerminalFrame(const Args& args, std::span<const uint8_t> shown,
                          std::span<const uint8_t> previous, uint64_t reads, uint64_t failures,
                          const std::string& status, unsigned columns, unsigned rows) {
  const uint32_t group = 1u << args.width;
  // Every line shorter than the terminal: one that fills it leaves the cursor waiting to wrap,
  // where the clear at its end would take its last character.
  const size_t room = columns > 1 ? columns - 1 : SIZE_MAX;
  uint32_t perLine = 16;
  while (perLine > group && HexDumpWidth(perLine, group) > room) perLine /= 2;
  // The header, the status and the line the cursor waits on take three rows.
  const size_t lines = (shown.size() + perLine - 1) / perLine;
  const size_t fit = rows == 0 ? lines : rows > 3 ? rows - 3 : 1;
  std::string note;
  if (lines > fit) {
    shown = shown.first(fit * perLine);
    note = "; " + std::to_string(shown.size()) + " of " +
           std::to_string(uint64_t{args.end} - args.address + 1) + " bytes fit the terminal";
  }
  previous = previous.first(std::min(previous.size(), shown.size()));
  std::string frame =
      Cut("watch " + Hex8(args.address) + ".." + Hex8(args.end) + " every " +
              std::to_string(args.intervalMs) + " ms, Ctrl-C ends: " + std::to_string(reads) +
              " reads, " + std::to_string(failures) + " failed",
          room) +
      '\n';
  frame += HexDump(args.address, shown, group, previous, perLine);
  frame += Cut((status.empty() ? std::string("ok") : "last read: " + status) + note, room) + '\n';
  return frame;
}

}  // namespace

int WatchCommand(const Args& args, PortIo& port, Environment& env) {
  // Found out once: every read would be refused the same way.
  if (const std::string outside =
          OutsideConsole(args.address, uint64_t{args.end} - args.address + 1);
      !outside.empty()) {
    env.err << kProgram << ": " << outside << '\n';
    return kExitUsage;
  }
  CLptLink link(port);
  link.StopWhen(&signals::g_stopSignal);
  env.linkStarts(link);
  FrameUi ui(link);
  Operations ops(link, ui);
  const bool terminal = env.outIsTerminal;
  const uint32_t group = 1u << args.width;
  std::vector<uint8_t> shown, previous, read;
  std::string last;  // what a non-terminal was last given
  size_t drawn = 0;  // lines of the frame on the terminal
  uint64_t reads = 0, failures = 0;

  env.armInterrupt();
  if (terminal) env.out << kHideCursor;
  while (!env.interrupted() && signals::StopSignal() == 0) {
    const Outcome outcome = ops.Read(args.address, args.end, read);
    // A stop signal ends watching as Ctrl-C does; the program then ends by it.
    if (outcome == Outcome::Stopped) break;
    if (outcome == Outcome::PortFailed) {
      if (terminal) env.out << kPlain << kShowCursor;
      env.out.flush();
      env.err << kProgram << ": " << ui.Take() << '\n';
      SettleAndEnd(link, env);
      return kExitPortUnusable;
    }
    ++reads;
    std::string status;
    if (outcome == Outcome::Ok) {
      previous = std::exchange(shown, read);
    } else {
      ++failures;
      status = ui.Take();
      previous = shown;  // nothing new to highlight
    }
    if (terminal) {
      const auto [columns, rows] =
          env.terminalSize ? env.terminalSize() : std::pair<unsigned, unsigned>{0, 0};
      const std::string frame =
          TerminalFrame(args, shown, previous, reads, failures, status, columns, rows);
      if (drawn > 0) env.out << "\x1b[" << drawn << 'F';
      // Each line cleared to its end: a shorter line leaves nothing of the one before; and
      // below the frame, what a taller one before left.
      for (size_t at = 0, nl; (nl = frame.find('\n', at)) != std::string::npos; at = nl + 1)
        env.out << frame.substr(at, nl - at) << kClearToEnd << '\n';
      env.out << kClearBelow;
      drawn = Lines(frame);
    } else {
      std::string frame = HexDump(args.address, shown, group);
      if (!status.empty()) frame += "read failed: " + status + '\n';
      if (frame != last) env.out << frame << '\n';
      last = std::move(frame);
    }
    // Nobody reads any more (a closed pipe, a full disk): the next frames would be lost too.
    if (!env.out.flush()) {
      link.AwaitQuiet();
      return kExitOutput;
    }
    for (uint32_t left = args.intervalMs;
         left > 0 && !env.interrupted() && signals::StopSignal() == 0;) {
      const uint32_t slice = std::min(left, kWaitSliceMs);
      env.sleepMs(slice);
      left -= slice;
    }
  }
  if (terminal) env.out << kPlain << kShowCursor;
  env.out.flush();
  SettleAndEnd(link, env);
  return kExitOk;
}

}  // namespace korvane::cli
