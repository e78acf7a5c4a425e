#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>

#include "cli/CliUi.h"
#include "cli/GdbServer.h"
#include "cli/HexDump.h"
#include "cli/Load.h"
#include "cli/Regions.h"
#include "cli/SimImage.h"
#include "cli/Watch.h"
#include "cli/WireTrace.h"
#include "link/Cable.h"
#include "link/LptLink.h"
#include "platform/CablePins.h"
#include "platform/Files.h"
#include "platform/Signals.h"

namespace korvane::cli {

namespace {

// `upload START -`: the bytes of standard input, as far as the console's space and a byte
// more, for the refusal: nothing larger could be sent.
int UploadInput(const Args& args, Operations& ops, CliUi& ui, Environment& env) {
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    read = env.readStandardInput && env.readStandardInput(bytes, console::kAddressSpace);
  } catch (const std::bad_alloc&) {
    ui.Show(kBlockTooLarge);
    return kExitFile;
  }
  if (!read) {
    ui.Show(kCannotRead);
    return kExitFile;
  }
  return ExitStatusOf(ops.Write(args.address, bytes, args.verify));
}

int RunOperation(const Args& args, Operations& ops, CliUi& ui, Environment& env) {
  switch (args.command) {
    case Command::Dump:
      return ExitStatusOf(ops.Download(args.address, args.end, args.file));
    case Command::Upload:
      if (args.file == "-") return UploadInput(args, ops, ui, env);
      return ExitStatusOf(ops.Upload(args.address, args.file, args.verify));
    case Command::Exec:
      return ExitStatusOf(ops.Execute(args.address));
    case Command::Poke:
      return ExitStatusOf(ops.Poke(args.address, args.value, args.width, args.verify));
    case Command::Read: {
      std::vector<uint8_t> data;
      const Outcome outcome = ops.Read(args.address, args.end, data);
      if (outcome == Outcome::Ok) WriteHexDump(env.out, args.address, data, 1u << args.width);
      return ExitStatusOf(outcome);
    }
    case Command::Peek: {
      uint32_t result = 0;
      const Outcome outcome = ops.Peek(args.address, args.width, &result, args.verify);
      if (outcome == Outcome::Ok) env.out << FormatPeek(result, args.width) << '\n';
      return ExitStatusOf(outcome);
    }
    case Command::Load:
      return LoadCommand(args, ops, ui, env);
    default:
      return kExitUsage;
  }
}

int LinkCommand(const Args& args, PortIo& port, Environment& env) {
  CLptLink link(port);
  link.StopWhen(&signals::g_stopSignal);
  env.linkStarts(link);
  CliUi ui(link, env, args.quiet);
  if (args.command == Command::Upload || args.command == Command::Load)
    ui.NameFile(FileName(args.file));
  Operations ops(link, ui);
  ops.RefuseOutsideConsole(true);
  const int status = RunOperation(args, ops, ui, env);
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
  switch (args.command) {
    case Command::Lines: {
      LineLevels lines{};
      try {
        lines = SampleLines(port);
      } catch (const PortFailure& failure) {
        env.err << kProgram << ": " << failure.what() << '\n';
        return kExitPortUnusable;
      }
      env.out << "data-in " << lines.dataIn << " (" << kDataInPin.signal << ", pin "
              << kDataInPin.pins << ")\n"
              << "handshake-in " << lines.handshakeIn << " (" << kHandshakeInPin.signal << ", pin "
              << kHandshakeInPin.pins << ")\n";
      return kExitOk;
    }
    case Command::Pulse: {
      // Said first, so that whoever holds a probe knows which pin to watch.
      const CablePin& pin = args.line == 0 ? kDataOutPin : kClockOutPin;
      if (!args.quiet) {
        env.out << pin.line << ", " << pin.signal << " (pin " << pin.pins
                << "): asserted (low) for one second\n";
        env.out.flush();
      }
      try {
        PulseLine(port, args.line, env.sleepMs);
      } catch (const PortFailure& failure) {
        env.err << kProgram << ": " << failure.what() << '\n';
        return kExitPortUnusable;
      }
      // A pulse of clock-out is a bit to the console: the next run keeps the quiet time
      // (counted from now).
      env.portEnds(false);
      return kExitOk;
    }
    case Command::Watch:
      return WatchCommand(args, port, env);
    case Command::GdbServer:
      return GdbServerCommand(args, port, env);
    default:
      return LinkCommand(args, port, env);
  }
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
  if (parsed.args.command == Command::Regions) {
    env.out << RegionTable();
    return kExitOk;
  }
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
