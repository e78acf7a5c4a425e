#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>

#include "cli/CliUi.h"
#include "cli/Commands.h"
#include "link/LptLink.h"
#include "platform/Files.h"
#include "platform/Signals.h"
#include "platform/WireTrace.h"
#include "sim/SimImage.h"

namespace korvane::cli {

namespace {

int LinkCommand(const CommandRow& row, const Args& args, PortIo& port, Environment& env) {
  CLptLink link(port);
  link.StopWhen(&signals::g_stopSignal);
  env.linkStarts(link);
  CliUi ui(link, env, args.quiet);
  Operations ops(link, ui);
  ops.RefuseOutsideConsole(true);
  const int status = row.onLink(args, ops, ui, env);
  SettleAndEnd(link, env);
  return status;
}

}  // namespace

std::string FileName(const std::string& file) {
  return file == "-" ? "standard input" : file;
}

void ReportOutOfMemory(std::ostream& err) {
  std::string text = kBlockTooLarge.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  err << kProgram << ": " << text << '\n';
}

// After a failure or a stop the console finds its start only once the cable has been
// quiet: the next run of a script must not begin inside the failed transaction.
void SettleAndEnd(CLink& link, Environment& env) {
  try {
    link.AwaitQuiet();
  } catch (const PortFailure&) {
    // Already told; a port that is gone cannot be kept quiet, and the next run waits.
  }
  env.portEnds(!link.QuietPending());
}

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
    case Outcome::PortFailed:
      return kExitPortUnusable;
    case Outcome::Stopped:
      // The program ends by the signal before this counts; 128 + SIGINT otherwise.
      return 130;
  }
  return kExitUsage;
}

int RunCommand(const Args& args, PortIo& port, Environment& env) {
  const CommandRow& row = RowOf(args.command);
  if (row.onPort != nullptr) return row.onPort(args, port, env);
  if (row.onLink != nullptr) return LinkCommand(row, args, port, env);
  return row.alone(args, env);
}

namespace {

int RunParsed(const std::vector<std::string>& argv, const OpenPort& open, Environment& env) {
  const Parsed parsed = ParseArgs(argv);
  if (parsed.args.help || parsed.args.version) {
    env.out << parsed.text;
    return kExitOk;
  }
  if (!parsed.error.empty()) {
    env.err << kProgram << ": " << parsed.error << '\n'
            << (parsed.usage ? Usage() : HelpPointer(parsed.command));
    return kExitUsage;
  }
  if (const CommandRow& row = RowOf(parsed.args.command); row.alone != nullptr)
    return row.alone(parsed.args, env);
  std::string error;
  if (!parsed.args.simImage.empty()) {
    bool exists = false;
    error = ReadSimImage(parsed.args.simImage, exists, nullptr);
    // Found out now, not after the command has run.
    if (error.empty() && !files::CanWrite(parsed.args.simImage))
      error = "cannot write the memory image " + parsed.args.simImage;
    // Two runs on one image each write all of it back at their end: the one that ends last
    // would undo what the other did.
    const auto waiting = [&] {
      env.err << kProgram << ": the memory image " << parsed.args.simImage
              << " is in use by another run; waiting for it to end\n"
              << std::flush;
    };
    if (error.empty() && !env.lockImage(parsed.args.simImage, waiting))
      error = "cannot lock the memory image " + parsed.args.simImage;
    if (!error.empty()) {
      env.err << kProgram << ": " << error << '\n';
      return kExitFile;
    }
  }
  PortIo* port = open(parsed.args, error);
  if (port == nullptr) {
    env.err << kProgram << ": " << error << '\n';
    return kExitPortUnusable;
  }
  if (parsed.args.trace.empty()) return RunCommand(parsed.args, *port, env);
  std::unique_ptr<TracingPortIo> traced = TracingPortIo::Open(*port, parsed.args.trace, error);
  if (!traced) {
    env.err << kProgram << ": " << error << '\n';
    return kExitFile;
  }
  int status = RunCommand(parsed.args, *traced, env);
  if (!traced->Close(error)) {
    env.err << kProgram << ": " << error << '\n';
    if (status == kExitOk) status = kExitTrace;
  }
  return status;
}

}  // namespace

int RunCli(const std::vector<std::string>& argv, const OpenPort& open, Environment& env) {
  int status = kExitFile;
  // The operations say so themselves; this is for what runs around them (a thread, the
  // simulated console, a program file, the output).
  try {
    status = RunParsed(argv, open, env);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(env.err);
  } catch (const std::system_error& e) {
    // A thread that cannot be made: under a memory limit, its stack finds no room.
    env.err << kProgram << ": not enough memory to start a thread (" << e.code().message() << ")\n";
  }
  // A value printed into a full disk or a closed pipe is a value lost: that is no success.
  if (!env.out.flush()) {
    env.err << kProgram << ": standard output could not be written\n";
    if (status == kExitOk) status = kExitOutput;
  }
  return status;
}

}  // namespace korvane::cli
