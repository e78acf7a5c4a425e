#include "cli/CliUi.h"

#include <algorithm>
#include <string>

#include "platform/Signals.h"
#include "program/HexText.h"

namespace korvane::cli {

namespace {

// Command byte and the two addresses come before the data of a read or a write.
constexpr uint64_t kFrameHead = 9;
constexpr uint64_t kProgressFrom = 65;

std::string Trimmed(const char* text) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

CliUi::CliUi(CLink& link, Environment& env, bool quiet)
    : m_link(link),
      m_env(env),
      m_quiet(quiet),
      m_progress(env.errIsTerminal && !quiet),
      m_bar(env.err, env.clock, env.errEscapes, env.errColumns) {}

CliUi::~CliUi() {
  m_link.SetProgressObserver(nullptr);
}

void CliUi::Show(const Message& message) {
  m_bar.Finish();
  // A stop signal ends the program as the signal does, without a word: what it cut short
  // (a file it removed) is no error of the run's.
  if (signals::StopSignal() != 0) return;
  if (message.icon == MessageIcon::None) {
    if (!m_quiet) m_env.out << Trimmed(message.text) << '\n';
  } else {
    m_env.err << kProgram << ": " << Trimmed(message.text);
    for (const Message* about : {&kFileNotFound, &kCannotRead, &kFileTooLarge})
      if (&message == about && !m_file.empty()) m_env.err << ": " << m_file;
    // The commonest cause by far: a cable with nothing on the console's side to answer it.
    if (&message == &kTimeoutError) {
      const std::string hint = m_env.noPortHint();
      m_env.err << "; "
                << (hint.empty() ? "no answer from the console: is its responder running?" : hint);
    }
    m_env.err << '\n';
  }
}

void CliUi::ReportLinkFailure(CLink::LinkException e) {
  m_link.Reset();
  if (e == CLink::LINK_TIMEOUT && m_link.LastTimeoutCause() == CLink::TimeoutCause::PcPaused) {
    m_bar.Finish();
    m_env.err << kProgram << ": " << Trimmed(kTimeoutError.text) << ": "
              << PcPauseText(m_link.PcPauseMs()) << '\n';
    return;
  }
  Show(MessageOf(e));
}

void CliUi::ReportPortFailure(const std::string& why) {
  m_bar.Finish();
  m_env.err << kProgram << ": " << why << '\n';
}

void CliUi::BeginLongTransfer(uint64_t bytes) {
  if (!m_progress) return;
  if (!m_program && bytes < kProgressFrom) return;
  m_bytes = bytes;
  m_phaseSeen = false;
  m_link.SetProgressObserver(this);
}

void CliUi::EndLongTransfer() {
  if (!m_program) m_bar.Finish();
  m_link.SetProgressObserver(nullptr);
}

void CliUi::ReportOutsideConsole(const std::string& text) {
  m_bar.Finish();
  m_env.err << kProgram << ": " << text << '\n';
}

void CliUi::ReportVerifyDifference(uint32_t address) {
  m_bar.Finish();
  m_env.err << kProgram << ": verify: the console differs from the file at " << Hex8(address)
            << '\n';
}

void CliUi::ReportValueDifference(bool poke, uint32_t address, int width, uint32_t value,
                                  uint32_t readBack) {
  // As peek prints them: the first byte leftmost, in the width's digits.
  const auto text = [width](uint32_t v) {
    return FormatPeek(v << (32 - 8 * ByteCount(width)), width);
  };
  if (poke)
    m_env.err << kProgram << ": verify: the console holds " << text(readBack) << " at "
              << Hex8(address) << ", not the " << text(value) << " poked\n";
  else
    m_env.err << kProgram << ": verify: the peek at " << Hex8(address) << " read " << text(value)
              << ", a CRC-checked read " << text(readBack) << '\n';
}

void CliUi::BeginProgram(uint64_t total) {
  if (!m_progress || total < kProgressFrom) return;
  m_program = true;
  m_base = 0;
  m_bar.Start(total);
}

void CliUi::Reached(uint64_t done) {
  if (!m_program) return;
  m_base = done;
  m_bar.Update(done);
}

void CliUi::EndProgram() {
  if (!m_program) return;
  m_program = false;
  m_bar.Finish();
}

void CliUi::OnProgress(uint64_t done, uint64_t total) {
  (void)total;
  const uint64_t data = std::min(done > kFrameHead ? done - kFrameHead : 0, m_bytes);
  if (!m_program) {
    if (done == 1) m_bar.Start(m_bytes);
    m_bar.Update(data);
    return;
  }
  // The read-back of a verify follows the write: the write's bytes are then done.
  if (done == 1) {
    if (m_phaseSeen) m_base += m_bytes;
    m_phaseSeen = true;
  }
  m_bar.Update(m_base + data);
}

}  // namespace korvane::cli
