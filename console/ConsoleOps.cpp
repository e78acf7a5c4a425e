// The handlers behind the window's operation buttons, the line monitor and the line test.
#include "console/BusyDlg.h"
#include "console/ConsoleDlg.h"
#include "console/Operations.h"
#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "platform/PortIo.h"
#include "platform/Tick.h"

namespace {

constexpr int kDumpFile = 1019, kUploadFile = 1021;
constexpr int kPeekDisplay = 1007, kDataInDisplay = 1003, kHandshakeInDisplay = 1010;
constexpr uint8_t kDataInBit = 0x10, kHandshakeInBit = 0x20;
constexpr uint8_t kLine0Pulse = 0xFE, kLine1Pulse = 0xFD, kLinesReleased = 0xFF;
constexpr uint32_t kPulseMs = 1000;

}  // namespace

CConsoleDlg::OperatorUi::OperatorUi(CConsoleDlg& dlg) : m_dlg(dlg) {}
CConsoleDlg::OperatorUi::~OperatorUi() = default;

void CConsoleDlg::OperatorUi::Show(const korvane::Message& message) {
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

void CConsoleDlg::OperatorUi::BeginLongTransfer(uint64_t bytes) {
  (void)bytes;
  m_busy = std::make_unique<CBusyDlg>(&m_dlg);
  m_puttingUp = true;
  m_busy->Put();
  m_puttingUp = false;
}

void CConsoleDlg::OperatorUi::EndLongTransfer() {
  m_busy.reset();
}

void CConsoleDlg::ReportTimeout() {
  theLink.Reset();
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
  korvane::Operations(theLink, m_operatorUi)
      .Download(g_dumpStart, g_dumpEnd, GetDlgItemText(kDumpFile));
}

void CConsoleDlg::OnUpload() {
  korvane::Operations(theLink, m_operatorUi).Upload(g_uploadStart, GetDlgItemText(kUploadFile));
}

void CConsoleDlg::OnExecute() {
  korvane::Operations(theLink, m_operatorUi).Execute(g_uploadStart);
}

void CConsoleDlg::OnPoke() {
  korvane::Operations(theLink, m_operatorUi).Poke(g_address, g_pokeValue, g_pokeWidth);
}

void CConsoleDlg::OnPeek() {
  const korvane::Outcome read =
      korvane::Operations(theLink, m_operatorUi).Peek(g_address, g_peekWidth, &g_peekResult);
  if (read == korvane::Outcome::Ok)
    SetDlgItemText(kPeekDisplay, korvane::FormatPeek(g_peekResult, g_peekWidth));
}

PortIo& CConsoleDlg::LinePort() const {
  return m_linePort != nullptr ? *m_linePort : SystemPortIo();
}

// One sample a tick: a line is shown as "1" when it is asserted, that is when its bit is 0.
void CConsoleDlg::OnTimer(unsigned id) {
  (void)id;
  const auto status = static_cast<uint8_t>(LinePort().ReadPort(korvane::kStatusPort));
  SetDlgItemText(kDataInDisplay, (status & kDataInBit) ? "0" : "1");
  SetDlgItemText(kHandshakeInDisplay, (status & kHandshakeInBit) ? "0" : "1");
}

// Straight to the port, past theLink, whose remembered lines stay as they were. The thread
// sleeps through the pulse, as the operator's click holds the window until it ends.
void CConsoleDlg::PulseLine(uint8_t pulse) {
  PortIo& port = LinePort();
  port.WritePort(korvane::kDataPort, pulse);
  korvane::SleepMs(kPulseMs);
  port.WritePort(korvane::kDataPort, kLinesReleased);
}

void CConsoleDlg::OnLine0() {
  PulseLine(kLine0Pulse);
}

void CConsoleDlg::OnLine1() {
  PulseLine(kLine1Pulse);
}
