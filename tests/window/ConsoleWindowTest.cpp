/*
 * Drives the real Qt console dialog with synthetic key and mouse events and checks what its
 * widgets then show. The driver class turns the abstract operations of the shared window cases
 * into QTest calls on the dialog's widgets, and the test class runs those cases through it, then
 * adds checks of its own on chords, layout, frames and font. One driver object serves the whole
 * run; the form is opened before each test or data row and closed after it. Keyboard operations go
 * to whichever widget has the focus, so a focus call has to come first.
 */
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
#include "tests/window_cases/WindowCases.h"

namespace {

using window_cases::Form;
using window_cases::Key;
using window_cases::PasteBy;

// The shared cases' operator on the Qt form: key and mouse events through QTest, sent to
// the widgets as the toolkit would.
class QtDriver final : public window_cases::Driver {
 public:
  QtDriver() : Driver(Form::Qt) {}

  QWidget* W(int id) { return dlg::QtWidget(Dlg().GetDlgItem(id)); }
  // The cast is there because the lookup goes through a non-const Dlg(); nothing is changed by it.
  const QWidget* W(int id) const {
    return dlg::QtWidget(const_cast<QtDriver*>(this)->Dlg().GetDlgItem(id));
  }
  QWidget* Win() { return dlg::QtWidget(Dlg().Window()); }
  // Null when the control is not a line edit, so callers that dereference the result must pass the
  // id of a text field.
  QLineEdit* E(int id) { return qobject_cast<QLineEdit*>(W(id)); }

  // With the Tab reason a line edit selects its whole text on gaining focus, as when a user tabs
  // into it. Keys typed next replace the text unless the caret is moved first.
  void Focus(int id) override { W(id)->setFocus(Qt::TabFocusReason); }
  // Searches the template for the control whose widget holds the focus. Controls without an id are
  // skipped, and kNoId comes back when no listed control has it.
  int FocusId() const override {
    for (const dlg::ControlTemplate& c : res::ConsoleTemplate().controls)
      if (c.id != dlg::kNoId && W(c.id) == QApplication::focusWidget()) return c.id;
    return dlg::kNoId;
  }
  void SelectAll(int id) override { E(id)->selectAll(); }
  void Type(const std::string& keys) override {
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(keys));
  }
  void Press(Key key) override {
    QWidget* focus = QApplication::focusWidget();
    switch (key) {
      case Key::Enter:
        return QTest::keyClick(focus, Qt::Key_Return);
      case Key::KeypadEnter:
        return QTest::keyClick(focus, Qt::Key_Enter);
      case Key::Tab:
        return QTest::keyClick(focus, Qt::Key_Tab);
      case Key::ShiftTab:
        // Qt reports Shift+Tab as its own key, Backtab, with Shift still held, so both are sent.
        return QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
      case Key::Escape:
        return QTest::keyClick(focus, Qt::Key_Escape);
      case Key::Backspace:
        return QTest::keyClick(focus, Qt::Key_Backspace);
    }
  }
  // Delivers events already posted and returns without waiting; for something that takes time, use
  // SettleUntil.
  void Settle() override { QCoreApplication::sendPostedEvents(); }
  // Keeps processing events until the condition holds, returning false if it still does not after
  // ms milliseconds.
  bool SettleUntil(bool (*done)(Driver&), int ms) override {
    return QTest::qWaitFor([&] { return done(*this); }, ms);
  }
  // Pastes into the focused field. With Ctrl+V the result is true once the key is sent; by menu it
  // is true only if a menu appeared and no popup is left open.
  bool Paste(const std::string& clip, PasteBy how) override {
    QApplication::clipboard()->setText(QString::fromStdString(clip));
    QWidget* field = QApplication::focusWidget();
    if (how == PasteBy::CtrlV) {
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
      return true;
    }
    // The menu opened with the right mouse button, worked with its keyboard shortcut.
    bool opened = false;
    QTimer pick;  // runs inside the menu's own event loop
    pick.setSingleShot(true);
    QObject::connect(&pick, &QTimer::timeout, [&opened] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        opened = true;
        QTest::keyClick(menu, Qt::Key_P);  // "&Paste"
      }
    });
    // Must be started before the right click, because the callback has to be pending when the menu
    // opens. If it finds no menu, opened stays false and so does the result.
    pick.start(0);
    QWidget* window = Win();
    // The click goes to the native window rather than the field, so Qt itself routes it and raises
    // the context menu event. That is why the field's centre is mapped to window coordinates.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      field->mapTo(window, field->rect().center()));
    return opened && QApplication::activePopupWidget() == nullptr;
  }
  void Click(int id) override { QTest::mouseClick(W(id), Qt::LeftButton); }
  void PointerClick(int id) override { Click(id); }
  void CloseBox() override { Win()->close(); }
  std::string Title() const override {
    return dlg::QtWidget(const_cast<QtDriver*>(this)->Dlg().Window())->windowTitle().toStdString();
  }
  // Asks whether the control itself was hidden; isVisible() would also depend on its parent window
  // being on screen.
  bool Visible(int id) const override { return !W(id)->isHidden(); }
  // The text must be strictly narrower than the field: equal widths count as not fitting.
  bool TextFits(int id) const override {
    const auto* field = qobject_cast<const QLineEdit*>(W(id));
    return field->fontMetrics().horizontalAdvance(field->text()) < field->width();
  }
  // The step runs from the event loop, so it happens only while something is processing events,
  // such as SettleUntil or a nested dialog loop.
  void Later(int ms, std::function<void()> step) override {
    QTimer::singleShot(ms, std::move(step));
  }
  bool Shown() override { return QTest::qWaitForWindowActive(Win()); }
};

}  // namespace

class ConsoleWindowTest : public QObject {
  Q_OBJECT

 private:
  QtDriver m_d;

  void Open() { QVERIFY(m_d.Open()); }
  QWidget* W(int id) { return m_d.W(id); }
  QWidget* Win() { return m_d.Win(); }
  QLineEdit* E(int id) { return m_d.E(id); }
  void Focus(int id) {
    m_d.Focus(id);
    QCOMPARE(m_d.FocusId(), id);
  }

 private slots:
  // Qt Test calls this before every test function and every data row. State is cleared before the
  // form opens, so anything opening it leaves behind belongs to the current test.
  void init() {
    ResetGlobals();
    m_d.boxes.boxes.clear();
    Open();
  }
  void cleanup() { m_d.Close(); }

  // The behaviours both forms share (tests/window_cases/).
  void sharedCases_data() {
    // Rows carry an index into AllCases(), which sharedCases() uses to fetch the case again, so
    // both calls must give the same order.
    QTest::addColumn<int>("index");
    const std::vector<window_cases::Case>& cases = window_cases::AllCases();
    for (size_t i = 0; i < cases.size(); ++i)
      QTest::newRow(cases[i].name.c_str()) << static_cast<int>(i);
  }
  void sharedCases() {
    QFETCH(int, index);
    const window_cases::Case& c = window_cases::AllCases()[static_cast<size_t>(index)];
    window_cases::Checks checks;
    c.run(m_d, checks, c.row);
    QVERIFY2(checks.Ok(), checks.Text().c_str());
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
    // The g is filtered out, 1 is kept and a is shown in upper case, giving 1A.
    QTest::newRow("Alt into an emptied address field") << res::IDC_ADDRESS << ""
                                                       << "g1a" << alt << "1A";
    // The field already holds eight characters, so even the valid digit 1 is refused.
    QTest::newRow("Alt into a full address field") << res::IDC_ADDRESS << "00100000"
                                                   << "gzx1" << alt << "00100000";
    QTest::newRow("Alt letters past F") << res::IDC_POKE_VALUE << ""
                                        << "ghijklmno" << alt << "";
    // Four digits fill this field; the fifth key, 9, is dropped.
    QTest::newRow("Alt up to the value field's limit") << res::IDC_POKE_VALUE << ""
                                                       << "bcde9" << alt << "BCDE";
    QTest::newRow("Alt into a file name") << res::IDC_UPLOAD_FILE << ""
                                          << "x.b" << alt << "x.b";
    QTest::newRow("Meta into an address field") << res::IDC_DUMP_START << ""
                                                << "2g" << int(Qt::MetaModifier) << "2";
    QTest::newRow("Ctrl with keypad digits types nothing")
        << res::IDC_UPLOAD_FILE << "a"
        << "12" << int(Qt::ControlModifier | Qt::KeypadModifier) << "a";
  }
  void chords() {
    QFETCH(int, id);
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(int, modifiers);
    QFETCH(QString, shown);
    m_d.Dlg().SetDlgItemText(id, before.toStdString());
    Focus(id);
    // Focusing selected the existing text; End drops that selection and puts the caret last, so
    // the keys add to the text instead of replacing it.
    QTest::keyClick(E(id), Qt::Key_End);
    for (const QChar c : keys)
      QTest::keyClick(E(id), c.toLatin1(), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(E(id)->text(), shown);
    bool number = false;
    const uint value = shown.toUInt(&number, 16);
    // The address field also feeds g_address: 1A must give 26, and text that does not parse as
    // hex, such as an empty field, must give 0.
    if (id == res::IDC_ADDRESS) QCOMPARE(g_address, number ? value : 0u);
  }

  void controlsFromTemplate() {
    const dlg::DialogTemplate& t = res::ConsoleTemplate();
    QCOMPARE(t.controls.size(), size_t{51});
    // Controls without an id are counted here too, and any extra child object of the window would
    // break the match.
    QCOMPARE(Win()->children().size(), qsizetype{51});
    const int bx = m_d.Dlg().BaseUnitX(), by = m_d.Dlg().BaseUnitY();
    QVERIFY(bx > 0 && by > 0);
    QCOMPARE(Win()->size(), QSize(dlg::UnitsToPixelsX(280, bx), dlg::UnitsToPixelsY(178, by)));
    for (const dlg::ControlTemplate& c : t.controls) {
      if (c.id == dlg::kNoId) continue;
      QWidget* w = W(c.id);
      QVERIFY(w);
      QCOMPARE(w->geometry(), QRect(dlg::UnitsToPixelsX(c.x, bx), dlg::UnitsToPixelsY(c.y, by),
                                    dlg::UnitsToPixelsX(c.w, bx), dlg::UnitsToPixelsY(c.h, by)));
    }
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
    CBusyDlg busy(&m_d.Dlg());
    QVERIFY(busy.Create(&m_d.Dlg()));
    // The index is a position in the template, so reordering its controls breaks the rows; the
    // kind check below catches an index that no longer points at a group box.
    const dlg::ControlTemplate& c = res::BusyTemplate().controls[index];
    QCOMPARE(c.kind, dlg::Kind::GroupBox);
    const int bx = busy.BaseUnitX(), by = busy.BaseUnitY();
    const QRect r(dlg::UnitsToPixelsX(c.x, bx), dlg::UnitsToPixelsY(c.y, by),
                  dlg::UnitsToPixelsX(c.w, bx), dlg::UnitsToPixelsY(c.h, by));
    QWidget* frame = nullptr;
    // The widget is found by its geometry, computed from the template with the busy box's own base
    // units, rather than by an id.
    for (QWidget* w :
         dlg::QtWidget(busy.Window())->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->geometry() == r) frame = w;
    QVERIFY(frame);
    const QImage image = frame->grab().toImage();
    // The centre pixel stands for the background, so the middle of the group box has to be blank.
    const QRgb background = image.pixel(image.width() / 2, image.height() / 2);
    // How many pixels of a line, away from the corners, differ from the background.
    auto drawn = [&](QPoint from, QPoint step, int count) {
      int n = 0;
      for (int i = 0; i < count; ++i) n += image.pixel(from + i * step) != background;
      return n;
    };
    const int w = image.width(), h = image.height();
    // For an image 100 wide and 40 high, the bottom is sampled at x 25 to 74 and the sides at y 20
    // to 29, clear of the corners and the title.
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
    // When the variable is set, a missing font fails the test, so it cannot pass without the
    // condition it was meant to cover.
    if (!second.isEmpty())
      QVERIFY2(QFontDatabase::hasFamily(second), qPrintable(second + " is not installed"));
    CBusyDlg busy(&m_d.Dlg());
    QVERIFY(busy.Create(&m_d.Dlg()));
    for (const dlg::CDialog* d :
         {static_cast<const dlg::CDialog*>(&m_d.Dlg()), static_cast<const dlg::CDialog*>(&busy)}) {
      QCOMPARE(d->BaseUnitX(), 6);
      QCOMPARE(d->BaseUnitY(), 13);
      // QFontInfo gives the font actually in use, which can differ from the one requested.
      QCOMPARE(QFontInfo(dlg::QtWidget(d->Window())->font()).family(), QString("DejaVu Sans"));
    }
    // Follows from the base units: 280 * 6 / 4 = 420, and 178 * 13 / 8 = 289.25, which becomes
    // 289.
    QCOMPARE(Win()->size(), QSize(420, 289));
    QCOMPARE(dlg::QtWidget(busy.Window())->size(), QSize(203, 75));
  }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ConsoleWindowTest)
#include "ConsoleWindowTest.moc"
