// The handlers behind the window's operation buttons, the line monitor and the line test.
#include "console/BusyDlg.h"
#include "console/ConsoleApp.h"
#include "console/ConsoleDlg.h"
#include "link/LptLink.h"
#include "ops/Operations.h"
#include "platform/PortIo.h"
#include "platform/Tick.h"
#include "res/Resources.h"

CConsoleDlg::OperatorUi::OperatorUi(CConsoleDlg& dlg) : m_dlg(dlg) {}
CConsoleDlg::OperatorUi::~OperatorUi() = default;

void CConsoleDlg::OperatorUi::Show(const korvane::Message& message) {
  // The message is recognised by its address, not its text, so a copy of kOddAddress would take
  // the other branch.
  if (&message == &korvane::kOddAddress)
    m_dlg.WarnOddAddress();
  else
    m_dlg.ShowMessage(message.text, static_cast<unsigned>(message.icon));
}

void CConsoleDlg::OperatorUi::ReportLinkFailure(CLink::LinkException e) {
  if (e == CLink::LINK_TIMEOUT)
    m_dlg.ReportTimeout();
  else
    m_dlg.ReportDataError();
}

void CConsoleDlg::OperatorUi::ReportPortFailure(const std::string& why) {
  m_dlg.ShowMessage((std::string(korvane::kPortFailed.text) + "\n\n" + why).c_str(),
                    dlg::MB_ICONERROR);
}

void CConsoleDlg::OperatorUi::BeginLongTransfer(uint64_t bytes) {
  (void)bytes;
  // m_busy owns the box from here until EndLongTransfer destroys it; a second call before then
  // would replace the first box.
  m_busy = std::make_unique<CBusyDlg>(&m_dlg);
  m_busy->Put();
}

void CConsoleDlg::OperatorUi::EndLongTransfer() {
  m_busy.reset();
}

// A time-out of the PC's own pause keeps the box's text and says why beneath it.
void CConsoleDlg::ReportTimeout() {
  // The link is reset before any box opens, because a modal box holds this function until the
  // operator closes it. The cause and the pause length are read after the reset, so they have to
  // survive it.
  theLink.Reset();
  if (theLink.LastTimeoutCause() == CLink::TimeoutCause::PcPaused) {
    std::string text = korvane::PcPauseText(theLink.PcPauseMs());
    // The text now stands as a sentence of its own, so it gets a capital here and a full stop
    // below.
    text[0] = 'T';
    ShowMessage((std::string(korvane::kTimeoutError.text) + "\n\n" + text + '.').c_str(),
                dlg::MB_ICONERROR);
    return;
  }
  // The hint is an optional callback: left unset, or returning an empty string, it leads to the
  // plain message at the end.
  if (const std::string hint = theApp.m_noPortHint ? theApp.m_noPortHint() : std::string();
      !hint.empty()) {
    ShowMessage((std::string(korvane::kTimeoutError.text) + "\n\n" + hint).c_str(),
                dlg::MB_ICONERROR);
    return;
  }
  ShowMessage(korvane::kTimeoutError.text, dlg::MB_ICONERROR);
}

void CConsoleDlg::ReportDataError() {
  theLink.Reset();
  ShowMessage(korvane::kDataError.text, dlg::MB_ICONERROR);
}

void CConsoleDlg::WarnOddAddress() {
  ShowMessage(korvane::kOddAddress.text, dlg::MB_ICONWARNING);
}

void CConsoleDlg::OnDownload() {
  // The addresses come from the shared globals, but the file name is read from its control at the
  // moment of the click.
  korvane::Operations(theLink, m_operatorUi)
      .Download(g_dumpStart, g_dumpEnd, GetDlgItemText(res::IDC_DUMP_FILE));
}

void CConsoleDlg::OnUpload() {
  korvane::Operations(theLink, m_operatorUi)
      .Upload(g_uploadStart, GetDlgItemText(res::IDC_UPLOAD_FILE));
}

void CConsoleDlg::OnExecute() {
  // Execution starts at the address Upload writes to, so editing that field between the two clicks
  // changes where it starts.
  korvane::Operations(theLink, m_operatorUi).Execute(g_uploadStart);
}

void CConsoleDlg::OnPoke() {
  korvane::Operations(theLink, m_operatorUi).Poke(g_address, g_pokeValue, g_pokeWidth);
}

void CConsoleDlg::OnPeek() {
  const korvane::Outcome read =
      korvane::Operations(theLink, m_operatorUi).Peek(g_address, g_peekWidth, &g_peekResult);
  // After any other outcome the result field keeps what it showed before.
  if (read == korvane::Outcome::Ok)
    SetDlgItemText(res::IDC_PEEK_RESULT, korvane::FormatPeek(g_peekResult, g_peekWidth));
}

PortIo& CConsoleDlg::LinePort() const {
  return m_linePort != nullptr ? *m_linePort : SystemPortIo();
}

// One sample a tick, shown whether it changed or not.
void CConsoleDlg::OnTimer(unsigned id) {
  (void)id;
  theApp.EndIfStopped();
  // The dashes are what the fields show if SampleLines throws, since the assignment then never
  // happens and both levels stay as set here.
  korvane::LineLevels lines{'-', '-'};
  try {
    lines = korvane::SampleLines(LinePort());
  } catch (const PortFailure&) {
    // A port that went away shows no levels; the next transfer says why.
  }
  SetDlgItemText(res::IDC_DATA_IN, std::string(1, lines.dataIn));
  SetDlgItemText(res::IDC_HANDSHAKE_IN, std::string(1, lines.handshakeIn));
}

// The thread sleeps through the pulse: the operator's click holds the window until it ends.
void CConsoleDlg::OnLine0() {
  PulseLine(0);
}

void CConsoleDlg::OnLine1() {
  PulseLine(1);
}

void CConsoleDlg::PulseLine(int line) {
  try {
    // The namespace is needed: a bare PulseLine would find this member function instead.
    korvane::PulseLine(LinePort(), line, korvane::SleepMs);
  } catch (const PortFailure& failure) {
    m_operatorUi.ReportPortFailure(failure.what());
  }
}
