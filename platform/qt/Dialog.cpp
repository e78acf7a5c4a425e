#include "platform/Dialog.h"

#include "platform/qt/QtWindow.h"

#include <qdrawutil.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace dlg {

namespace {

class QtBoxes final : public MessageBoxes {
 public:
  int Show(Hwnd owner, const std::string& text, const std::string& caption,
           unsigned type) override {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
      case 0x10:
        icon = QMessageBox::Critical;
        break;
      case 0x20:
        icon = QMessageBox::Question;
        break;
      case 0x30:
        icon = QMessageBox::Warning;
        break;
      case 0x40:
        icon = QMessageBox::Information;
        break;
      default:
        break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, QtWidget(owner));
    box.exec();
    return IDOK;
  }
};

// The character a key produces, as the classic edit control receives it; nothing for
// keys that produce none (arrows, Delete, function keys), which the field handles itself.
// A chord with Alt, Meta or AltGr produces what its text says, like a plain key; Ctrl turns
// a letter into its control character and makes every other key produce nothing.
std::optional<unsigned> CharOf(const QKeyEvent& e) {
  const int key = e.key();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13u;
    case Qt::Key_Escape:
      return 27u;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 9u;
    case Qt::Key_Backspace:
      return 8u;
    default:
      break;
  }
  const Qt::KeyboardModifiers mods = e.modifiers();
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<unsigned>(key - Qt::Key_A + 1);
    return std::nullopt;
  }
  const QString text = e.text();
  if (text.isEmpty()) return std::nullopt;
  const unsigned ch = text.toUcs4().value(0);
  return ch >= 32 && ch != 127 ? std::optional<unsigned>(ch) : std::nullopt;
}

// Whether the line edit's own key handling would insert the key's text.
bool InsertsText(const QKeyEvent& e) {
  const QString text = e.text();
  if (text.isEmpty()) return false;
  const QChar c = text.front();
  return c.isPrint() || c.category() == QChar::Other_Format ||
         c.category() == QChar::Other_PrivateUse || c.isSurrogate();
}

// The Paste row of the standard context menu. Newer Qt names it; older Qt only labels it,
// with its translated text and the shortcut shown after a tab.
bool IsPasteAction(const QAction& action) {
  if (action.objectName() == QLatin1String("edit-paste")) return true;
  const QString text = action.text();
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  if (tab >= 0 &&
      text.mid(tab + 1) == QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText))
    return true;
  return text.left(tab) == QLineEdit::tr("&Paste");
}

// Automatic radio button: a click always checks it, never unchecks it.
class RadioControl final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override { setChecked(true); }
};

// The classic group box, drawn the same under every style: a rectangle whose top edge is
// half a text line down, etched (a shadow line and a light line) or flat (one shadow line).
class GroupBoxControl final : public QWidget {
 public:
  GroupBoxControl(QWidget* parent, bool flat) : QWidget(parent), m_flat(flat) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, fontMetrics().height() / 2, 0, 0);
    if (m_flat)
      qDrawPlainRect(&painter, frame, palette().color(QPalette::Dark), 1);
    else
      qDrawShadeRect(&painter, frame, palette(), true, 1, 0);
  }

 private:
  bool m_flat;
};

// How long a window system that does not answer can hold up the caller.
constexpr int kWindowSystemWaitMs = 500;
// While a window is being put on screen, events are taken from the queue; what the window
// itself posted waits until that is over, as it would on a toolkit that puts windows on
// screen without taking events.
int g_awaitingWindowSystem = 0;

// Takes only the window system's own events (input and timer ticks wait in the queue)
// until done() or the deadline.
template <class Done>
void AwaitWindowSystem(Done done) {
  ++g_awaitingWindowSystem;
  const QDeadlineTimer deadline(kWindowSystemWaitMs);
  while (!done() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::X11ExcludeTimers);
  --g_awaitingWindowSystem;
}

// A window paints only once the window system has put it on screen, which it says with an
// event of its own.
void AwaitExposed(QWidget* w) {
  AwaitWindowSystem([w] { return w->windowHandle() && w->windowHandle()->isExposed(); });
}

}  // namespace

// A single-line field without automatic scrolling: what the operator enters is bounded
// by the text limit and by the field's visible width; the program's own text is not.
class EditControl final : public QLineEdit {
 public:
  EditControl(QWidget* parent, bool upperCase) : QLineEdit(parent), m_upperCase(upperCase) {
    setAcceptDrops(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
  }

  CEdit* m_hook = nullptr;
  int m_limit = kDefaultTextLimit;

  unsigned DlgCode() { return m_hook ? m_hook->OnGetDlgCode() : StandardDlgCode(); }
  static unsigned StandardDlgCode() { return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS; }

  void Char(unsigned ch) {
    if (m_hook)
      m_hook->OnChar(ch, 1, 0);
    else
      StandardChar(ch);
  }

  void StandardChar(unsigned ch) {
    switch (ch) {
      case 1:
        selectAll();
        return;
      case 3:
        copy();
        return;
      case 8:
        backspace();
        return;
      case 22:
        Paste(QClipboard::Clipboard);
        return;
      case 24:
        cut();
        return;
      case 26:
        undo();
        return;
      default:
        break;
    }
    if (ch < 32) return;
    char32_t c = static_cast<char32_t>(ch);
    Enter(QString::fromUcs4(&c, 1));
  }

  void Paste(QClipboard::Mode mode) {
    QString text = QApplication::clipboard()->text(mode);
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (end >= 0) text.truncate(end);
    Enter(text);
  }

  // Program-set text: whole, unfiltered, and always notified, as the classic control does.
  void SetText(const QString& text) {
    if (this->text() == text)
      emit textChanged(text);
    else
      setText(text);
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions()) {
      if (IsPasteAction(*action)) {
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(action, &QAction::triggered, this,
                         [this] { Paste(QClipboard::Clipboard); });
      }
    }
    menu->exec(e->globalPos());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::MiddleButton) {
      Paste(QClipboard::Selection);
      return;
    }
    QLineEdit::mouseReleaseEvent(e);
  }

 private:
  // Inserts operator input at the caret, replacing the selection, within the limits.
  void Enter(QString input) {
    if (m_upperCase) input = input.toUpper();
    const QString old = text();
    const int selLength = static_cast<int>(selectedText().size());
    const int at = hasSelectedText() ? selectionStart() : cursorPosition();
    const int room = m_limit - (static_cast<int>(old.size()) - selLength);
    if (room <= 0) return;
    if (input.size() > room) input.truncate(room);
    while (!input.isEmpty() && !Fits(old.left(at) + input + old.mid(at + selLength))) input.chop(1);
    if (!input.isEmpty()) insert(input);
  }
  bool Fits(const QString& candidate) {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    r = r.marginsRemoved(textMargins());
    // The field keeps two pixels each side of the text and one for the caret.
    return fontMetrics().horizontalAdvance(candidate) <= r.width() - 2 * 2 - 1;
  }

  bool m_upperCase;
};

namespace {
EditControl* AsEdit(QWidget* w) {
  return dynamic_cast<EditControl*>(w);
}
}  // namespace

MessageBoxes& SystemMessageBoxes() {
  static QtBoxes boxes;
  return boxes;
}

// The window of a CDialog. It owns the controls and routes their keys through the
// dialog manager rules before the controls see them.
class DialogWindow final : public QWidget {
 public:
  DialogWindow(CDialog& owner, QWidget* parent, Qt::WindowFlags flags)
      : QWidget(parent, flags), m_owner(owner) {}

  struct Item {
    const ControlTemplate* tmpl;
    QWidget* widget;
  };
  std::vector<Item> m_items;
  std::map<int, unsigned> m_timers;  // Qt's timer id to the dialog's
  QEventLoop* m_loop = nullptr;
  // Destroyed by another X client (xdotool windowclose, a window manager's kill).
  bool m_gone = false;

  // A modal run ends as a Cancel would, once what the window is doing has ended: the
  // request waits behind it like any posted message.
  void Gone() {
    m_gone = true;
    if (m_loop == nullptr) return;
    Post([this] { m_owner.SendCommand(IDCANCEL, BN_CLICKED); });
  }

  // What the window posted to itself, oldest first. As with the classic message queue,
  // posted messages are handled before any input that waits behind them: input that
  // arrived while a handler held the thread meets the window only after the focus moves
  // and clicks that the handled keys posted.
  std::deque<std::function<void()>> m_posted;

  void Post(std::function<void()> f) {
    m_posted.push_back(std::move(f));
    RunPostedLater();
  }
  // Handles the posted messages in order, unless a window is being put on screen: then
  // they wait until that is over, as on a toolkit that takes no events meanwhile.
  void RunPosted() {
    if (g_awaitingWindowSystem > 0) {
      RunPostedLater();
      return;
    }
    QPointer<DialogWindow> alive(this);
    while (alive && !m_posted.empty() && g_awaitingWindowSystem == 0) {
      std::function<void()> f = std::move(m_posted.front());
      m_posted.pop_front();
      f();
    }
  }
  void RunPostedLater() {
    QMetaObject::invokeMethod(
        this, [this] { RunPosted(); }, Qt::QueuedConnection);
  }

  const Item* Find(const QObject* widget) const {
    for (const Item& item : m_items)
      if (item.widget == widget) return &item;
    return nullptr;
  }
  const Item* FindId(int id) const {
    for (const Item& item : m_items)
      if (item.tmpl->id == id && id != kNoId) return &item;
    return nullptr;
  }

  bool IsTabStop(const Item& item) const {
    if (item.widget->isHidden() || !item.widget->isEnabled()) return false;
    if (item.tmpl->kind == Kind::RadioButton)
      return static_cast<QAbstractButton*>(item.widget)->isChecked() ||
             (item.tmpl->flags & kTabStop);
    if (item.tmpl->kind == Kind::Static || item.tmpl->kind == Kind::GroupBox ||
        item.tmpl->kind == Kind::Icon)
      return false;
    return item.tmpl->flags & kTabStop;
  }

  // A field reached from the keyboard, or given the focus at start, has all its text
  // selected, so that typing replaces it.
  static void FocusOn(const Item& item, Qt::FocusReason reason) {
    item.widget->setFocus(reason);
    if (EditControl* edit = dynamic_cast<EditControl*>(item.widget);
        edit && (edit->DlgCode() & DLGC_HASSETSEL))
      edit->selectAll();
  }

  void NextTabStop(bool previous) {
    const int n = static_cast<int>(m_items.size());
    if (n == 0) return;
    int at = -1;
    for (int i = 0; i < n; ++i)
      if (m_items[i].widget == QApplication::focusWidget() || m_items[i].widget == focusWidget())
        at = i;
    if (at < 0) at = previous ? 0 : n - 1;
    for (int step = 1; step <= n; ++step) {
      const int i = ((at + (previous ? -step : step)) % n + n) % n;
      if (IsTabStop(m_items[i])) {
        FocusOn(m_items[i], previous ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return;
      }
    }
  }

  // The radios of the group that item belongs to, in template order.
  std::vector<const Item*> GroupOf(const Item& item) const {
    std::vector<const Item*> group;
    for (const Item& other : m_items) {
      if (other.tmpl->flags & kGroup) group.clear();
      if (other.tmpl->kind == Kind::RadioButton) group.push_back(&other);
      if (&other == &item) break;
    }
    bool after = false;
    for (const Item& other : m_items) {
      if (after) {
        if (other.tmpl->flags & kGroup) break;
        if (other.tmpl->kind == Kind::RadioButton) group.push_back(&other);
      }
      if (&other == &item) after = true;
    }
    return group;
  }

  void AutoRadio(const Item& clicked) {
    for (const Item* other : GroupOf(clicked))
      if (other != &clicked) static_cast<QAbstractButton*>(other->widget)->setChecked(false);
  }

  void MoveInGroup(const Item& from, bool previous) {
    std::vector<const Item*> group = GroupOf(from);
    const int n = static_cast<int>(group.size());
    for (int i = 0; i < n; ++i) {
      if (group[i] != &from) continue;
      const Item* to = group[((i + (previous ? -1 : 1)) % n + n) % n];
      to->widget->setFocus(Qt::OtherFocusReason);
      static_cast<QAbstractButton*>(to->widget)->click();
      return;
    }
  }

  // The dialog manager's part of a key: true when it took the key.
  bool DialogKey(const Item* item, QKeyEvent& e) {
    const int key = e.key();
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    if (tab) {
      const bool back = key == Qt::Key_Backtab || (e.modifiers() & Qt::ShiftModifier);
      m_owner.NextDlgCtl(back);
      return true;
    }
    if (key == Qt::Key_Escape) {
      m_owner.SendCommand(IDCANCEL, BN_CLICKED);
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (item && item->tmpl->kind == Kind::PushButton)
        m_owner.SendCommand(item->tmpl->id, BN_CLICKED);
      else if (m_owner.GetDefID() != kNoId)
        m_owner.SendCommand(m_owner.GetDefID(), BN_CLICKED);
      return true;
    }
    if (item && item->tmpl->kind == Kind::RadioButton &&
        (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right)) {
      MoveInGroup(*item, key == Qt::Key_Up || key == Qt::Key_Left);
      return true;
    }
    return false;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_inputWindow) {
      // The window system's input reaches the window here, before Qt picks the control it
      // goes to (the focused one for keys).
      if (event->isInputEvent() && !m_posted.empty()) RunPosted();
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const Item* item = Find(watched);
    if (!item) return false;
    QKeyEvent& e = *static_cast<QKeyEvent*>(event);
    if (EditControl* edit = AsEdit(item->widget)) {
      const unsigned code = edit->DlgCode();
      const int key = e.key();
      const bool dialogKey = key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                             key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
      if (dialogKey && !(code & DLGC_WANTALLKEYS)) return DialogKey(item, e);
      if (const std::optional<unsigned> ch = CharOf(e)) {
        edit->Char(*ch);
        return true;
      }
      if (e.matches(QKeySequence::Paste)) {
        edit->Paste(QClipboard::Clipboard);
        return true;
      }
      // Text the rules above did not take is not the field's to insert.
      return InsertsText(e);
    }
    return DialogKey(item, e);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!DialogKey(nullptr, *e)) QWidget::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    m_owner.SendCommand(IDCANCEL, BN_CLICKED);
  }
  void timerEvent(QTimerEvent* e) override {
    auto it = m_timers.find(e->timerId());
    if (it != m_timers.end()) m_owner.OnTimerMessage(it->second);
  }
  void paintEvent(QPaintEvent*) override { m_owner.OnPaint(); }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    if (QWindow* window = windowHandle(); window && window != m_inputWindow) {
      window->installEventFilter(this);
      m_inputWindow = window;
    }
  }
  bool focusNextPrevChild(bool) override { return false; }

 private:
  CDialog& m_owner;
  QPointer<QWindow> m_inputWindow;
};

namespace {

// Qt does not tell a widget that its X window was destroyed from outside; the X server
// does, with a DestroyNotify to the window itself (Qt selects its structure events).
class DestroyWatcher final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = dynamic_cast<DialogWindow*>(w);
      if (dialog != nullptr && dialog->internalWinId() == destroyed->window) dialog->Gone();
    }
    return false;
  }
};

}  // namespace

struct CDialog::WindowState {
  QPointer<DialogWindow> widget;
};

// --- the toolkit, icons, painting ------------------------------------------------

namespace {

const char* g_programName = "korvane";
QtMessageHandler g_previousHandler = nullptr;

// Qt ends a program that finds no display with abort() (status 134, and a core file
// where they are kept) and a text about reinstalling its plugins. The window cannot start
// there in any case: say why in our words and end with the ordinary failure status.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    if (g_previousHandler != nullptr) g_previousHandler(type, context, text);
    return;
  }
  const QByteArray display = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  std::fprintf(stderr,
               "%s: cannot open the window: no display answered (DISPLAY=%s, "
               "WAYLAND_DISPLAY=%s); it needs a desktop session, and Qt's platform plugins "
               "(qt6-qpa-plugins)\n",
               g_programName, display.isEmpty() ? "(unset)" : display.constData(),
               wayland.isEmpty() ? "(unset)" : wayland.constData());
  std::fflush(stderr);
  std::_Exit(1);
}

QtMessageHandler InstallNoDisplayHandler(char** argv) {
  if (argv != nullptr && argv[0] != nullptr) {
    const char* slash = std::strrchr(argv[0], '/');
    g_programName = slash != nullptr ? slash + 1 : argv[0];
  }
  g_previousHandler = qInstallMessageHandler(NoDisplayHandler);
  return g_previousHandler;
}

}  // namespace

struct Application::Native {
  // Only while the toolkit starts: a fatal message later is a fault, and aborts as usual.
  Native(int& argc, char** argv) : previous(InstallNoDisplayHandler(argv)), app(argc, argv) {
    qInstallMessageHandler(previous);
    app.installNativeEventFilter(&watcher);
  }
  ~Native() { app.removeNativeEventFilter(&watcher); }
  QtMessageHandler previous;
  QApplication app;
  DestroyWatcher watcher;
};

Application::Application(int& argc, char** argv) : m_native(std::make_unique<Native>(argc, argv)) {}
Application::~Application() = default;

void Enable3dControls() {
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
    QApplication::setStyle(style);
  QApplication::setQuitOnLastWindowClosed(false);
}

struct Icon::Native {
  QPixmap pixmap;
  QIcon icon;
};

Icon::Icon(const char* const* xpm) : m_native(std::make_unique<Native>()) {
  m_native->pixmap = QPixmap(xpm);
  m_native->icon = QIcon(m_native->pixmap);
}
Icon::~Icon() = default;

bool Icon::IsNull() const {
  return m_native->pixmap.isNull();
}

Size LargeIconSize() {
  return {32, 32};
}

struct CPaintDC::Native {
  explicit Native(QWidget* w) : window(w), painter(w) {}
  QWidget* window;
  QPainter painter;
};

CPaintDC::CPaintDC(CDialog& window)
    : m_native(std::make_unique<Native>(QtWidget(window.Window()))) {}
CPaintDC::~CPaintDC() = default;

void CPaintDC::EraseIconBackground() {
  m_native->painter.fillRect(m_native->window->rect(), m_native->window->palette().window());
}

void CPaintDC::DrawIcon(int x, int y, const Icon& icon) {
  const Size size = LargeIconSize();
  m_native->painter.drawPixmap(x, y, icon.Get().icon.pixmap(size.cx, size.cy));
}

// --- member objects ---------------------------------------------------------------

namespace {
EditControl* EditOf(const CWnd& member) {
  CDialog* parent = member.GetParent();
  // Controls go with their window, which may have gone before the member let go.
  if (!member.IsBound() || !parent || !parent->Window()) return nullptr;
  return AsEdit(QtWidget(member.GetSafeHwnd()));
}
}  // namespace

void CEdit::Attach(CDialog& parent, int id, Hwnd hwnd) {
  CWnd::Attach(parent, id, hwnd);
  if (EditControl* edit = EditOf(*this)) edit->m_hook = this;
}

void CEdit::Detach() {
  if (EditControl* edit = EditOf(*this); edit && edit->m_hook == this) edit->m_hook = nullptr;
  CWnd::Detach();
}

unsigned CEdit::OnGetDlgCode() {
  return EditControl::StandardDlgCode();
}

void CEdit::DefaultChar(unsigned ch) {
  if (EditControl* edit = EditOf(*this)) edit->StandardChar(ch);
}

// --- the dialog -------------------------------------------------------------------

CDialog::CDialog(const DialogTemplate& tmpl)
    : m_template(tmpl), m_window(std::make_unique<WindowState>()), m_boxes(&SystemMessageBoxes()) {}

CDialog::~CDialog() {
  DestroyWindow();
}

Hwnd CDialog::Window() const {
  return HwndOf(m_window->widget.data());
}

namespace {
QWidget* Item(const CDialog& dialog, int id) {
  return QtWidget(dialog.GetDlgItem(id));
}
}  // namespace

bool CDialog::Build(CDialog* parent) {
  DestroyWindow();
  m_ended = false;
  m_result = 0;
  QWidget* parentWidget = parent ? QtWidget(parent->Window()) : nullptr;
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  flags |= parentWidget ? Qt::Dialog : Qt::Window;
  if (m_template.flags & kSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  auto* window = new DialogWindow(*this, parentWidget, flags);
  m_window->widget = window;
  window->setWindowTitle(QString::fromUtf8(m_template.caption));

  // One face, named exactly, that the project installs with the program (fonts-dejavu-core),
  // so that no other font on the machine can stand in for it and change the window: DejaVu
  // Sans at the template's size, narrowed to 90 % so that its base units are the classic
  // 8-point dialog font's, 6 x 13 pixels. The style name keeps to the upright face even
  // where DejaVu's own condensed faces are installed, which the narrowing would pick.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleName(QStringLiteral("Book"));
  font.setPixelSize(MulDiv(m_template.pointSize, 96, 72));
  font.setStretch(90);
  window->setFont(font);
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  m_baseX = (alphabet / 26 + 1) / 2;
  m_baseY = metrics.height();

  auto pixels = [this](int x, int y, int w, int h) {
    return QRect(UnitsToPixelsX(x, m_baseX), UnitsToPixelsY(y, m_baseY), UnitsToPixelsX(w, m_baseX),
                 UnitsToPixelsY(h, m_baseY));
  };
  window->setFixedSize(pixels(0, 0, m_template.w, m_template.h).size());

  for (const ControlTemplate& c : m_template.controls) {
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
      case Kind::Edit: {
        auto* edit = new EditControl(window, c.flags & kUpperCase);
        edit->setAlignment((c.flags & kCentred) ? Qt::AlignCenter
                                                : Qt::AlignLeft | Qt::AlignVCenter);
        edit->setText(text);
        const int id = c.id;
        QObject::connect(edit, &QLineEdit::textChanged, window,
                         [this, id] { SendCommand(id, EN_UPDATE); });
        w = edit;
        break;
      }
      case Kind::PushButton: {
        auto* button = new QPushButton(text, window);
        button->setAutoDefault(false);
        const int id = c.id;
        QObject::connect(button, &QPushButton::clicked, window,
                         [this, id] { SendCommand(id, BN_CLICKED); });
        w = button;
        break;
      }
      case Kind::RadioButton: {
        auto* radio = new RadioControl(text, window);
        radio->setAutoExclusive(false);
        const int id = c.id;
        QObject::connect(radio, &QRadioButton::clicked, window, [this, window, radio, id] {
          if (const DialogWindow::Item* item = window->Find(radio)) window->AutoRadio(*item);
          SendCommand(id, BN_CLICKED);
        });
        w = radio;
        break;
      }
      case Kind::GroupBox:
        w = new GroupBoxControl(window, c.flags & kFlat);
        break;
      case Kind::Static: {
        auto* label = new QLabel(text, window);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(!(c.flags & kVCentred));
        Qt::Alignment align = (c.flags & kCentred) ? Qt::AlignHCenter : Qt::AlignLeft;
        align |= (c.flags & kVCentred) ? Qt::AlignVCenter : Qt::AlignTop;
        label->setAlignment(align);
        // Opaque, so that a frame title hides the frame line behind it.
        label->setAutoFillBackground(true);
        w = label;
        break;
      }
      case Kind::Icon: {
        auto* label = new QLabel(window);
        if (c.image) label->setPixmap(QPixmap(c.image));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
      }
    }
    const bool focusable =
        c.kind == Kind::Edit || c.kind == Kind::PushButton || c.kind == Kind::RadioButton;
    w->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
    if (!focusable) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    QRect r = pixels(c.x, c.y, c.w, c.h);
    if (c.kind == Kind::Icon && c.image) r.setSize(QPixmap(c.image).size());
    // A one-line label whose text this machine's font draws wider than the classic one
    // grows to the right instead of losing its last word.
    if (c.kind == Kind::Static && !(c.flags & (kCentred | kVCentred)) && r.height() < 2 * m_baseY) {
      static_cast<QLabel*>(w)->setWordWrap(false);
      r.setWidth(std::max(r.width(), metrics.horizontalAdvance(text)));
    }
    w->setGeometry(r);
    if (c.flags & kHidden) w->setHidden(true);
    w->installEventFilter(window);
    window->m_items.push_back({&c, w});
  }
  // Frames lie under everything else.
  for (auto it = window->m_items.rbegin(); it != window->m_items.rend(); ++it)
    if (it->tmpl->kind == Kind::GroupBox) it->widget->lower();

  if (parentWidget) {
    const QPoint origin = parentWidget->mapToGlobal(QPoint(0, 0));
    window->move(origin + pixels(m_template.x, m_template.y, 0, 0).topLeft());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }

  if (OnInitDialog()) {
    for (const DialogWindow::Item& item : window->m_items) {
      if (window->IsTabStop(item)) {
        DialogWindow::FocusOn(item, Qt::TabFocusReason);
        break;
      }
    }
  }
  return true;
}

int CDialog::DoModal() {
  if (!Build(nullptr)) return -1;
  DialogWindow* window = m_window->widget;
  if (!m_ended) {
    window->show();
    window->activateWindow();
    QEventLoop loop;
    window->m_loop = &loop;
    if (!m_ended) loop.exec();
    if (m_window->widget) m_window->widget->m_loop = nullptr;
  }
  const int result = m_result;
  DestroyWindow();
  return result;
}

bool CDialog::Create(CDialog* parent) {
  if (!Build(parent)) return false;
  if ((m_template.flags & kVisible) && !m_ended) ShowWindow(SW_SHOW);
  return true;
}

void CDialog::ShowWindow(int command) {
  QWidget* w = m_window->widget;
  if (!w) return;
  if (command == SW_HIDE) {
    w->hide();
    return;
  }
  if (command != SW_SHOWNOACTIVATE) {
    w->show();
    w->activateWindow();
    return;
  }
  // The keyboard stays with the window that has it, so that what the operator types
  // meanwhile waits for it there.
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  w->show();
  AwaitExposed(w);
  // Some window systems activate a shown window all the same.
  QWidget* owner = w->parentWidget();
  if (owner != nullptr && w->isActiveWindow()) {
    owner->activateWindow();
    AwaitWindowSystem([owner] { return owner->isActiveWindow(); });
  }
}

void CDialog::UpdateWindow() {
  QWidget* w = m_window->widget;
  if (!w || !w->isVisible()) return;
  AwaitExposed(w);
  w->repaint();
}

void CDialog::DestroyWindow() {
  DetachMembers();
  delete m_window->widget.data();
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
  if (DialogWindow* w = m_window->widget) {
    w->hide();
    if (w->m_loop) w->m_loop->exit(0);
  }
}

Hwnd CDialog::GetDlgItem(int id) const {
  const DialogWindow* w = m_window->widget;
  const DialogWindow::Item* item = w ? w->FindId(id) : nullptr;
  return item ? HwndOf(item->widget) : nullptr;
}

void CDialog::SetDlgItemText(int id, const std::string& text) {
  QWidget* w = Item(*this, id);
  const QString s = QString::fromStdString(text);
  if (EditControl* edit = AsEdit(w))
    edit->SetText(s);
  else if (auto* label = dynamic_cast<QLabel*>(w))
    label->setText(s);
  else if (auto* button = dynamic_cast<QAbstractButton*>(w))
    button->setText(s);
}

std::string CDialog::GetDlgItemText(int id) const {
  QWidget* w = Item(*this, id);
  if (auto* edit = dynamic_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* label = dynamic_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = dynamic_cast<QAbstractButton*>(w)) return button->text().toStdString();
  return {};
}

void CDialog::LimitText(int id, int chars) {
  if (EditControl* edit = AsEdit(Item(*this, id))) edit->m_limit = chars > 0 ? chars : 0x7FFFFFFE;
}

int CDialog::TextLimit(int id) const {
  EditControl* edit = AsEdit(Item(*this, id));
  return edit ? edit->m_limit : 0;
}

void CDialog::CheckDlgButton(int id, int state) {
  if (auto* button = dynamic_cast<QAbstractButton*>(Item(*this, id)))
    button->setChecked(state != 0);
}

int CDialog::IsDlgButtonChecked(int id) const {
  auto* button = dynamic_cast<QAbstractButton*>(Item(*this, id));
  return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CDialog::PostCommand(int id, unsigned code) {
  if (DialogWindow* w = m_window->widget) w->Post([this, id, code] { SendCommand(id, code); });
}

void CDialog::PostNextDlgCtl() {
  if (DialogWindow* w = m_window->widget) w->Post([this] { NextDlgCtl(false); });
}

void CDialog::NextDlgCtl(bool previous) {
  if (DialogWindow* w = m_window->widget) w->NextTabStop(previous);
}

bool CDialog::SetTimer(unsigned id, int periodMs) {
  DialogWindow* w = m_window->widget;
  if (!w) return false;
  const int qtId = w->startTimer(periodMs);
  if (qtId == 0) return false;
  w->m_timers[qtId] = id;
  return true;
}

void CDialog::SetIcon(const Icon& icon, bool big) {
  // One window icon serves both sizes here.
  (void)big;
  if (QWidget* w = m_window->widget) w->setWindowIcon(icon.Get().icon);
}

bool CDialog::WindowGone() const {
  const DialogWindow* w = m_window->widget;
  return w != nullptr && w->m_gone;
}

bool CDialog::IsIconic() const {
  const QWidget* w = m_window->widget;
  return w && w->isMinimized();
}

Size CDialog::GetClientSize() const {
  const QWidget* w = m_window->widget;
  return w ? Size{w->width(), w->height()} : Size{};
}

}  // namespace dlg
