#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "cli/Cli.h"
#include "link/Link.h"

namespace korvane::cli {

inline constexpr const char* kProgram = "korvane-cli";

// The operations' front end on a command line: messages as lines (the window's text without
// its trailing spaces), the busy box as a progress bar on a terminal.
class CliUi final : public OperatorUi, private CLink::ProgressObserver {
 public:
  CliUi(CLink& link, Environment& env, bool quiet);
  ~CliUi() override;

  void Show(const Message& message) override;
  void ReportLinkFailure(CLink::LinkException e) override;
  void ReportPortFailure(const std::string& why) override;
  void BeginLongTransfer(uint64_t bytes) override;
  void EndLongTransfer() override;
  void ReportVerifyDifference(uint32_t address) override;
  // The file the command reads, named in the file messages ("File not Found: game.bin").
  void NameFile(std::string name) { m_file = std::move(name); }
  void ReportValueDifference(bool poke, uint32_t address, int width, uint32_t value,
                             uint32_t readBack) override;
  void ReportOutsideConsole(const std::string& text) override;

  // Several operations under one bar of total bytes (a program's blocks). Before each one,
  // Reached says how many of them are done.
  void BeginProgram(uint64_t total);
  void Reached(uint64_t done);
  void EndProgram();

 private:
  // Each transaction of the operation (an upload's read-back is a second one) is a phase.
  void OnProgress(uint64_t done, uint64_t total) override;

  CLink& m_link;
  Environment& m_env;
  bool m_quiet;
  bool m_progress;
  std::string m_file;
  ProgressBar m_bar;
  uint64_t m_bytes = 0;
  bool m_program = false;
  uint64_t m_base = 0;       // program: bytes done before this operation
  bool m_phaseSeen = false;  // program: this operation's first transaction has begun
};

}  // namespace korvane::cli
