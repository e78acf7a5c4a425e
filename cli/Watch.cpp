#include "cli/Watch.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliUi.h"
#include "cli/HexDump.h"
#include "cli/HexText.h"
#include "link/LptLink.h"
#include "platform/Signals.h"

namespace korvane::cli {

namespace {

constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kPlain = "\x1b[0m";
constexpr const char* kClearToEnd = "\x1b[K";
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
  while (!env.interrupted()) {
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
    std::string frame =
        HexDump(args.address, shown, group,
                terminal ? std::span<const uint8_t>(previous) : std::span<const uint8_t>());
    if (terminal) {
      frame = "watch " + Hex8(args.address) + ".." + Hex8(args.end) + " every " +
              std::to_string(args.intervalMs) + " ms, Ctrl-C ends: " + std::to_string(reads) +
              " reads, " + std::to_string(failures) + " failed\n" + frame;
      frame += (status.empty() ? std::string("ok") : "last read: " + status) + '\n';
      if (drawn > 0) env.out << "\x1b[" << drawn << 'F';
      // Each line cleared to its end: a shorter line leaves nothing of the one before.
      for (size_t at = 0, nl; (nl = frame.find('\n', at)) != std::string::npos; at = nl + 1)
        env.out << frame.substr(at, nl - at) << kClearToEnd << '\n';
      drawn = Lines(frame);
    } else {
      if (!status.empty()) frame += "read failed: " + status + '\n';
      if (frame != last) env.out << frame << '\n';
      last = std::move(frame);
    }
    // Nobody reads any more (a closed pipe, a full disk): the next frames would be lost too.
    if (!env.out.flush()) {
      link.AwaitQuiet();
      return kExitOutput;
    }
    for (uint32_t left = args.intervalMs; left > 0 && !env.interrupted();) {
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
