#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/SimPort.h"
#include "cli/Terminal.h"
#include "platform/Files.h"
#include "platform/PortBackend.h"
#include "platform/PortRecord.h"
#include "platform/Signals.h"
#include "platform/Tick.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/FilesWin.h"
#include "platform/Utf16.h"
#endif

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
}

// The arguments in UTF-8. Windows hands main() the ANSI code page, which cannot hold
// every file name; the wide command line can.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args.push_back(korvane::ToUtf8(wide[i]));
    LocalFree(wide);
  }
  return args;
#else
  return {argv + 1, argv + argc};
#endif
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  using namespace korvane::cli;
  const std::vector<std::string> args = Arguments(argc, argv);
  korvane::files::TakeFileSizeLimitAsWriteError();
#ifndef _WIN32
  // A closed standard output (`| head`, `| true`) is a failed write, status 74, not the end
  // of the program: the memory image is still written back, and the status says what
  // happened.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  // Ctrl-C, SIGTERM and SIGHUP end a transfer at its next change of clock-out; the program
  // ends by the signal once the console has had its quiet time.
  const korvane::signals::StopOnSignal stopOnSignal;
  // Held until the image has been written back.
  korvane::files::FileLock imageLock;
  std::unique_ptr<korvane::BackendPort> lpt;
  std::unique_ptr<SimPort> sim;
  std::unique_ptr<korvane::PortRecord> record;
  const OpenPort open = [&](const Args& parsed, std::string& error) -> PortIo* {
    if (parsed.sim) {
      sim = MakeSimPort(parsed.simImage, parsed.simFaults, error);
      return sim ? &sim->Port() : nullptr;
    }
    lpt = korvane::MakePort(parsed.port);
    if (!lpt->Open()) {
      error = lpt->Error();
      return nullptr;
    }
#ifndef _WIN32
    // Without a record nothing is known of the run before: the quiet time is kept.
    std::string why;
    record = korvane::PortRecord::Open(korvane::PortName(parsed.port), why);
#endif
    return lpt.get();
  };

  const auto origin = std::chrono::steady_clock::now();
  const Terminal out = StandardTerminal(Stream::Output);
  const Terminal err = StandardTerminal(Stream::Error);
  Environment env{
      std::cout, std::cerr, err.isTerminal,
      [origin] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - origin)
                                         .count());
      },
      [](uint32_t ms) { korvane::SleepMs(ms); },
      // What redraws a screen in place needs the escape sequences.
      out.isTerminal && out.escapes, [] { std::signal(SIGINT, OnInterrupt); },
      [] { return g_interrupted != 0; }, err.escapes,
      [](std::vector<uint8_t>& bytes, uint64_t most) {
#ifdef _WIN32
        // Bytes, not text: no CR LF made LF, no Ctrl-Z taken for the end.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        char buffer[64 * 1024];
        while (bytes.size() <= most) {
          const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
          if (got == 0) break;
          bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return std::ferror(stdin) == 0;
      }};
  env.errColumns = err.columns;
  // A cable another run may have left inside a frame (killed, crashed) gets its quiet time
  // first; the simulated console is new in every run.
  env.linkStarts = [&](CLink& link) {
    if (!lpt) return;
    const korvane::PortRecord::LastEnd last =
        record ? record->Last() : korvane::PortRecord::LastEnd{};
    if (!last.clean) link.AssumeMidFrame(last.quietForMs);
    if (record) record->Started();
  };
#ifdef _WIN32
  env.noPortHint = [&] { return lpt ? lpt->NoPortHint() : std::string(); };
#endif
  env.portEnds = [&](bool settled) {
    if (record) record->Ended(settled);
  };
  env.lockImage = [&imageLock](const std::string& image, const std::function<void()>& waiting) {
    return imageLock.Take(image, waiting);
  };
  env.terminalSize = [] { return TerminalSize(Stream::Output); };
  int status = RunCli(args, open, env);
  std::cout.flush();
  // Whatever the command did to the console's memory is kept, failures included.
  try {
    if (std::string error; sim && !sim->Save(error)) {
      std::cerr << "korvane-cli: " << error << '\n';
      if (status == kExitOk) status = kExitFile;
    }
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory(std::cerr);
    if (status == kExitOk) status = kExitFile;
  }
  // The image is back: the next run may have it, even when this one ends by a signal.
  imageLock.Release();
  if (const int signal = korvane::signals::StopSignal()) korvane::signals::EndAsSignalled(signal);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before RunCli or after it (the arguments, the image's write-back), an allocation that
  // fails is the same message as within.
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    korvane::cli::ReportOutOfMemory(std::cerr);
    return korvane::cli::kExitFile;
  }
}
