// The window base: name, settings group, placement, window events for the
// core and the program object, tool tips from the functions data base, keys.
#include "app/CoreDialog.h"

#include <algorithm>

#include <QtCore/QDataStream>
#include <QtCore/QSettings>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWhatsThis>

#include "app/ActionPool.h"
#include "app/ScreenFit.h"

namespace {

CoreDialog::SettingsFileOf g_settingsFileOf = nullptr;

bool hasSignal(const QObject* o, const char* signature) {
  return o && o->metaObject()->indexOfSignal(signature) >= 0;
}

bool hasSlot(const QObject* o, const char* signature) {
  return o && o->metaObject()->indexOfSlot(signature) >= 0;
}

// A key that the focused number box passes on may be bound to a command of the window (a user's
// key for Save or Duplicate). The box takes its typed text only on Return or when it loses the
// focus, and a key leaves the focus where it is: the command would act on the value the box
// showed before the typing. The box takes (or refuses, with its note) the text first. A modifier
// pressed alone is part of the typing ("1e" and Shift on the way to "1e+3").
void takeTypedNumber(QWidget* window, const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_AltGr: case Qt::Key_Meta:
    case Qt::Key_Super_L: case Qt::Key_Super_R: case Qt::Key_CapsLock: case Qt::Key_NumLock:
    case Qt::Key_unknown:
      return;
    default:
      break;
  }
  for (QWidget* w = QApplication::focusWidget(); w && w != window; w = w->parentWidget())
    if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
      if (box->window() == window && !box->keyboardTracking()) box->interpretText();
      return;
    }
}

QRect availableArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// The frame rectangle a saved geometry holds (the first field of Qt's stored layout), when the
// window was neither maximised nor full screen; an empty rectangle otherwise.
QRect savedNormalFrame(const QByteArray& geometry) {
  QDataStream in(geometry);
  in.setVersion(QDataStream::Qt_4_0);
  quint32 magic = 0;
  quint16 major = 0, minor = 0;
  QRect frame, normal;
  qint32 screen = 0;
  quint8 maximized = 0, fullScreen = 0;
  in >> magic >> major >> minor >> frame >> normal >> screen >> maximized >> fullScreen;
  if (in.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || maximized || fullScreen)
    return QRect();
  return frame;
}

// Restores a saved geometry with the frame where it was. Qt's own restore puts the client
// area at least a title bar's height (20 pixels) below the screen's top, taking for granted a
// frame the window system may not draw, and so walks a window placed at the top edge down at
// every start; its guard for windows lost off the screens still applies to any other frame.
void restoreFrame(QWidget* w, const QByteArray& geometry) {
  w->restoreGeometry(geometry);
  const QRect frame = savedNormalFrame(geometry);
  if (frame.isEmpty()) return;
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().contains(frame)) {
      ScreenFit::MoveFrame(w, frame.topLeft());
      return;
    }
}

}  // namespace

WindowHost::~WindowHost() = default;

CoreDialog::CoreDialog(ActionPool* program) : QDialog(nullptr, Qt::WindowFlags()), m_program(program) {
  setModal(false);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setToolTipDuration(3000);
  installEventFilter(this);
  // A shown window that grows (a part opened, contents shown later) or gets its frame from the
  // window system after its place was chosen goes back wholly onto the screen.
  ScreenFit::Keep(this);
  connect(this, &CoreDialog::sigDlgOpened, this, &CoreDialog::opened);
  connect(this, &CoreDialog::sigDlgClosed, this, &CoreDialog::closed);
  if (hasSignal(program, "sigGuiReady()")) {
    // Settings first, so that initGUI binds keys of a window already placed.
    connect(program, SIGNAL(sigGuiReady()), this, SLOT(readSettings()), Qt::UniqueConnection);
    connect(program, SIGNAL(sigGuiReady()), this, SLOT(initGUI()), Qt::UniqueConnection);
  }
  if (hasSignal(program, "sigGuiQuits()"))
    connect(program, SIGNAL(sigGuiQuits()), this, SLOT(weQuit()), Qt::UniqueConnection);
  connect(this, &CoreDialog::sigWriteSettings, this, &CoreDialog::writeSettings, Qt::UniqueConnection);
  if (hasSlot(program, "eventHandler(QByteArray,QEvent*)"))
    connect(this, SIGNAL(sigCoreEvent(QByteArray,QEvent*)), program, SLOT(eventHandler(QByteArray,QEvent*)));
  if (hasSlot(program, "listDialog(QByteArray,QEvent*)"))
    connect(this, SIGNAL(sigCoreEvent(QByteArray,QEvent*)), program, SLOT(listDialog(QByteArray,QEvent*)));
}

CoreDialog::~CoreDialog() = default;

void CoreDialog::setSettingsFileOf(SettingsFileOf fn) { g_settingsFileOf = fn; }

QString CoreDialog::settingsFile() { return g_settingsFileOf ? g_settingsFileOf() : QString(); }

WindowHost* CoreDialog::host() const { return dynamic_cast<WindowHost*>(m_program); }

void CoreDialog::setName(const QByteArray& name) {
  m_name = name;
  setObjectName(QString::fromLatin1(name));
}

void CoreDialog::disconnectCoreEvents() {
  if (hasSlot(m_program, "eventHandler(QByteArray,QEvent*)"))
    disconnect(this, SIGNAL(sigCoreEvent(QByteArray,QEvent*)), m_program, SLOT(eventHandler(QByteArray,QEvent*)));
}

// ---------------------------------------------------------------- placement

void CoreDialog::center() {
  QRect r = ScreenFit::FrameOf(this);
  r.moveCenter(availableArea().center());
  ScreenFit::MoveFrame(this, r.topLeft());
}

void CoreDialog::placeAtCorner(int corner) {
  const QRect a = availableArea();
  const QRect f = ScreenFit::FrameOf(this);
  switch (corner) {
    case 0: ScreenFit::MoveFrame(this, a.topLeft()); break;
    case 1: ScreenFit::MoveFrame(this, QPoint(a.right() - f.width(), a.top())); break;
    case 2: ScreenFit::MoveFrame(this, QPoint(a.left(), a.bottom() - f.height())); break;
    case 3: ScreenFit::MoveFrame(this, QPoint(a.right() - f.width(), a.bottom() - f.height())); break;
    default: center(); break;
  }
  if (corner == -1) return;
  m_corner = corner;
  writeSettings();
}

void CoreDialog::makeModal() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
}

// ---------------------------------------------------------------- showing and settings

void CoreDialog::showFront() {
  showNormal();
  raise();
  activateWindow();
  WindowHost* h = host();
  const bool tiled = h && h->isTiledWindow(m_name);
  if (!tiled && m_corner == -1 && m_firstShow && !m_settingsKnown && !m_placed && !(h && h->placeFirst(this)))
    center();
  // Put away by the arrangement for want of room: it comes where it hides the fewest controls
  // of the windows shown now.
  const bool putAway = m_putAway;
  if (m_putAway && h) h->placeFirst(this);
  m_putAway = false;
  if (h && (!tiled || putAway)) h->keepClearOfStart(this);
  placeOnScreen();
  m_shown = true;
  m_firstShow = false;
  update();
}

// A window opens wholly on the screen's available area: one larger than the area shrinks as
// far as it may, and one reaching beyond an edge moves inside (a size or place kept from a
// larger screen, a first place centred on a small one).
void CoreDialog::placeOnScreen() {
  const QRect a = ScreenFit::AreaOf(this);
  if (a.isEmpty() || !isWindow()) return;
  if (!m_framed && ScreenFit::FrameKnown(this)) {
    // The window manager's frame has come: places chosen before counted it only as well as
    // the frames already known let them.
    m_framed = true;
    if (WindowHost* h = host()) {
      h->frameArrived(this);
      // The frame may have made it reach over the Control window's controls.
      if (!h->isTiledWindow(m_name)) h->keepClearOfStart(this);
    }
  }
  const QRect f = ScreenFit::FrameOf(this);
  const int decoW = f.width() - width(), decoH = f.height() - height();
  const QSize room(a.width() - decoW, a.height() - decoH);
  const QSize need = minimumSize().expandedTo(minimumSizeHint());
  if (m_mayScroll && (need.width() > room.width() || need.height() > room.height())) scrollWithin(room);
  ScreenFit::MoveInside(this);
  if (WindowHost* h = host()) h->frameChanged(this);
}

void CoreDialog::scrollToRoom(const QSize& room) {
  const QSize need = minimumSize().expandedTo(minimumSizeHint());
  if (need.width() > room.width() || need.height() > room.height()) scrollWithin(room);
  resize(size().boundedTo(room).expandedTo(minimumSize()));
}

// A window whose controls need more room than the screen has keeps them all reachable: its
// contents move into a scroll area and the window may shrink to the room; where the room is
// wide enough, it keeps the width its contents need, so only the height scrolls.
void CoreDialog::scrollWithin(const QSize& room) {
  QLayout* contentLayout = layout();
  if (m_scroll || !contentLayout || room.isEmpty()) return;
  const QSize contentMinimum = contentLayout->totalMinimumSize().expandedTo(minimumSizeHint());
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("scrolledContent"));
  content->setLayout(contentLayout);  // takes the layout and the widgets it arranges
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("scrollArea"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setWidget(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_scroll);
  m_room = room;
  content->installEventFilter(this);
  if (content->minimumSize() == content->maximumSize() || contentLayout->sizeConstraint() == QLayout::SetFixedSize) {
    // Contents of a fixed size: the window keeps following them, cut to the room.
    m_scrollFixed = true;
    contentLayout->activate();
    fitScrolled();
  } else {
    const int bar = scrollBarWidth();
    const QSize smallest(std::min(contentMinimum.width() + (contentMinimum.height() > room.height() ? bar : 0), room.width()),
                         std::min(contentMinimum.height(), room.height()));
    setMinimumSize(smallest);
    // The scroll bar comes beside the contents, not out of their width.
    const QSize wanted(width() + (contentMinimum.height() > room.height() ? bar : 0), height());
    resize(wanted.expandedTo(smallest).boundedTo(room));
  }
  m_scroll->show();
}

int CoreDialog::scrollBarWidth() const {
  return m_scroll ? m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll) : 0;
}

// The window around fixed-size scrolled contents: their width (with the scroll bar where they
// are taller than the room) and their height, both cut to the room.
void CoreDialog::fitScrolled() {
  QWidget* content = m_scroll ? m_scroll->widget() : nullptr;
  if (!content) return;
  const QSize c = content->size();
  const QSize want(std::min(c.width() + (c.height() > m_room.height() ? scrollBarWidth() : 0), m_room.width()),
                   std::min(c.height(), m_room.height()));
  if (want.isEmpty()) return;
  setFixedSize(want);
}

void CoreDialog::placeAt(const QPoint& topLeft) {
  ScreenFit::MoveFrame(this, topLeft);
  m_placed = true;
}

void CoreDialog::toggleShow(bool show) {
  if (show)
    showFront();
  else
    close();
}

void CoreDialog::readSettings() {
  const QString file = settingsFile();
  if (file.isEmpty()) return;
  QSettings s(file, QSettings::IniFormat);
  s.beginGroup(QString::fromLatin1(m_name));
  const QVariant geometry = s.value(QStringLiteral("geometry"));
  if (geometry.isValid())
    restoreFrame(this, geometry.toByteArray());
  else
    center();
  if (s.contains(QStringLiteral("showDlg"))) {
    m_settingsKnown = true;
    m_corner = s.value(QStringLiteral("corner"), -1).toInt();
    m_shown = s.value(QStringLiteral("showDlg")).toBool();
    if (m_shown) showFront();
  }
  s.endGroup();
}

void CoreDialog::writeSettings() {
  m_settingsKnown = true;
  const QString file = settingsFile();
  if (file.isEmpty()) return;
  QSettings s(file, QSettings::IniFormat);
  s.beginGroup(QString::fromLatin1(m_name));
  s.setValue(QStringLiteral("geometry"), saveGeometry());
  s.setValue(QStringLiteral("showDlg"), m_shown);
  s.setValue(QStringLiteral("corner"), m_corner);
  s.endGroup();
  s.sync();
}

void CoreDialog::initGUI() {
  if (m_program) m_program->connectTrigger("Windows_" + m_name, this, &CoreDialog::showFront);
}

// ---------------------------------------------------------------- events

bool CoreDialog::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Show:
      emit sigDlgOpened(m_name);
      emit sigCoreEvent(m_name, e);
      m_shown = true;
      return true;
    case QEvent::Hide:
      if (isModal()) {
        QCloseEvent close;
        emit sigCoreEvent(m_name, &close);
      }
      break;
    case QEvent::WindowActivate:
      // The window system may report an activation after the window was closed: the core
      // would take it for a show and bring the closed window back.
      if (!isVisible()) break;
      setFocus(Qt::ActiveWindowFocusReason);
      emit sigActivated(m_name);
      emit sigCoreEvent(m_name, e);
      break;
    case QEvent::WindowDeactivate:
      emit sigDeactivated(m_name);
      emit sigCoreEvent(m_name, e);
      break;
    case QEvent::WindowStateChange:
      emit sigAppShow();
      break;
    case QEvent::ToolTip:
      showToolTip(e);
      break;
    case QEvent::EnterWhatsThisMode: {
      const WindowHost* h = host();
      if (!h || (h->toolTipsShown() && !h->toolTipsBlocked())) QWhatsThis::enterWhatsThisMode();
      break;
    }
    default:
      break;
  }
  return QWidget::event(e);
}

void CoreDialog::showToolTip(QEvent* e) {
  const WindowHost* h = host();
  if (h && (!h->toolTipsShown() || h->toolTipsBlocked())) return;
  auto* help = static_cast<QHelpEvent*>(e);
  const QWidget* under = QApplication::widgetAt(help->globalPos());
  const ActionPtr a = m_program ? m_program->actionForWidget(m_name, under) : ActionPtr();
  if (a) {
    QToolTip::showText(help->globalPos(), QString::fromUtf8(m_program->toolTip(a->key())));
    e->accept();
  } else {
    QToolTip::hideText();
    e->ignore();
  }
}

void CoreDialog::putAway() {
  m_putAway = true;
  // Not closed: a close would reach the core and the window's own close steps while the first
  // start is still opening its data file; the quit stores the window as closed. What shows the
  // window's state (the Control window's toggle of the Test Pulse window) hears of it.
  m_shown = false;
  emit sigDlgClosed(m_name);
  const bool framed = ScreenFit::FrameKnown(this);
  hide();
  // Mapped and hidden at once, the window may have been hidden before the X window manager
  // framed it; Qt's X platform keeps the frame it saw then (none) for the window's life. A
  // new native window learns its frame when it is shown.
  if (!framed && QGuiApplication::platformName() == QLatin1String("xcb")) destroy(true, true);
}

void CoreDialog::closeEvent(QCloseEvent* e) {
  emit sigCoreEvent(m_name, e);
  emit sigDlgClosed(m_name);
  if (!m_quitting) m_shown = false;
  const WindowHost* h = host();
  if (!h || h->storeOnQuit()) writeSettings();
  e->accept();
}

bool CoreDialog::eventFilter(QObject* watched, QEvent* e) {
  if (m_scrollFixed && e->type() == QEvent::Resize && m_scroll && watched == m_scroll->widget()) fitScrolled();
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, e);
  auto* key = static_cast<QKeyEvent*>(e);
  WindowHost* h = host();
  if (key->key() == Qt::Key_Space) {
    if (h) h->showNextDialog(this);
    return true;
  }
  const auto* w = qobject_cast<QWidget*>(watched);
  if (watched == this || (w && w->focusPolicy() < Qt::ClickFocus)) {
    takeTypedNumber(this, key);
    const bool handled = h && h->handleKey(key, QByteArray());
    if (handled) key->accept();
    return handled;
  }
  return false;
}

void CoreDialog::keyPressEvent(QKeyEvent* e) {
  WindowHost* h = host();
  if (e->key() == Qt::Key_Escape) {
    close();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Space) {
    if (h) h->showNextDialog(this);
    e->accept();
    return;
  }
  takeTypedNumber(this, e);
  if (h && h->handleKey(e, m_name))
    e->accept();
  else
    e->ignore();
}
