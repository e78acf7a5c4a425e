#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "console/BusyDlg.h"
#include "console/ConsoleDlg.h"
#include "platform/qt/QtWindow.h"
#include "res/Resources.h"
#include "tests/window/StartGlobals.h"

namespace {

struct Box {
  dlg::Hwnd owner;
  std::string text;
  std::string caption;
  unsigned type;
};

class RecordingBoxes final : public dlg::MessageBoxes {
 public:
  int Show(dlg::Hwnd owner, const std::string& text, const std::string& caption,
           unsigned type) override {
    boxes.push_back({owner, text, caption, type});
    return dlg::IDOK;
  }
  std::vector<Box> boxes;
};

}  // namespace

class ConsoleWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CConsoleDlg> m_dlg;
  RecordingBoxes m_boxes;
  std::vector<int> m_clicks;  // ids of BN_CLICKED commands, in order

  void Open() {
    m_dlg = std::make_unique<CConsoleDlg>();
    m_dlg->SetMessageBoxes(&m_boxes);
    m_dlg->SetCommandObserver([this](int id, unsigned code) {
      if (code == dlg::BN_CLICKED) m_clicks.push_back(id);
    });
    QVERIFY(m_dlg->Create(nullptr));
    QVERIFY(QTest::qWaitForWindowActive(Win()));
  }
  QWidget* W(int id) const { return dlg::QtWidget(m_dlg->GetDlgItem(id)); }
  QWidget* Win() const { return dlg::QtWidget(m_dlg->Window()); }
  QLineEdit* E(int id) const { return qobject_cast<QLineEdit*>(W(id)); }
  QString Text(int id) const { return QString::fromStdString(m_dlg->GetDlgItemText(id)); }
  bool Checked(int id) const { return m_dlg->IsDlgButtonChecked(id) == dlg::BST_CHECKED; }
  int FocusId() const {
    for (const dlg::ControlTemplate& c : res::ConsoleTemplate().controls)
      if (c.id != dlg::kNoId && W(c.id) == QApplication::focusWidget()) return c.id;
    return dlg::kNoId;
  }
  void Focus(int id) {
    W(id)->setFocus(Qt::TabFocusReason);
    QCOMPARE(FocusId(), id);
  }
  // Types into a field after selecting all of it, as the operator replacing its text.
  void Retype(int id, const QString& keys) {
    Focus(id);
    E(id)->selectAll();
    QTest::keyClicks(E(id), keys);
  }
  void Click(int id) { QTest::mouseClick(W(id), Qt::LeftButton); }
  static void RunPosted() { QCoreApplication::sendPostedEvents(); }

 private slots:
  void init() {
    ResetGlobals();
    m_boxes.boxes.clear();
    m_clicks.clear();
    Open();
  }
  void cleanup() { m_dlg.reset(); }

  void freshStartTexts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("1017") << 1017 << "00000000";
    QTest::newRow("1018") << 1018 << "000000FF";
    QTest::newRow("1019") << 1019 << "DUMP.BIN";
    QTest::newRow("1020") << 1020 << "00100000";
    QTest::newRow("1021") << 1021 << "UPLOAD.BIN";
    QTest::newRow("1022") << 1022 << "00100000";
    QTest::newRow("1023") << 1023 << "0000";
    QTest::newRow("1007") << 1007 << "----";
    QTest::newRow("1003 until first tick") << 1003 << "Static";
  }
  void freshStartTexts() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(Text(id), text);
  }

  void freshStartState() {
    QCOMPARE(FocusId(), 1017);
    QCOMPARE(Win()->windowTitle(), QString("Korvane v1.2"));
    for (int id : {1134, 1136, 1137, 1139}) QVERIFY2(!Checked(id), qPrintable(QString::number(id)));
    QVERIFY(Checked(1135));
    QVERIFY(Checked(1138));
    QVERIFY(W(dlg::IDOK)->isHidden());
    QVERIFY(W(dlg::IDCANCEL)->isHidden());
    QCOMPARE(m_dlg->GetDefID(), dlg::IDCANCEL);
    QCOMPARE(g_dumpEnd, 0xFFu);
    QCOMPARE(g_uploadStart, 0x100000u);
  }

  // The typing limit refuses characters beyond it.
  void typingLimits_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1017") << 1017 << "123456789"
                          << "12345678";
    QTest::newRow("1018") << 1018 << "ABCDEF012"
                          << "ABCDEF01";
    QTest::newRow("1020") << 1020 << "fedcba987"
                          << "FEDCBA98";
    QTest::newRow("1022") << 1022 << "111122223"
                          << "11112222";
    QTest::newRow("1023 at 16 bits") << 1023 << "12345"
                                     << "1234";
  }
  void typingLimits() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Retype(id, typed);
    QCOMPARE(E(id)->text(), shown);
  }

  void typingFilter_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("address field") << 1017 << "1a2G -"
                                   << "1A2";
    QTest::newRow("value field") << 1023 << "z9f!"
                                 << "9F";
    QTest::newRow("file name keeps case") << 1019 << "Dump-1 x.b"
                                          << "Dump-1 x.b";
    QTest::newRow("upload file name") << 1021 << "a/B_c.BIN"
                                      << "a/B_c.BIN";
  }
  void typingFilter() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Retype(id, typed);
    QCOMPARE(E(id)->text(), shown);
  }

  // The first field starts with its text selected: typing replaces it.
  void firstTypingReplacesStartText() {
    QTest::keyClicks(QApplication::focusWidget(), "42");
    QCOMPARE(Text(1017), QString("42"));
    QCOMPARE(g_dumpStart, 0x42u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    RunPosted();
    QTest::keyClicks(QApplication::focusWidget(), "7");
    QCOMPARE(Text(1018), QString("7"));
  }

  void typedAddressReachesGlobal() {
    Retype(1017, "1a2G -");
    QCOMPARE(g_dumpStart, 0x1A2u);
    Focus(1022);
    E(1022)->selectAll();
    QTest::keyClick(E(1022), Qt::Key_Backspace);
    QCOMPARE(E(1022)->text(), QString());
    const uint32_t expected[] = {0x1, 0x12, 0x123};
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(E(1022), static_cast<char>('1' + i));
      QCOMPARE(g_address, expected[i]);
    }
    QTest::keyClick(E(1022), Qt::Key_Backspace);
    QCOMPARE(g_address, 0x12u);
  }

  void pasteIsUnfilteredWithinLimit_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<uint>("value");
    QTest::newRow("spaces") << 1022 << "12 34"
                            << "12 34" << 0x12u;
    QTest::newRow("prefix") << 1022 << "0x1F"
                            << "0X1F" << 0x1Fu;
    QTest::newRow("letters") << 1022 << "xyz"
                             << "XYZ" << 0u;
    QTest::newRow("cut at the limit") << 1022 << "123456789ABC"
                                      << "12345678" << 0x12345678u;
    QTest::newRow("value field limit 4") << 1023 << "ABCDEF"
                                         << "ABCD" << 0xABCDu;
  }
  void pasteIsUnfilteredWithinLimit() {
    QFETCH(int, id);
    QFETCH(QString, clip);
    QFETCH(QString, shown);
    QFETCH(uint, value);
    QApplication::clipboard()->setText(clip);
    Focus(id);
    E(id)->selectAll();
    QTest::keyClick(E(id), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(E(id)->text(), shown);
    QCOMPARE(id == 1022 ? g_address : g_pokeValue, value);
  }

  // A chord types what it produces, through the same filter and limit as a plain key; a
  // chord that produces no character types nothing. The caret is at the end of the text.
  void chords_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("shown");
    const int alt = Qt::AltModifier;
    QTest::newRow("Alt into an emptied address field") << 1022 << ""
                                                       << "g1a" << alt << "1A";
    QTest::newRow("Alt into a full address field") << 1022 << "00100000"
                                                   << "gzx1" << alt << "00100000";
    QTest::newRow("Alt letters past F") << 1023 << ""
                                        << "ghijklmno" << alt << "";
    QTest::newRow("Alt up to the value field's limit") << 1023 << ""
                                                       << "bcde9" << alt << "BCDE";
    QTest::newRow("Alt into a file name") << 1021 << ""
                                          << "x.b" << alt << "x.b";
    QTest::newRow("Meta into an address field") << 1017 << ""
                                                << "2g" << int(Qt::MetaModifier) << "2";
    QTest::newRow("Ctrl with keypad digits types nothing")
        << 1021 << "a"
        << "12" << int(Qt::ControlModifier | Qt::KeypadModifier) << "a";
  }
  void chords() {
    QFETCH(int, id);
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(int, modifiers);
    QFETCH(QString, shown);
    m_dlg->SetDlgItemText(id, before.toStdString());
    Focus(id);
    QTest::keyClick(E(id), Qt::Key_End);
    for (const QChar c : keys)
      QTest::keyClick(E(id), c.toLatin1(), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(E(id)->text(), shown);
    bool number = false;
    const uint value = shown.toUInt(&number, 16);
    if (id == 1022) QCOMPARE(g_address, number ? value : 0u);
  }

  // Paste chosen from the field's own context menu, opened with the right mouse button and
  // worked with its keyboard shortcut, behaves as Ctrl+V.
  void contextMenuPaste_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("shown");
    QTest::newRow("address field: limit and upper case") << 1022 << "123456789abc"
                                                         << "12345678";
    QTest::newRow("value field: limit 4") << 1023 << "abcdef"
                                          << "ABCD";
    QTest::newRow("file name keeps case") << 1021 << "Back.bin"
                                          << "Back.bin";
  }
  void contextMenuPaste() {
    QFETCH(int, id);
    QFETCH(QString, clip);
    QFETCH(QString, shown);
    QApplication::clipboard()->setText(clip);
    Focus(id);
    E(id)->selectAll();
    bool opened = false;
    QTimer pick;  // runs inside the menu's own event loop
    pick.setSingleShot(true);
    QObject::connect(&pick, &QTimer::timeout, [&opened] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        opened = true;
        QTest::keyClick(menu, Qt::Key_P);  // "&Paste"
      }
    });
    pick.start(0);
    QWidget* window = Win();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      E(id)->mapTo(window, E(id)->rect().center()));
    QVERIFY(opened);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(E(id)->text(), shown);
    if (id == 1022) QCOMPARE(g_address, 0x12345678u);
    if (id == 1023) QCOMPARE(g_pokeValue, 0xABCDu);
  }

  // What ParseHexField makes of a field's text; text that yields no number stores 0.
  void parseHexField_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("value");
    QTest::newRow("leading zeros") << "000000AB" << 0xABu;
    QTest::newRow("stops at space") << "12 34" << 0x12u;
    QTest::newRow("0x prefix") << "0x1F" << 0x1Fu;
    QTest::newRow("lower case") << "ff" << 0xFFu;
    QTest::newRow("minus wraps") << "-1" << 0xFFFFFFFFu;
    QTest::newRow("leading blanks") << "  7" << 0x7u;
    QTest::newRow("all bits") << "FFFFFFFF" << 0xFFFFFFFFu;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("no digits") << "G1" << 0u;
  }
  void parseHexField() {
    QFETCH(QString, text);
    QFETCH(uint, value);
    m_dlg->SetDlgItemText(1017, "5");
    QCOMPARE(g_dumpStart, 5u);
    m_dlg->SetDlgItemText(1017, text.toStdString());
    QCOMPARE(g_dumpStart, value);
  }

  void fieldsFeedTheirGlobals() {
    m_dlg->SetDlgItemText(1018, "1234");
    m_dlg->SetDlgItemText(1020, "200000");
    m_dlg->SetDlgItemText(1022, "ABC");
    m_dlg->SetDlgItemText(1023, "77");
    QCOMPARE(g_dumpEnd, 0x1234u);
    QCOMPARE(g_uploadStart, 0x200000u);
    QCOMPARE(g_address, 0xABCu);
    QCOMPARE(g_pokeValue, 0x77u);
    QCOMPARE(g_dumpStart, 0u);
  }

  // Enter posts one click of the field's target; it runs after the keystroke.
  void enterTargets_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("target");
    QTest::newRow("1017") << 1017 << 1001;
    QTest::newRow("1018") << 1018 << 1001;
    QTest::newRow("1019") << 1019 << 1001;
    QTest::newRow("1020") << 1020 << 1002;
    QTest::newRow("1021") << 1021 << 1002;
    QTest::newRow("1022") << 1022 << int(dlg::kNoId);
    QTest::newRow("1023") << 1023 << 1008;
  }
  void enterTargets() {
    QFETCH(int, field);
    QFETCH(int, target);
    Focus(field);
    const QString before = E(field)->text();
    m_clicks.clear();
    QTest::keyClick(E(field), Qt::Key_Return);
    QVERIFY(m_clicks.empty());
    RunPosted();
    const std::vector<int> expected =
        target == dlg::kNoId ? std::vector<int>{} : std::vector<int>{target};
    QCOMPARE(m_clicks, expected);
    QCOMPARE(FocusId(), field);
    QCOMPARE(E(field)->text(), before);
    QVERIFY(!m_dlg->HasEnded());
  }

  void eachEnterPostsItsOwnClick() {
    Focus(1017);
    m_clicks.clear();
    QTest::keyClick(E(1017), Qt::Key_Return);
    QTest::keyClick(E(1017), Qt::Key_Enter);
    RunPosted();
    // The first download puts up the busy box; the second click waits until it has ended.
    QTRY_COMPARE_WITH_TIMEOUT(m_clicks, (std::vector<int>{1001, 1001}), 5000);
  }

  void tabOrder() {
    const int expected[] = {1018, 1019, 1001, 1020, 1021, 1002, 1000, 1022,
                            1023, 1008, 1135, 1009, 1138, 1004, 1005, 1017};
    QCOMPARE(FocusId(), 1017);
    for (int id : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      RunPosted();
      QCOMPARE(FocusId(), id);
    }
  }

  void checkedRadioIsTheTabStop() {
    Click(1134);
    Click(1139);
    Focus(1008);
    QTest::keyClick(W(1008), Qt::Key_Tab);
    QCOMPARE(FocusId(), 1134);
    QTest::keyClick(W(1134), Qt::Key_Tab);
    QCOMPARE(FocusId(), 1009);
    QTest::keyClick(W(1009), Qt::Key_Tab);
    QCOMPARE(FocusId(), 1139);
  }

  void shiftTab_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("field moves forward") << 1018 << 1019;
    QTest::newRow("file field moves forward") << 1021 << 1002;
    QTest::newRow("button moves back") << 1002 << 1021;
    QTest::newRow("first button back to a field") << 1001 << 1019;
  }
  void shiftTab() {
    QFETCH(int, from);
    QFETCH(int, to);
    Focus(from);
    QTest::keyClick(W(from), Qt::Key_Backtab, Qt::ShiftModifier);
    RunPosted();
    QCOMPARE(FocusId(), to);
  }

  // Escape and Enter: the fields claim them, buttons and radios follow the dialog.
  void endingKeys_data() {
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<int>("click");  // the one click the key gives, or -1
    QTest::newRow("Escape in address field") << 1017 << int(Qt::Key_Escape) << false << -1;
    QTest::newRow("Escape in file field") << 1019 << int(Qt::Key_Escape) << false << -1;
    QTest::newRow("Escape in value field") << 1023 << int(Qt::Key_Escape) << false << -1;
    QTest::newRow("Escape on button") << 1001 << int(Qt::Key_Escape) << true << 2;
    QTest::newRow("Escape on radio") << 1135 << int(Qt::Key_Escape) << true << 2;
    QTest::newRow("Enter on radio") << 1138 << int(Qt::Key_Return) << true << 2;
    QTest::newRow("Enter on button") << 1009 << int(Qt::Key_Return) << false << 1009;
    QTest::newRow("Enter on line button") << 1004 << int(Qt::Key_Return) << false << 1004;
  }
  void endingKeys() {
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(bool, ends);
    QFETCH(int, click);
    Focus(focus);
    m_clicks.clear();
    QTest::keyClick(W(focus), static_cast<Qt::Key>(key));
    RunPosted();
    QCOMPARE(m_dlg->HasEnded(), ends);
    if (ends) QCOMPARE(m_dlg->Result(), dlg::IDCANCEL);
    const std::vector<int> expected = click < 0 ? std::vector<int>{} : std::vector<int>{click};
    QCOMPARE(m_clicks, expected);
  }

  void clickedButtonKeepsFocusAndEscapeEnds() {
    Click(1009);
    QCOMPARE(FocusId(), 1009);
    QVERIFY(!m_dlg->HasEnded());
    QTest::keyClick(W(1009), Qt::Key_Escape);
    QVERIFY(m_dlg->HasEnded());
  }

  void radioClickThenEnterEnds() {
    Click(1134);
    QCOMPARE(FocusId(), 1134);
    QTest::keyClick(W(1134), Qt::Key_Return);
    QVERIFY(m_dlg->HasEnded());
    QCOMPARE(m_dlg->Result(), dlg::IDCANCEL);
  }

  void closeBoxEnds() {
    m_dlg->SetDlgItemText(1017, "1234");
    Win()->close();
    QVERIFY(m_dlg->HasEnded());
    QCOMPARE(m_dlg->Result(), dlg::IDCANCEL);
    QVERIFY(m_boxes.boxes.empty());
  }

  void pokeValueKeptWhole() {
    m_dlg.reset();
    g_pokeValue = 0x12345678;
    Open();
    QCOMPARE(Text(1023), QString("5678"));
    QCOMPARE(g_pokeValue, 0x12345678u);
    Click(1136);
    QCOMPARE(Text(1023), QString("12345678"));
    QCOMPARE(m_dlg->TextLimit(1023), 8);
    Click(1134);
    QCOMPARE(Text(1023), QString("78"));
    QCOMPARE(g_pokeValue, 0x12345678u);
    QCOMPARE(m_dlg->TextLimit(1023), 2);
    Click(1136);
    QCOMPARE(Text(1023), QString("12345678"));
    QCOMPARE(m_dlg->TextLimit(1023), 8);
    QCOMPARE(g_pokeWidth, 2);
  }

  void editAtNarrowWidthReplacesValue() {
    m_dlg->SetDlgItemText(1023, "1234");
    Click(1134);
    QCOMPARE(Text(1023), QString("34"));
    Retype(1023, "5");
    QCOMPARE(g_pokeValue, 0x5u);
    Click(1136);
    QCOMPARE(Text(1023), QString("00000005"));
  }

  void widthClickLeavesOneRadioPerRow_data() {
    QTest::addColumn<int>("radio");
    QTest::addColumn<QList<int>>("checked");
    QTest::newRow("poke 08") << 1134 << QList<int>{1134, 1138};
    QTest::newRow("poke 32") << 1136 << QList<int>{1136, 1138};
    QTest::newRow("peek 08") << 1137 << QList<int>{1135, 1137};
    QTest::newRow("peek 32") << 1139 << QList<int>{1135, 1139};
  }
  void widthClickLeavesOneRadioPerRow() {
    QFETCH(int, radio);
    QFETCH(QList<int>, checked);
    // Both rows fully checked first, so only the handler can leave one per row.
    for (int id = 1134; id <= 1139; ++id) m_dlg->CheckDlgButton(id, dlg::BST_CHECKED);
    m_dlg->SendCommand(radio, dlg::BN_CLICKED);
    const bool pokeRow = radio <= 1136;
    for (int id = 1134; id <= 1139; ++id) {
      if ((id <= 1136) != pokeRow) continue;
      QCOMPARE(Checked(id), checked.contains(id));
    }
    // A real click through the toolkit leaves the same state.
    for (int id = 1134; id <= 1139; ++id) m_dlg->CheckDlgButton(id, id == 1135 || id == 1138);
    g_pokeWidth = g_peekWidth = 1;
    Click(radio);
    for (int id = 1134; id <= 1139; ++id) QCOMPARE(Checked(id), checked.contains(id));
  }

  void clickOnCheckedRadioChangesNothing() {
    Retype(1023, "12");
    m_dlg->SetDlgItemText(1007, "ABCD");
    Click(1135);
    Click(1138);
    QCOMPARE(Text(1023), QString("12"));
    QCOMPARE(m_dlg->TextLimit(1023), 4);
    QCOMPARE(Text(1007), QString("ABCD"));
    QVERIFY(Checked(1135));
    QVERIFY(Checked(1138));
  }

  void peekWidthShowsDashes() {
    g_peekResult = 0xABCD0000;
    m_dlg->SetDlgItemText(1007, "ABCD");
    Click(1139);
    QCOMPARE(Text(1007), QString("--------"));
    Click(1137);
    QCOMPARE(Text(1007), QString("--"));
    QCOMPARE(g_peekResult, 0xABCD0000u);
    QCOMPARE(g_peekWidth, 0);
  }

  // Typing stops at the visible width of a field that does not scroll.
  void fileNameStopsAtVisibleWidth() {
    Retype(1019, QString(120, 'W'));
    const QString text = E(1019)->text();
    QVERIFY(text.size() > 3);
    QVERIFY(text.size() < 120);
    QVERIFY(E(1019)->fontMetrics().horizontalAdvance(text) < E(1019)->width());
    // Text set by the program is not cut.
    const std::string longName(60, 'N');
    m_dlg->SetDlgItemText(1019, longName);
    QCOMPARE(m_dlg->GetDlgItemText(1019), longName);
  }

  void messageBoxes_data() {
    QTest::addColumn<uint>("type");
    QTest::newRow("none") << dlg::MB_OK;
    QTest::newRow("error") << dlg::MB_ICONERROR;
    QTest::newRow("warning") << dlg::MB_ICONWARNING;
  }
  void messageBoxes() {
    QFETCH(uint, type);
    m_dlg->ShowMessage("Timeout Error  ", type);
    QCOMPARE(m_boxes.boxes.size(), size_t{1});
    QCOMPARE(m_boxes.boxes[0].owner, m_dlg->Window());
    QCOMPARE(m_boxes.boxes[0].text, std::string("Timeout Error  "));
    QCOMPARE(m_boxes.boxes[0].caption, std::string("Tethra"));
    QCOMPARE(m_boxes.boxes[0].type, type);
  }

  void controlsFromTemplate() {
    const dlg::DialogTemplate& t = res::ConsoleTemplate();
    QCOMPARE(t.controls.size(), size_t{51});
    QCOMPARE(Win()->children().size(), qsizetype{51});
    const int bx = m_dlg->BaseUnitX(), by = m_dlg->BaseUnitY();
    QVERIFY(bx > 0 && by > 0);
    QCOMPARE(Win()->size(), QSize(dlg::UnitsToPixelsX(280, bx), dlg::UnitsToPixelsY(178, by)));
    for (const dlg::ControlTemplate& c : t.controls) {
      if (c.id == dlg::kNoId) continue;
      QWidget* w = W(c.id);
      QVERIFY(w);
      QCOMPARE(w->geometry(), QRect(dlg::UnitsToPixelsX(c.x, bx), dlg::UnitsToPixelsY(c.y, by),
                                    dlg::UnitsToPixelsX(c.w, bx), dlg::UnitsToPixelsY(c.h, by)));
    }
    QCOMPARE(Text(1001), QString("Download Data to File"));
    QCOMPARE(Text(1134), QString("08"));
  }

  // Each group box of the busy box is a whole frame: its left, right and bottom edges are
  // drawn as well as its top, the flat one as much as the plain one.
  void busyBoxFramesAreWhole_data() {
    QTest::addColumn<int>("index");  // in the busy box's template
    QTest::newRow("plain") << 2;
    QTest::newRow("flat") << 3;
  }
  void busyBoxFramesAreWhole() {
    QFETCH(int, index);
    CBusyDlg busy(m_dlg.get());
    QVERIFY(busy.Create(m_dlg.get()));
    const dlg::ControlTemplate& c = res::BusyTemplate().controls[index];
    QCOMPARE(c.kind, dlg::Kind::GroupBox);
    const int bx = busy.BaseUnitX(), by = busy.BaseUnitY();
    const QRect r(dlg::UnitsToPixelsX(c.x, bx), dlg::UnitsToPixelsY(c.y, by),
                  dlg::UnitsToPixelsX(c.w, bx), dlg::UnitsToPixelsY(c.h, by));
    QWidget* frame = nullptr;
    for (QWidget* w :
         dlg::QtWidget(busy.Window())->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->geometry() == r) frame = w;
    QVERIFY(frame);
    const QImage image = frame->grab().toImage();
    const QRgb background = image.pixel(image.width() / 2, image.height() / 2);
    // How many pixels of a line, away from the corners, differ from the background.
    auto drawn = [&](QPoint from, QPoint step, int count) {
      int n = 0;
      for (int i = 0; i < count; ++i) n += image.pixel(from + i * step) != background;
      return n;
    };
    const int w = image.width(), h = image.height();
    const int across = w / 2, down = h / 4;
    // The bottom and the sides: the outermost two pixels of each.
    QVERIFY(drawn({w / 4, h - 1}, {1, 0}, across) + drawn({w / 4, h - 2}, {1, 0}, across) >=
            across);
    QVERIFY(drawn({0, h / 2}, {0, 1}, down) + drawn({1, h / 2}, {0, 1}, down) >= down);
    QVERIFY(drawn({w - 1, h / 2}, {0, 1}, down) + drawn({w - 2, h / 2}, {0, 1}, down) >= down);
  }

  // The window has the classic font's base units, and so the template's proportions,
  // whatever other fonts the machine has (KORVANE_SECOND_FONT names one that must be there).
  void dialogFont() {
    const QString second = qEnvironmentVariable("KORVANE_SECOND_FONT");
    if (!second.isEmpty())
      QVERIFY2(QFontDatabase::hasFamily(second), qPrintable(second + " is not installed"));
    CBusyDlg busy(m_dlg.get());
    QVERIFY(busy.Create(m_dlg.get()));
    for (const dlg::CDialog* d :
         {static_cast<const dlg::CDialog*>(m_dlg.get()), static_cast<const dlg::CDialog*>(&busy)}) {
      QCOMPARE(d->BaseUnitX(), 6);
      QCOMPARE(d->BaseUnitY(), 13);
      QCOMPARE(QFontInfo(dlg::QtWidget(d->Window())->font()).family(), QString("DejaVu Sans"));
    }
    QCOMPARE(Win()->size(), QSize(420, 289));
    QCOMPARE(dlg::QtWidget(busy.Window())->size(), QSize(203, 75));
  }

  void modalRunEndsWithCancel() {
    m_dlg.reset();
    CConsoleDlg modal;
    bool sawFocus = false;
    QTimer::singleShot(0, [&] {
      const bool active = QTest::qWaitForWindowActive(dlg::QtWidget(modal.Window()));
      sawFocus = active && dlg::QtWidget(modal.GetDlgItem(1017))->hasFocus();
      QTest::keyClick(dlg::QtWidget(modal.GetDlgItem(1017)), Qt::Key_Escape);
      dlg::QtWidget(modal.Window())->close();
    });
    QCOMPARE(modal.DoModal(), dlg::IDCANCEL);
    QVERIFY(sawFocus);
    QCOMPARE(modal.Window(), nullptr);
  }
};

QTEST_MAIN(ConsoleWindowTest)
#include "ConsoleWindowTest.moc"
