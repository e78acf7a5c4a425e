#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>

#include "cli/HexDump.h"
#include "cli/Regions.h"
#include "cli/Watch.h"
#include "link/LptLink.h"

namespace korvane::cli {

namespace {

constexpr const char* kProgram = "korvane-cli";
// Command byte and the two addresses come before the data of a read or a write.
constexpr uint64_t kFrameHead = 9;
constexpr uint64_t kProgressFrom = 65;

std::string Trimmed(const char* text) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// Messages as lines, the busy box as a progress bar.
class CliUi final : public OperatorUi, private CLink::ProgressObserver {
 public:
  CliUi(CLink& link, Environment& env, bool quiet)
      : m_link(link),
        m_env(env),
        m_quiet(quiet),
        m_progress(env.errIsTerminal && !quiet),
        m_bar(env.err, env.clock) {}
  ~CliUi() override { m_link.SetProgressObserver(nullptr); }

  void Show(const Message& message) override {
    m_bar.Finish();
    if (message.icon == Icon::None) {
      if (!m_quiet) m_env.out << Trimmed(message.text) << '\n';
    } else {
      m_env.err << kProgram << ": " << Trimmed(message.text) << '\n';
    }
  }
  void ReportLinkFailure(CLink::LinkException e) override {
    m_link.Reset();
    Show(MessageOf(e));
  }
  void BeginLongTransfer(uint64_t bytes) override {
    if (!m_progress || bytes < kProgressFrom) return;
    m_bytes = bytes;
    m_link.SetProgressObserver(this);
  }
  void EndLongTransfer() override {
    m_bar.Finish();
    m_link.SetProgressObserver(nullptr);
  }
  void ReportVerifyDifference(uint32_t address) override {
    m_bar.Finish();
    m_env.err << kProgram << ": verify: the console differs from the file at " << Hex8(address)
              << '\n';
  }

 private:
  // Each transaction of the operation (an upload's read-back is a second one) is a phase.
  void OnProgress(uint64_t done, uint64_t total) override {
    (void)total;
    if (done == 1) m_bar.Start(m_bytes);
    m_bar.Update(std::min(done > kFrameHead ? done - kFrameHead : 0, m_bytes));
  }

  CLink& m_link;
  Environment& m_env;
  bool m_quiet;
  bool m_progress;
  ProgressBar m_bar;
  uint64_t m_bytes = 0;
};

int RunOperation(const Args& args, Operations& ops, Environment& env) {
  switch (args.command) {
    case Command::Dump:
      return ExitStatusOf(ops.Download(args.address, args.end, args.file));
    case Command::Upload:
      return ExitStatusOf(ops.Upload(args.address, args.file, args.verify));
    case Command::Exec:
      return ExitStatusOf(ops.Execute(args.address));
    case Command::Poke:
      return ExitStatusOf(ops.Poke(args.address, args.value, args.width));
    case Command::Read: {
      std::vector<uint8_t> data;
      const Outcome outcome = ops.Read(args.address, args.end, data);
      if (outcome == Outcome::Ok) env.out << HexDump(args.address, data, 1u << args.width);
      return ExitStatusOf(outcome);
    }
    case Command::Peek: {
      uint32_t result = 0;
      const Outcome outcome = ops.Peek(args.address, args.width, &result);
      if (outcome == Outcome::Ok) env.out << FormatPeek(result, args.width) << '\n';
      return ExitStatusOf(outcome);
    }
    default:
      return kExitUsage;
  }
}

int LinkCommand(const Args& args, PortIo& port, Environment& env) {
  CLptLink link(port);
  CliUi ui(link, env, args.quiet);
  Operations ops(link, ui);
  const int status = RunOperation(args, ops, env);
  // After a failure the console finds its start only once the cable has been quiet: the
  // next run of a script must not begin inside the failed transaction.
  link.AwaitQuiet();
  return status;
}

}  // namespace

int ExitStatusOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return kExitOk;
    case Outcome::Timeout:
      return kExitTimeout;
    case Outcome::DataError:
      return kExitDataError;
    case Outcome::CrcMismatch:
      return kExitCrc;
    case Outcome::FileError:
    case Outcome::TooLarge:
      return kExitFile;
    case Outcome::Refused:
      return kExitUsage;
  }
  return kExitUsage;
}

int RunCommand(const Args& args, PortIo& port, Environment& env) {
  switch (args.command) {
    case Command::Lines: {
      const LineLevels lines = SampleLines(port);
      env.out << "data-in " << lines.dataIn << '\n' << "handshake-in " << lines.handshakeIn << '\n';
      return kExitOk;
    }
    case Command::Pulse:
      PulseLine(port, args.line, env.sleepMs);
      return kExitOk;
    case Command::Watch:
      return WatchCommand(args, port, env);
    default:
      return LinkCommand(args, port, env);
  }
}

int RunCli(const std::vector<std::string>& argv, const OpenPort& open, Environment& env) {
  const Parsed parsed = ParseArgs(argv);
  if (parsed.args.help || parsed.args.version) {
    env.out << parsed.text;
    return kExitOk;
  }
  if (!parsed.error.empty()) {
    env.err << kProgram << ": " << parsed.error << '\n' << Usage();
    return kExitUsage;
  }
  if (parsed.args.command == Command::Regions) {
    env.out << RegionTable();
    return kExitOk;
  }
  std::string error;
  PortIo* port = open(parsed.args, error);
  if (port == nullptr) {
    env.err << kProgram << ": " << error << '\n';
    return kExitPortUnusable;
  }
  return RunCommand(parsed.args, *port, env);
}

}  // namespace korvane::cli
