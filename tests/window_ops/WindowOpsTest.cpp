// The window's operations on the simulated console: what the window feeds in (globals,
// field texts), what it shows (message boxes, the busy box, the displays) and the order of
// link resets and messages as the window sees them.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/ConsoleDlg.h"
#include "link/LptLink.h"
#include "platform/LptPorts.h"
#include "platform/Tick.h"
#include "platform/qt/QtWindow.h"
#include "sim/SimConsole.h"
#include "tests/support/MemoryPortIo.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireTap.h"
#include "tests/window/StartGlobals.h"

using korvane::testing::RandomBytes;
using korvane::testing::ReadFile;
using korvane::testing::TempDir;
using korvane::testing::WriteFile;
using Bytes = std::vector<uint8_t>;

namespace {

korvane::SimConsole& Console() {
  static korvane::SimConsole console;
  return console;
}

// Between theLink and the cable: counts the data-port writes and the link's resets, reads
// back what the PC sent, and can look around at a write.
class Wire final : public PortIo {
 public:
  explicit Wire(PortIo& inner) : m_tap(inner) {
    m_tap.OnReset([this] { ++m_resets; });
  }

  uint16_t ReadPort(uint16_t port) override {
    if (m_failing) throw PortFailure(m_failure);
    return m_tap.ReadPort(port);
  }
  void WritePort(uint16_t port, uint16_t value) override {
    if (m_failing) throw PortFailure(m_failure);
    m_tap.WritePort(port, value);
    if (port != korvane::kDataPort) return;
    ++m_writes;
    if (m_onNextWrite) std::exchange(m_onNextWrite, {})();
    if (m_failAt != 0 && m_writes == m_failAt) m_failing = true;
    if (m_pauseAt != 0 && m_writes == m_pauseAt) korvane::SleepMs(m_pauseMs);
  }
  // From the write count-th from now on, every access throws PortFailure(why).
  void FailAfter(size_t count, std::string why) {
    m_failAt = m_writes + count;
    m_failure = std::move(why);
  }
  // The PC held up for ms after the write count-th from now.
  void PauseAfter(size_t count, uint32_t ms) {
    m_pauseAt = m_writes + count;
    m_pauseMs = ms;
  }
  void Heal() {
    m_failing = false;
    m_failAt = m_pauseAt = 0;
  }

  size_t Writes() const { return m_writes; }
  int Resets() const { return m_resets; }
  void OnNextWrite(std::function<void()> f) { m_onNextWrite = std::move(f); }
  // The first count bytes sent since Clear().
  void Clear() { m_tap.Clear(); }
  Bytes Sent(size_t count) const { return m_tap.SentBytes(count); }

 private:
  korvane::testing::WireTap m_tap;
  size_t m_writes = 0;
  int m_resets = 0;
  std::function<void()> m_onNextWrite;
  size_t m_failAt = 0;
  bool m_failing = false;
  std::string m_failure;
  size_t m_pauseAt = 0;
  uint32_t m_pauseMs = 0;
};

Wire& TheWire() {
  static Wire wire(Console().Port());
  return wire;
}

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
  return text;
}

bool IsBusyBox(const QWidget* w) {
  return w != nullptr && w->isWindow() && w->windowTitle() == QStringLiteral("Tethra") &&
         w->findChild<QLabel*>() != nullptr;
}
QWidget* BusyBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (IsBusyBox(w)) return w;
  return nullptr;
}

// Counts paints of the busy box and of its controls.
class PaintCounter final : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      if (auto* w = qobject_cast<QWidget*>(watched); w && IsBusyBox(w->window())) ++paints;
    return false;
  }
};

struct Box {
  dlg::Hwnd owner;
  std::string text;
  std::string caption;
  unsigned type;
  int resetsAtShow;  // the link's resets so far when the box came up
  bool busyUp;
};

class RecordingBoxes final : public dlg::MessageBoxes {
 public:
  int Show(dlg::Hwnd owner, const std::string& text, const std::string& caption,
           unsigned type) override {
    const QWidget* busy = BusyBox();
    boxes.push_back({owner, text, caption, type, TheWire().Resets(), busy && busy->isVisible()});
    return dlg::IDOK;
  }
  std::vector<Box> boxes;
};

constexpr uint8_t kWriteMemory = 0x09, kPoke = 0x0B, kPeek = 0x0C;
const Bytes kOld{'o', 'l', 'd'};

}  // namespace

// The program's link, on the simulated cable through the wire above.
CLptLink theLink(TheWire());
PortIo& SystemPortIo() {
  return TheWire();
}

class WindowOpsTest : public QObject {
  Q_OBJECT

 private:
  // What the busy box was like when the link first wrote to the port.
  struct AtFirstWrite {
    bool seen = false;
    bool busyUp = false;
    int paints = 0;
    QPoint frame;  // where its frame begins
    QSize size;
    QPoint clientOrigin;  // of the main window
    Qt::WindowFlags flags;
    QStringList texts;
    QSize icon;
    QString peekDisplay;
  };

  std::unique_ptr<CConsoleDlg> m_dlg;
  RecordingBoxes m_boxes;
  PaintCounter m_paints;
  std::unique_ptr<korvane::MemoryPortIo> m_lines;  // the line monitor's and line test's port
  std::unique_ptr<TempDir> m_dir;
  AtFirstWrite m_first;
  int m_resetsBefore = 0;
  size_t m_writesBefore = 0;
  int m_paintsBefore = 0;

  QWidget* W(int id) const { return dlg::QtWidget(m_dlg->GetDlgItem(id)); }
  QWidget* Win() const { return dlg::QtWidget(m_dlg->Window()); }
  QString Text(int id) const { return QString::fromStdString(m_dlg->GetDlgItemText(id)); }
  void Set(int id, const std::string& text) { m_dlg->SetDlgItemText(id, text); }
  void Click(int id) { QTest::mouseClick(W(id), Qt::LeftButton); }

  // Presses a button with the wire watched: resets, writes and paints are counted from here.
  void Run(int id) {
    m_resetsBefore = TheWire().Resets();
    m_writesBefore = TheWire().Writes();
    TheWire().Clear();
    m_paintsBefore = m_paints.paints;
    m_first = {};
    TheWire().OnNextWrite([this] {
      m_first.seen = true;
      m_first.paints = m_paints.paints - m_paintsBefore;
      m_first.clientOrigin = Win()->mapToGlobal(QPoint(0, 0));
      m_first.peekDisplay = Text(1007);
      if (QWidget* busy = BusyBox()) {
        m_first.busyUp = busy->isVisible();
        m_first.frame = busy->frameGeometry().topLeft();
        m_first.size = busy->size();
        m_first.flags = busy->windowFlags();
        for (const QLabel* label : busy->findChildren<QLabel*>()) {
          if (!label->text().isEmpty()) m_first.texts << label->text();
          if (!label->pixmap().isNull()) m_first.icon = label->pixmap().size();
        }
      }
    });
    Click(id);
    TheWire().OnNextWrite({});
  }
  int ResetsSince() const { return TheWire().Resets() - m_resetsBefore; }
  bool NoTraffic() const { return TheWire().Writes() == m_writesBefore; }
  Bytes Sent(size_t count) const { return TheWire().Sent(count); }

  // Exactly one box, owned by the main window, titled "Tethra".
  void ExpectOneBox(const char* text, unsigned type) {
    QCOMPARE(m_boxes.boxes.size(), size_t{1});
    const Box& box = m_boxes.boxes[0];
    QCOMPARE(box.text, std::string(text));
    QCOMPARE(box.type, type);
    QCOMPARE(box.caption, std::string("Tethra"));
    QCOMPARE(box.owner, m_dlg->Window());
  }
  // A box about a link call: shown after the link's one reset, over the busy box if any.
  void ExpectBoxAfterReset(const char* text, unsigned type, bool busy) {
    ExpectOneBox(text, type);
    QCOMPARE(m_boxes.boxes[0].resetsAtShow - m_resetsBefore, 1);
    QCOMPARE(ResetsSince(), 1);
    QCOMPARE(m_boxes.boxes[0].busyUp, busy);
  }
  // The busy box as the transfer began: up and painted once, or never shown at all.
  void ExpectBusy(bool busy) {
    QVERIFY(m_first.seen);
    QCOMPARE(m_first.busyUp, busy);
    if (busy) {
      QVERIFY(m_first.paints > 0);
      // Not painted again while the link was busy.
      QCOMPARE(m_paints.paints - m_paintsBefore, m_first.paints);
    } else {
      QCOMPARE(m_paints.paints, m_paintsBefore);
    }
  }
  std::string Path(const std::string& name) const { return *m_dir / name; }
  std::vector<std::string> Names() const { return m_dir->Names(); }
  // Fills console memory with bytes that no fault of the window could make up.
  Bytes Seed(uint32_t address, uint32_t count, uint32_t seed) {
    const Bytes bytes = RandomBytes(count, seed);
    Console().Write(address, bytes);
    return bytes;
  }
  void SetPokeWidth(int width) { Click(1134 + width); }
  void SetPeekWidth(int width) { Click(1137 + width); }

 private slots:
  void initTestCase() { qApp->installEventFilter(&m_paints); }

  void init() {
    TheWire().Heal();
    Console().ClearFaults();
    Console().AwaitIdle();
    ResetGlobals();
    m_boxes.boxes.clear();
    m_lines = std::make_unique<korvane::MemoryPortIo>();
    m_dir = std::make_unique<TempDir>();
    m_dlg = std::make_unique<CConsoleDlg>();
    m_dlg->SetMessageBoxes(&m_boxes);
    m_dlg->SetLinePort(m_lines.get());
    QVERIFY(m_dlg->Create(nullptr));
    QVERIFY(QTest::qWaitForWindowActive(Win()));
    Set(1019, Path("DUMP.BIN"));
    Set(1021, Path("UPLOAD.BIN"));
  }
  void cleanup() {
    // The busy box is gone after every path.
    QVERIFY(BusyBox() == nullptr);
    m_dlg.reset();
    m_dir.reset();
    QCOMPARE(Console().TurnViolations(), uint64_t{0});
  }

  void downloadWritesTheConsolesBytes_data() {
    QTest::addColumn<uint32_t>("start");
    QTest::addColumn<uint32_t>("end");
    QTest::addColumn<bool>("busy");
    QTest::newRow("1 byte") << 0x100000u << 0x100000u << false;
    QTest::newRow("64 bytes") << 0x40u << 0x7Fu << false;
    QTest::newRow("65 bytes") << 0x1000u << 0x1040u << true;
    QTest::newRow("256 bytes, default range") << 0u << 0xFFu << true;
  }
  void downloadWritesTheConsolesBytes() {
    QFETCH(uint32_t, start);
    QFETCH(uint32_t, end);
    QFETCH(bool, busy);
    const Bytes memory = Seed(start, end - start + 1, start);
    if (start != g_dumpStart || end != g_dumpEnd) {
      Set(1017, Hex8(start));
      Set(1018, Hex8(end));
    }
    Run(1001);
    QVERIFY(m_boxes.boxes.empty());
    QCOMPARE(ResetsSince(), 1);
    ExpectBusy(busy);
    QCOMPARE(ReadFile(Path("DUMP.BIN")), memory);
    QCOMPARE(Names(), std::vector<std::string>{"DUMP.BIN"});
  }

  void busyBoxLooks() {
    Run(1001);
    ExpectBusy(true);
    QCOMPARE(m_first.texts, QStringList{"Communicating, Wait..."});
    QCOMPARE(m_first.icon, QSize(32, 32));
    QVERIFY(!(m_first.flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(m_first.flags & Qt::WindowSystemMenuHint));
    // At (70, 48) of its own 135 x 46 dialog units from the main window's client area; in
    // pixels within the rounding of the conversion.
    const QPoint at = m_first.frame - m_first.clientOrigin;
    const QSize size = m_first.size;
    QVERIFY2(std::abs(at.x() * 135 - 70 * size.width()) <= 135,
             qPrintable(QString::number(at.x())));
    QVERIFY2(std::abs(at.y() * 46 - 48 * size.height()) <= 46, qPrintable(QString::number(at.y())));
  }

  // Putting the busy box on screen takes window-system events, but a click that was already
  // queued still waits for the transfer to end.
  void queuedClickWaitsForTheTransfer() {
    Console().Write(0x100000, Bytes{0x12, 0x34});
    m_dlg->PostCommand(1009, dlg::BN_CLICKED);
    Run(1001);
    ExpectBusy(true);
    QCOMPARE(m_first.peekDisplay, QString("----"));
    QTRY_COMPARE(Text(1007), QString("1234"));
    QCOMPARE(ReadFile(Path("DUMP.BIN")), Console().Read(0, 256));
  }

  // Keys and clicks given while a transfer runs wait in the window's queue and are handled
  // once it has ended, in the order given: the focus move of a Tab comes before the key or
  // click after it, and Enter clicks the button of the field it was typed in.
  void inputDuringTransferKeepsItsOrder() {
    const Bytes memory = Seed(0, 256, 7);
    W(1018)->setFocus(Qt::TabFocusReason);
    QWindow* window = Win()->windowHandle();
    auto key = [window](Qt::Key k, const char* text) {
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(
            window, new QKeyEvent(type, k, Qt::NoModifier, QString::fromLatin1(text)));
    };
    auto click = [this, window](int id) {
      const QPoint at = W(id)->mapTo(Win(), W(id)->rect().center());
      const QPoint global = Win()->mapToGlobal(at);
      QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                          Qt::LeftButton, Qt::LeftButton, {}));
      QCoreApplication::postEvent(window, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                          Qt::LeftButton, Qt::NoButton, {}));
    };
    bool givenDuringTransfer = false;
    TheWire().OnNextWrite([&] {
      givenDuringTransfer = BusyBox() != nullptr;
      key(Qt::Key_Tab, "\t");  // to 1019
      key(Qt::Key_X, "x");
      key(Qt::Key_Tab, "\t");  // to 1001
      key(Qt::Key_Tab, "\t");  // to 1020
      key(Qt::Key_7, "7");
      key(Qt::Key_Return, "\r");  // upload, whose file is missing
      click(1136);                // poke width 32, and the focus
      key(Qt::Key_Tab, "\t");     // from the radio to 1009
    });
    QTest::keyClick(W(1018), Qt::Key_Return);
    QTRY_COMPARE(ReadFile(Path("DUMP.BIN")), memory);
    QVERIFY(givenDuringTransfer);
    QTRY_COMPARE(QApplication::focusWidget(), W(1009));
    ExpectOneBox("File not Found  ", dlg::MB_ICONERROR);
    QCOMPARE(Text(1018), QString("000000FF"));
    QCOMPARE(Text(1019), QString("x"));
    QCOMPARE(Text(1020), QString("7"));
    QCOMPARE(g_uploadStart, 7u);
    QCOMPARE(g_pokeWidth, 2);
    QCOMPARE(Names(), std::vector<std::string>{"DUMP.BIN"});
  }

  void downloadEndBelowStartOnlyWarns() {
    Set(1017, "00000100");
    Set(1018, "000000FF");
    Run(1001);
    ExpectOneBox("End Address smaller than Start Address  ", dlg::MB_ICONWARNING);
    QVERIFY(!m_boxes.boxes[0].busyUp);
    QVERIFY(NoTraffic());
    QCOMPARE(m_paints.paints, m_paintsBefore);
    QVERIFY(Names().empty());
  }

  void downloadCrcMismatchLeavesTheFile() {
    WriteFile(Path("DUMP.BIN"), kOld);
    Console().WrongCrc(korvane::FaultScope::NextTransaction());
    Run(1001);
    ExpectBoxAfterReset("Download Error, CRC32 does not match  ", dlg::MB_ICONWARNING, true);
    QCOMPARE(ReadFile(Path("DUMP.BIN")), kOld);
    QCOMPARE(Names(), std::vector<std::string>{"DUMP.BIN"});
  }

  void linkFailureDuringTransfer_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("timeout");
    QTest::addColumn<QString>("text");
    // Past the command frame of either transfer: in the data or in the reply.
    QTest::newRow("download, time-out") << 1001 << true << "Timeout Error  ";
    QTest::newRow("download, parity") << 1001 << false << "Error in Data Transfer  ";
    QTest::newRow("upload, time-out") << 1002 << true << "Timeout Error  ";
    QTest::newRow("upload, parity") << 1002 << false << "Error in Data Transfer  ";
  }
  void linkFailureDuringTransfer() {
    QFETCH(int, button);
    QFETCH(bool, timeout);
    QFETCH(QString, text);
    WriteFile(Path("UPLOAD.BIN"), RandomBytes(300, 7));
    const auto next = korvane::FaultScope::NextTransaction();
    if (timeout)
      Console().StopAnsweringAfter(1000, next);
    else
      Console().WrongParityOnReplyByte(button == 1001 ? 100 : 0, next);
    Run(button);
    ExpectBoxAfterReset(qPrintable(text), dlg::MB_ICONERROR, true);
    QCOMPARE(Names(), std::vector<std::string>{"UPLOAD.BIN"});  // no DUMP.BIN
  }

  // A port that fails under a transfer (an adapter pulled) is named with its reason, not
  // called a time-out; no file is written, and nothing resets a port that is gone. Once it
  // works again, the next transfer waits for the console's quiet time and goes through.
  void portFailureIsNamed() {
    TheWire().FailAfter(300,
                        "/dev/parport0: the port failed: status read (PPRSTATUS): No such device");
    Run(1001);
    const auto failedAt = std::chrono::steady_clock::now();
    ExpectOneBox(
        "Port Error, the parallel port failed  \n\n/dev/parport0: the port failed: "
        "status read (PPRSTATUS): No such device",
        dlg::MB_ICONERROR);
    QCOMPARE(ResetsSince(), 0);
    QVERIFY(Names().empty());
    // The line monitor's tick on a failed port throws nothing out of the window.
    m_dlg->SetLinePort(&TheWire());
    QTest::qWait(250);
    m_dlg->SetLinePort(m_lines.get());
    TheWire().Heal();
    m_boxes.boxes.clear();
    Run(1001);
    QVERIFY(m_boxes.boxes.empty());
    QVERIFY(std::chrono::steady_clock::now() - failedAt >= std::chrono::milliseconds(600));
    QCOMPARE(ReadFile(Path("DUMP.BIN")), Console().Read(0, 0x100));
  }

  // The PC held up inside a transfer (Ctrl-Z and fg): the box is the time-out's, and says
  // beneath it that the PC paused.
  void pcPauseIsNamed() {
    TheWire().PauseAfter(30, 700);
    Run(1009);
    QCOMPARE(m_boxes.boxes.size(), size_t{1});
    const std::string& text = m_boxes.boxes[0].text;
    QVERIFY2(text.rfind("Timeout Error  \n\nThe PC paused for 0.7", 0) == 0, text.c_str());
    QCOMPARE(m_boxes.boxes[0].type, unsigned{dlg::MB_ICONERROR});
  }

  // A file that plainly cannot be written is told before anything is sent; one that only
  // writing shows, after a transfer that went well.
  void downloadCannotWrite_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fileSizeLimit");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("fifo");
    QTest::newRow("folder missing") << "missing/DUMP.BIN" << false << false << false;
    QTest::newRow("file size limit, existing file") << "DUMP.BIN" << true << true << false;
    // Told, and the window goes on: no wait for a reader that never comes.
    QTest::newRow("FIFO without a reader") << "DUMP.FIFO" << false << true << true;
  }
  void downloadCannotWrite() {
    QFETCH(QString, name);
    QFETCH(bool, fileSizeLimit);
    QFETCH(bool, sent);
    QFETCH(bool, fifo);
    Set(1019, Path(name.toStdString()));
    if (fileSizeLimit) WriteFile(Path("DUMP.BIN"), kOld);
    if (fifo) QCOMPARE(::mkfifo(Path(name.toStdString()).c_str(), 0644), 0);
    const uint64_t completed = Console().CompletedTransactions();

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    if (fileSizeLimit) {
      rlimit small = saved;
      small.rlim_cur = 100;
      QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    Run(1001);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedHandler);

    if (sent) {
      QCOMPARE(Console().CompletedTransactions(), completed + 1);
      ExpectBoxAfterReset("Cannot Write to File  ", dlg::MB_ICONERROR, true);
    } else {
      ExpectOneBox("Cannot Write to File  ", dlg::MB_ICONERROR);
      QVERIFY(NoTraffic());
      QVERIFY(!m_boxes.boxes[0].busyUp);
    }
    if (fileSizeLimit) {
      QCOMPARE(ReadFile(Path("DUMP.BIN")), kOld);
      QCOMPARE(Names(), std::vector<std::string>{"DUMP.BIN"});
    } else if (fifo) {
      QCOMPARE(Names(), std::vector<std::string>{"DUMP.FIFO"});
    } else {
      QVERIFY(Names().empty());
    }
  }

  void uploadRefused_data() {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing file") << false << "File not Found  ";
    QTest::newRow("a folder") << true << "Cannot Read from File  ";
  }
  void uploadRefused() {
    QFETCH(bool, folder);
    QFETCH(QString, text);
    if (folder) std::filesystem::create_directory(Path("UPLOAD.BIN"));
    Run(1002);
    ExpectOneBox(qPrintable(text), dlg::MB_ICONERROR);
    QVERIFY(NoTraffic());
    QVERIFY(!m_boxes.boxes[0].busyUp);
    QCOMPARE(m_paints.paints, m_paintsBefore);
  }

  void uploadWritesTheFile_data() {
    QTest::addColumn<uint32_t>("start");
    QTest::addColumn<uint32_t>("size");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<uint32_t>("end");
    QTest::newRow("64 bytes") << 0x100000u << 64u << false << 0x10003Fu;
    QTest::newRow("65 bytes") << 0x200000u << 65u << true << 0x200040u;
    QTest::newRow("past FFFFFFFF") << 0xFFFFFFF0u << 32u << false << 0x0000000Fu;
  }
  void uploadWritesTheFile() {
    QFETCH(uint32_t, start);
    QFETCH(uint32_t, size);
    QFETCH(bool, busy);
    QFETCH(uint32_t, end);
    const Bytes file = RandomBytes(size, size);
    WriteFile(Path("UPLOAD.BIN"), file);
    Set(1020, Hex8(start));
    Run(1002);
    QVERIFY(m_boxes.boxes.empty());
    QCOMPARE(ResetsSince(), 1);
    ExpectBusy(busy);
    QCOMPARE(Sent(9), Cat({{kWriteMemory}, Be32(start), Be32(end)}));
    QCOMPARE(Console().Read(start, size), file);
  }

  // The empty file: end = start - 1 on the wire, the busy box, and the console's CRC against 0.
  void uploadReply_data() {
    QTest::addColumn<uint32_t>("size");
    QTest::addColumn<bool>("wrongCrc");
    QTest::newRow("empty, console answers 0") << 0u << false;
    QTest::newRow("empty, console answers other") << 0u << true;
    QTest::newRow("100 bytes, CRC differs") << 100u << true;
  }
  void uploadReply() {
    QFETCH(uint32_t, size);
    QFETCH(bool, wrongCrc);
    WriteFile(Path("UPLOAD.BIN"), RandomBytes(size, 3));
    if (wrongCrc) Console().WrongCrc(korvane::FaultScope::NextTransaction());
    Run(1002);
    const bool busy = size == 0 || size > 64;
    ExpectBusy(busy);
    if (wrongCrc)
      ExpectBoxAfterReset("Upload Error, CRC32 does not match  ", dlg::MB_ICONWARNING, busy);
    else
      QVERIFY(m_boxes.boxes.empty());
    QCOMPARE(ResetsSince(), 1);
    QCOMPARE(Sent(9), Cat({{kWriteMemory}, Be32(0x100000), Be32(0x100000 + size - 1)}));
  }

  void execute_data() {
    QTest::addColumn<uint32_t>("uploadStart");
    QTest::addColumn<bool>("sent");
    QTest::newRow("even upload start") << 0x100000u << true;
    QTest::newRow("odd upload start") << 0x100001u << false;
  }
  void execute() {
    QFETCH(uint32_t, uploadStart);
    QFETCH(bool, sent);
    Set(1020, Hex8(uploadStart));
    Set(1022, "00200001");  // Execute ignores the odd poke and peek address
    const size_t executed = Console().ExecutedAddresses().size();
    Run(1000);
    const std::vector<uint32_t> addresses = Console().ExecutedAddresses();
    if (sent) {
      ExpectBoxAfterReset("Execute Command Sent", dlg::MB_OK, false);
      QCOMPARE(addresses.size(), executed + 1);
      QCOMPARE(addresses.back(), uploadStart);
    } else {
      ExpectOneBox("Address must be on an Even Boundry  ", dlg::MB_ICONWARNING);
      QVERIFY(NoTraffic());
      QCOMPARE(addresses.size(), executed);
    }
  }

  // Execute and Poke get no reply, so a time-out is all that can go wrong on the link.
  void shortOperationTimeout_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("execute") << 1000;
    QTest::newRow("poke") << 1008;
  }
  void shortOperationTimeout() {
    QFETCH(int, button);
    const Bytes before = Seed(0x100000, 2, 9);
    const size_t executed = Console().ExecutedAddresses().size();
    Console().StopAnsweringAfter(20, korvane::FaultScope::NextTransaction());
    Run(button);
    ExpectBoxAfterReset("Timeout Error  ", dlg::MB_ICONERROR, false);
    QCOMPARE(Console().ExecutedAddresses().size(), executed);
    QCOMPARE(Console().Read(0x100000, 2), before);
  }

  // 0x12345678 in g_pokeValue; only the selected width's low bytes go, most significant first.
  void poke_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<uint32_t>("address");
    QTest::addColumn<Bytes>("data");  // empty: refused
    QTest::newRow("8 bits, even") << 0 << 0x100000u << Bytes{0x78};
    QTest::newRow("8 bits, odd") << 0 << 0x100001u << Bytes{0x78};
    QTest::newRow("16 bits") << 1 << 0x100010u << Bytes{0x56, 0x78};
    QTest::newRow("32 bits") << 2 << 0x100020u << Bytes{0x12, 0x34, 0x56, 0x78};
    QTest::newRow("16 bits, odd") << 1 << 0x100031u << Bytes{};
    QTest::newRow("32 bits, odd") << 2 << 0x100041u << Bytes{};
  }
  void poke() {
    QFETCH(int, width);
    QFETCH(uint32_t, address);
    QFETCH(Bytes, data);
    const Bytes before = Seed(address, 5, address);
    SetPokeWidth(2);
    Set(1023, "12345678");
    SetPokeWidth(width);
    QCOMPARE(g_pokeValue, 0x12345678u);
    Set(1022, Hex8(address));
    const QString value = Text(1023), peek = Text(1007);

    Run(1008);
    if (data.empty()) {
      ExpectOneBox("Address must be on an Even Boundry  ", dlg::MB_ICONWARNING);
      QVERIFY(NoTraffic());
      QCOMPARE(Console().Read(address, 5), before);
      return;
    }
    QVERIFY(m_boxes.boxes.empty());
    QCOMPARE(ResetsSince(), 1);
    const auto count = static_cast<uint8_t>(data.size());
    QCOMPARE(Sent(6 + data.size()), Cat({{kPoke}, Be32(address), {count}, data}));
    Bytes after = before;
    std::copy(data.begin(), data.end(), after.begin());
    QCOMPARE(Console().Read(address, 5), after);
    QCOMPARE(Text(1023), value);
    QCOMPARE(Text(1007), peek);
  }

  void peek_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<uint32_t>("address");
    QTest::addColumn<Bytes>("memory");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<uint32_t>("result");  // the bits the peek read
    QTest::newRow("16 bits") << 1 << 0x100000u << Bytes{0xAB, 0xCD} << "ABCD" << 0xABCD0000u;
    QTest::newRow("8 bits, odd") << 0 << 0x100001u << Bytes{0x0F} << "0F" << 0x0F000000u;
    QTest::newRow("32 bits") << 2 << 0x100004u << Bytes{0x00, 0x00, 0x12, 0x34} << "00001234"
                             << 0x00001234u;
  }
  void peek() {
    QFETCH(int, width);
    QFETCH(uint32_t, address);
    QFETCH(Bytes, memory);
    QFETCH(QString, shown);
    QFETCH(uint32_t, result);
    Console().Write(address, memory);
    SetPeekWidth(width);
    Set(1022, Hex8(address));
    Run(1009);
    QVERIFY(m_boxes.boxes.empty());
    QCOMPARE(ResetsSince(), 1);
    QCOMPARE(Sent(6), Cat({{kPeek}, Be32(address), {static_cast<uint8_t>(memory.size())}}));
    QCOMPARE(Text(1007), shown);
    const uint32_t significant = ~uint32_t{0} << (32 - 8 * memory.size());
    QCOMPARE(g_peekResult & significant, result);
  }

  // A peek that is refused or fails leaves the last result and its display alone.
  void peekRefusedOrFailed_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<uint32_t>("address");
    QTest::addColumn<int>("fault");  // 0 none, 1 time-out, 2 parity
    QTest::addColumn<QString>("text");
    QTest::newRow("16 bits, odd") << 1 << 0x100001u << 0 << "Address must be on an Even Boundry  ";
    QTest::newRow("32 bits, odd") << 2 << 0x100001u << 0 << "Address must be on an Even Boundry  ";
    QTest::newRow("time-out") << 1 << 0x100000u << 1 << "Timeout Error  ";
    QTest::newRow("parity") << 1 << 0x100000u << 2 << "Error in Data Transfer  ";
  }
  void peekRefusedOrFailed() {
    QFETCH(int, width);
    QFETCH(uint32_t, address);
    QFETCH(int, fault);
    QFETCH(QString, text);
    Console().Write(0x100100, Bytes{0xAB, 0xCD});
    Set(1022, "00100100");
    Click(1009);
    QCOMPARE(Text(1007), QString("ABCD"));
    const uint32_t last = g_peekResult;
    // A change of width shows dashes until the next peek, which a failed one must keep.
    SetPeekWidth(width == 0 ? 1 : 0);
    SetPeekWidth(width);
    const QString display = Text(1007);
    QCOMPARE(display, QString(width == 1 ? "----" : "--------"));
    Set(1022, Hex8(address));
    const auto next = korvane::FaultScope::NextTransaction();
    if (fault == 1) Console().StopAnsweringAfter(0, next);
    if (fault == 2) Console().WrongParityOnReplyByte(0, next);

    Run(1009);
    if (fault == 0) {
      ExpectOneBox(qPrintable(text), dlg::MB_ICONWARNING);
      QVERIFY(NoTraffic());
    } else {
      ExpectBoxAfterReset(qPrintable(text), dlg::MB_ICONERROR, false);
    }
    QCOMPARE(Text(1007), display);
    QCOMPARE(g_peekResult, last);
  }

  // One status read a tick, no debouncing: "1" for a line whose bit is 0.
  void lineMonitor_data() {
    QTest::addColumn<uint8_t>("status");
    QTest::addColumn<QString>("dataIn");
    QTest::addColumn<QString>("handshakeIn");
    QTest::newRow("30") << uint8_t{0x30} << "0"
                        << "0";
    QTest::newRow("00") << uint8_t{0x00} << "1"
                        << "1";
    QTest::newRow("10") << uint8_t{0x10} << "0"
                        << "1";
    QTest::newRow("20") << uint8_t{0x20} << "1"
                        << "0";
    QTest::newRow("CF, other bits ignored") << uint8_t{0xCF} << "1"
                                            << "1";
  }
  void lineMonitor() {
    QFETCH(uint8_t, status);
    QFETCH(QString, dataIn);
    QFETCH(QString, handshakeIn);
    uint64_t reads = 0;
    m_lines->OnRead([&](uint16_t port) -> uint16_t {
      if (port == korvane::kStatusPort) ++reads;
      return status;
    });
    // The window's only timer ticks on the window itself.
    struct TickCounter final : QObject {
      int ticks = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Timer) ++ticks;
        return false;
      }
    } counter;
    Win()->installEventFilter(&counter);
    const size_t writes = TheWire().Writes();

    QTRY_VERIFY(counter.ticks >= 3);
    Win()->removeEventFilter(&counter);
    QCOMPARE(reads, static_cast<uint64_t>(counter.ticks));
    QCOMPARE(Text(1003), dataIn);
    QCOMPARE(Text(1010), handshakeIn);
    QCOMPARE(TheWire().Writes(), writes);
    QVERIFY(m_lines->Writes().empty());
  }

  // Straight to the data port, past theLink: the pulse byte, 1000 ms, then 0xFF.
  void linePulse_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<uint8_t>("pulse");
    QTest::newRow("Line 0") << 1004 << 1 << uint8_t{0xFE};
    QTest::newRow("Line 1, twice") << 1005 << 2 << uint8_t{0xFD};
  }
  void linePulse() {
    QFETCH(int, button);
    QFETCH(int, clicks);
    QFETCH(uint8_t, pulse);
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> at;
    m_lines->OnWrite([&](uint16_t, uint8_t) { at.push_back(Clock::now()); });
    const size_t writes = TheWire().Writes();
    for (int i = 0; i < clicks; ++i) Click(button);

    std::vector<korvane::MemoryPortIo::Write> expected;
    for (int i = 0; i < clicks; ++i) {
      expected.push_back({korvane::kDataPort, pulse});
      expected.push_back({korvane::kDataPort, 0xFF});
    }
    QCOMPARE(m_lines->Writes(), expected);
    for (size_t i = 0; i + 1 < at.size(); i += 2)
      QVERIFY(at[i + 1] - at[i] >= std::chrono::milliseconds(1000));
    QCOMPARE(TheWire().Writes(), writes);
  }
};

QTEST_MAIN(WindowOpsTest)
#include "WindowOpsTest.moc"
