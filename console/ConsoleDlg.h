#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "console/HexEdit.h"
#include "ops/Operations.h"
#include "platform/Dialog.h"

class CBusyDlg;
class PortIo;

// What the operator enters, shared with the operations behind the buttons. They are
// initialised statically and never reset.
extern uint32_t g_dumpStart;
extern uint32_t g_dumpEnd;
extern uint32_t g_uploadStart;
extern uint32_t g_address;
extern uint32_t g_pokeValue;
extern int32_t g_pokeWidth;  // 0, 1, 2 = 8, 16, 32 bits
extern int32_t g_peekWidth;
extern uint32_t g_peekResult;

inline constexpr const char* kMessageCaption = "Tethra";

// The main window.
class CConsoleDlg : public dlg::CDialog {
 public:
  CConsoleDlg();
  ~CConsoleDlg() override = default;

  // Bound controls, in declaration order.
  CHexEdit m_dumpStartEdit;
  CHexEdit m_dumpEndEdit;
  CHexEdit m_uploadStartEdit;
  CHexEdit m_addressEdit;
  CHexEdit m_dumpFileEdit;
  CHexEdit m_uploadFileEdit;
  CHexEdit m_valueEdit;
  dlg::CButton m_peek32;
  dlg::CButton m_peek16;
  dlg::CButton m_peek8;
  dlg::CButton m_poke32;
  dlg::CButton m_poke16;
  dlg::CButton m_poke8;

  // A modal box owned by this window, titled with the program's caption, one OK button.
  void ShowMessage(const char* text, unsigned type) { MessageBox(text, kMessageCaption, type); }
  const dlg::Icon& Icon() const { return m_hIcon; }
  // The port the line monitor reads and the line test writes: SystemPortIo() unless
  // another is put here (null restores it).
  void SetLinePort(PortIo* port) { m_linePort = port; }

  // The shared reports of a failed link call: the link reset, then the message.
  void ReportTimeout();
  void ReportDataError();
  void WarnOddAddress();
  const dlg::Icon& OnQueryDragIcon() const { return m_hIcon; }

 protected:
  void DoDataExchange(dlg::DataExchange& dx) override;
  bool OnInitDialog() override;
  bool OnCommand(int id, unsigned code) override;
  void OnTimerMessage(unsigned id) override;
  bool OnPaint() override;

 private:
  using Entry = dlg::MessageEntry<CConsoleDlg>;
  static const Entry kMessageMap[];
  static std::span<const Entry> MessageMap();

  void ParseHexField(CHexEdit& field, uint32_t* target);
  void OnUpdateDumpStart();
  void OnUpdateDumpEnd();
  void OnUpdateUploadStart();
  void OnUpdateAddress();
  void OnUpdatePokeValue();
  void OnUpdateFileName();

  void ShowPokeValue();
  void ResetPeekDisplay();
  void OnPokeWidth8();
  void OnPokeWidth16();
  void OnPokeWidth32();
  void OnPeekWidth8();
  void OnPeekWidth16();
  void OnPeekWidth32();
  void SetPokeWidth(int32_t width);
  void SetPeekWidth(int32_t width);

  void OnExecute();
  void OnDownload();
  void OnUpload();
  void OnLine0();
  void OnLine1();
  void PulseLine(int line);
  void OnPoke();
  void OnPeek();
  void OnTimer(unsigned id);
  PortIo& LinePort() const;

  // How the operations show things in this window: message boxes and the busy box.
  class OperatorUi final : public korvane::OperatorUi {
   public:
    explicit OperatorUi(CConsoleDlg& dlg);
    ~OperatorUi() override;
    void Show(const korvane::Message& message) override;
    void ReportLinkFailure(CLink::LinkException e) override;
    void ReportPortFailure(const std::string& why) override;
    void BeginLongTransfer(uint64_t bytes) override;
    void EndLongTransfer() override;

   private:
    CConsoleDlg& m_dlg;
    std::unique_ptr<CBusyDlg> m_busy;
  };

  dlg::Icon m_hIcon;
  PortIo* m_linePort = nullptr;
  OperatorUi m_operatorUi{*this};
};
