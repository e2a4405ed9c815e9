/*
 * Keeps the widgets, the QAction and the stored value of one control key in agreement, whether a
 * change arrives as a push, a silent sync, an undo or through a proxy. pushValue() asks for the
 * widgets' signals, so the change can travel on like a user's; syncValue() asks for silence. Both
 * pick a typed setter by m_widgetType, and storeValue() keeps the last two values for undo. Check,
 * push and sync calls from another thread run later on the Action's own thread. Legacy reads need
 * a record from match() or setLegacyItem() first, and proxy calls need setProxy().
 */
#include "app/Action.h"

#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <algorithm>

#include "app/ActionInternal.h"
#include "app/LegacyItem.h"

namespace {
// Shared by the setter and viewOf() without a lock, hence atomic; while it is null, no window has
// a view.
std::atomic<Action::GraphicsViewOf> graphicsViewOf{nullptr};
}  // namespace

void Action::setGraphicsViewOf(GraphicsViewOf fn) { graphicsViewOf = fn; }

QWidget* ActionDetail::viewOf(GraphicsWindow* window) {
  // Read once into a local, so the pointer tested is the one called even if another thread
  // replaces it in between.
  const Action::GraphicsViewOf fn = graphicsViewOf;
  return fn && window ? fn(window) : nullptr;
}

// Starts with type none and no QAction; a bind call supplies both. The queued connections lead
// onto the Action's own thread: setCheckCond() called elsewhere, for example, emits
// sigSetCheckCond and then runs again from the event loop.
Action::Action(const QByteArray& key) : m_key(key) {
  setObjectName(QString::fromLatin1(key));
  m_buttonUpTimer = new QTimer(this);
  m_buttonUpTimer->setSingleShot(true);
  // In milliseconds. Starting the timer again within that time restarts it, so quick repeated
  // presses end in a single buttonUp().
  m_buttonUpTimer->setInterval(100);
  connect(m_buttonUpTimer, &QTimer::timeout, this, &Action::buttonUp);
  connect(this, &Action::sigSyncValue, this, &Action::syncValue, Qt::QueuedConnection);
  connect(this, &Action::sigLazyUpdate, this, &Action::lazyUpdate, Qt::QueuedConnection);
  connect(this, &Action::sigEnable, this, &Action::setEnabled, Qt::QueuedConnection);
  connect(this, &Action::sigSetCheckCond, this, &Action::setCheckCond, Qt::QueuedConnection);
  // The emitter waits here until pushValue() has run, so this signal must come from a thread other
  // than the Action's: on the same thread Qt would deadlock.
  connect(this, &Action::sigFastSync, this, qOverload<const QVariant&>(&Action::pushValue),
          Qt::BlockingQueuedConnection);
}

// Deletes the QAction and the menu even when bindMenu() got them from its caller. Both are
// QPointers, so one already destroyed by its Qt parent reads as null and its delete does nothing.
Action::~Action() {
  delete m_action.data();
  delete m_menu.data();
}

bool Action::onGuiThread() const { return QThread::currentThread() == thread(); }

QList<Action*> Action::chain() {
  QList<Action*> list{this};
  // Stops at the first proxy of another widget type, and at one already listed, so a ring A to B
  // to A yields A and B and ends.
  for (Action* a = m_proxy; a && a->m_widgetType == m_widgetType && !list.contains(a); a = a->m_proxy)
    list << a;
  return list;
}

void Action::debugLine(const QByteArray& line) { qDebug().noquote() << QString::fromLatin1(line); }

// ---- value store and undo

bool Action::storeValue(const QVariant& v) {
  // For these types there is nothing to undo; link() leaves out the undo connection for the same
  // four.
  if (m_widgetType == none || m_widgetType == button || m_widgetType == viewport || m_widgetType == tree)
    return false;
  // Refusing an equal value keeps a repeat from overwriting m_previousValue, and it ends the loop
  // when a proxy's sigChanged leads back here. The first value passes because m_value starts
  // invalid.
  if (m_value.isValid() && m_value == v) return false;
  // With 3 stored, storing 5 leaves previous 3 and value 5. Undo sends 3, and storing that leaves
  // previous 5, so the next undo goes back to 5. Both fields are set before the signal, so a
  // receiver that stores the same value again is refused.
  m_previousValue = m_value;
  m_value = v;
  emit sigChanged(m_value);
  return true;
}

// ---- check state

void Action::setCheckCond(bool checked, bool notify) {
  if (!onGuiThread()) {
    emit sigSetCheckCond(checked, notify);
    return;
  }
  // Widgets, QAction and stored value are set for this Action and for each proxy of the same type,
  // so a caller needs to address only the first.
  for (Action* a : chain()) {
    a->touchWidgets();
    const WidgetType wt = a->m_widgetType;
    if (ActionDetail::isButtonType(wt)) {
      for (QAbstractButton* b : a->bound<QAbstractButton>()) {
        if (b->isChecked() == checked) continue;
        if (notify) {
          b->setChecked(checked);
        } else {
          // Qt will not uncheck the checked button of an auto-exclusive group, and checking one
          // unchecks its siblings. Exclusivity is therefore off for the silent change and restored
          // while the signals are still blocked.
          const bool exclusive = b->autoExclusive();
          const bool blocked = b->blockSignals(true);
          b->setAutoExclusive(false);
          b->setChecked(checked);
          b->setAutoExclusive(exclusive);
          b->blockSignals(blocked);
        }
        b->repaint();
      }
    }
    if ((ActionDetail::isButtonType(wt) || wt == expansion || wt == menu) && a->m_action &&
        a->m_action->isCheckable()) {
      // With notify the current block state is read and later written back unchanged; without it
      // the signals are blocked and the earlier state is restored.
      const bool blocked = notify ? a->m_action->signalsBlocked() : a->m_action->blockSignals(true);
      a->m_action->setChecked(checked);
      a->m_action->blockSignals(blocked);
    }
    a->storeValue(checked);
  }
}

// Returns false when there is no QAction or isEnabled() says no; true means the press was passed
// on.
bool Action::triggerIfEnabled() {
  if (!m_action || !isEnabled()) return false;
  // A key, or a press from the core, is a click on the button: the windows hang commands on
  // the button's own signals (clicked, toggled, pressed, released) as well as on this Action,
  // and the click reaches this Action once through them. Off the GUI thread no widget is
  // touched: the QAction alone is triggered there.
  QAbstractButton* b = m_widgetType == button || ActionDetail::isButtonType(m_widgetType)
                           ? firstBound<QAbstractButton>() : nullptr;
  if (b && onGuiThread() && b->isEnabled() && (m_widgetType == button || b->isCheckable())) {
    b->click();
    // syncTrigger(), run by the click, takes the animation off the QAction while it triggers, so
    // it has to be started here.
    if (m_widgetType == button) animateBut();  // shown pressed for a moment, as a click is
    return true;
  }
  if (m_action->isCheckable())
    m_action->toggle();
  else
    m_action->activate(QAction::Trigger);
  return true;
}

bool Action::setCheckedIfEnabled(bool on) {
  if (!m_action || !isEnabled()) return false;
  m_action->setChecked(on);
  return true;
}

// Reports success in either case: a disabled Action, or one bound without a widget, still sends
// sigTrigger directly.
bool Action::forceTrigger() {
  if (!triggerIfEnabled()) emit sigTrigger();
  return true;
}

bool Action::isCheckable() const { return m_action && m_action->isCheckable(); }
bool Action::isChecked() const { return m_action && m_action->isCheckable() && m_action->isChecked(); }

// The first widget speaks for the whole Action. With no widget, or with the first one destroyed,
// the answer is false; a menu entry asks its QAction instead.
bool Action::isEnabled() const {
  if (m_widgetType == menu) return m_action && m_action->isEnabled();
  const QWidget* w = m_widgets.isEmpty() ? nullptr : m_widgets.first().data();
  return w && w->isEnabled();
}

bool Action::isVisible() const {
  if (m_widgetType == menu) return m_action && m_action->isVisible();
  const QWidget* w = m_widgets.isEmpty() ? nullptr : m_widgets.first().data();
  return w && w->isVisible();
}

// Matches any single step of the sequence. Each step is compared whole, modifiers included.
bool Action::hasKey(int key) const {
  for (int i = 0; i < m_keys.count(); ++i)
    if (m_keys[uint(i)] == key) return true;
  return false;
}

// ---- value dispatch

void Action::pushValue(const QVariant& v) {
  if (handedOver([this, v] { pushValue(v); })) return;
  // An invalid value means "press": nothing is set, and the Action is triggered if enabled.
  if (!v.isValid()) {
    triggerIfEnabled();
    return;
  }
  const int t = v.userType();
  // Apart from framednumber, which converts, the exact variant type is required: an int pushed to
  // a drag is dropped without a message.
  switch (m_widgetType) {
    case switchButton: case radiobutton: case checkbox: case framedbool: case expansion:
      if (t == QMetaType::Bool) setCheckCond(v.toBool(), true);
      break;
    case menu:
      if (t == QMetaType::Bool && isCheckable()) setCheckCond(v.toBool(), true);
      break;
    case drag:
      if (t == QMetaType::Double) dragSetValue(v.toDouble());
      break;
    case multicheck:
      if (t == QMetaType::UShort) multiCheckSet(ushort(v.toUInt()), false);
      break;
    case label: case edittext:
      if (t == QMetaType::QByteArray) setText(v.toByteArray());
      break;
    case framednumber:
      setValueCond(v.toDouble(), true);
      break;
    case list:
      if (t == QMetaType::Int) listSetIndex(v.toInt());
      break;
    default:
      break;
  }
}

// Silent counterpart of pushValue(), also the receiver of sigUndo and of a proxy's sigChanged. An
// invalid value, such as the previous value after a first store, changes nothing.
void Action::syncValue(const QVariant& v) {
  if (!onGuiThread()) {
    emit sigSyncValue(v);
    return;
  }
  if (!v.isValid()) return;
  const int t = v.userType();
  switch (m_widgetType) {
    case switchButton: case radiobutton: case checkbox: case framedbool: case expansion:
      if (t == QMetaType::Bool) setCheckCond(v.toBool(), false);
      break;
    case menu:
      if (t == QMetaType::Bool && isCheckable()) setCheckCond(v.toBool(), false);
      break;
    case drag:
      if (t == QMetaType::Double) {
        dragSyncValue(v.toDouble());
        storeValue(v);  // kept, so that a second undo returns to the first value
      }
      break;
    case multicheck:
      if (t == QMetaType::UShort) {
        multiCheckSet(ushort(v.toUInt()), true);
        storeValue(v);
      }
      break;
    case label: case edittext:
      if (t == QMetaType::QByteArray) setText(v.toByteArray());
      break;
    case framednumber:
      setValueCond(v.toDouble(), false);
      break;
    case list:
      if (t == QMetaType::Int) {
        listSyncIndex(v.toInt());
        storeValue(v);
      }
      break;
    default:
      break;
  }
}

// ---- core events

bool Action::fireIfCoreEvent(const QByteArray& text) {
  // False tells the caller to deliver the text itself: the flag is off, or the call is already on
  // the GUI thread.
  if (!m_coreEvent || onGuiThread()) return false;
  emit sigFire(text);
  return true;
}

// ---- proxy

void Action::setProxy(Action* p) {
  // A self-proxy is refused.
  if (!p || p == this) return;
  if (m_action) {
    if (m_action->isCheckable())
      m_proxyActionConnection = connect(m_action.data(), &QAction::toggled, p,
                                        &Action::setCheckedIfEnabled, Qt::UniqueConnection);
    else
      m_proxyActionConnection = connect(m_action.data(), &QAction::triggered, p,
                                        &Action::triggerIfEnabled, Qt::UniqueConnection);
  }
  m_proxyType = forwarding;
  p->m_proxyType = isProxy;
  setKeys(p->m_keys, Qt::WindowShortcut);
  m_proxy = p;
  // Needs m_proxy and both proxy types set above, or it returns at once. It runs before the
  // connection below, so changes it makes in p do not come back here.
  syncProxy();
  // Direct, so this Action follows p within the same call; syncValue() itself hands over when that
  // call is on another thread.
  m_proxyChangedConnection = connect(p, &Action::sigChanged, this, &Action::syncValue,
                                     Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

// Undoes the connections and both proxy types. The keys that setProxy() took from p stay.
void Action::clearProxy() {
  if (!m_proxy) return;
  disconnect(m_proxyActionConnection);
  disconnect(m_proxyChangedConnection);
  m_proxyType = noProxy;
  m_proxy->m_proxyType = noProxy;
  m_proxy->blockSignals(false);
  m_proxy = nullptr;
}

void Action::syncProxy() {
  if (m_proxyType != forwarding || !m_proxy || m_proxy->m_proxyType != isProxy) return;
  // A checkable proxy of an Action that is not checkable ends up unchecked.
  if (m_proxy->isCheckable()) m_proxy->setCheckCond(isCheckable() && isChecked(), false);
  m_proxy->setEnabled(isEnabled());
}

// ---- access code

void Action::setAccess(const QByteArray& code) {
  if (code.size() < 6) return;
  int level = 0;
  switch (code[0]) {
    case 'a': level = 5; break;
    case 'b': level = 6; break;
    case 'c': level = 1; break;
    case 'q': level = 4; break;
    case 's': level = 3; break;
    case 'u': level = 2; break;
    default: level = 0; break;
  }
  // Each flag has a fixed place after the level letter, so order counts: a code starting "cw-*-"
  // gives level 1 and flags 1, 0, 1, 0.
  static const char flagChars[4] = {'w', 'e', '*', 'h'};
  for (Action* a : chain()) {
    a->m_accessLevel = level;
    for (int i = 0; i < 4; ++i) a->m_accessFlags[i] = code[i + 1] == flagChars[i] ? 1 : 0;
  }
}

// ---- legacy item

void Action::setMatchable(bool on) {
  m_matchable = on;
  m_legacyItem.reset();
}

void Action::match() {
  if (!m_matchable) return;
  if (m_legacyItem) {
    debugLine("excessive 'match' of " + m_key);
    return;
  }
  if (const LegacyItem::Matcher matcher = LegacyItem::matcher()) matcher(*this);
}

void Action::unmatch() { m_legacyItem.reset(); }

void Action::setLegacyItem(LegacyItem* item) {
  // Takes ownership: the earlier record is deleted, and the caller must not delete the new one.
  m_legacyItem.reset(item);
  if (!item || !item->isValid()) return;
  // A scaler of 0 or 1 leaves a factor set earlier through setGuiFactor() in force.
  if (item->guiScaler() != 1.0 && item->guiScaler() != 0) m_guiFactor = item->guiScaler();
  // A widget bound before the match is worked out again with the record in place.
  if (item->itemKind() != int(m_widgetType) && !m_widgets.isEmpty() && m_widgets.first()) {
    // A framed QLabel bound as label, for instance, becomes framednumber once the record's pointer
    // kind is 4 or less.
    const WidgetType wt = widgetTypeOf(m_widgets.first());
    if (wt != none) m_widgetType = wt;
  }
}

LegacyItem* Action::legacyItem() const { return m_legacyItem.get(); }

bool Action::isMatched() const {
  if (!m_legacyItem) return false;
  return m_widgetType == menu ? m_legacyItem->isMenuValid() : m_legacyItem->isValid();
}

bool Action::isMenuMatched() const { return m_legacyItem && m_legacyItem->isMenuValid(); }

bool Action::isMacroEnabled() const {
  return m_legacyItem && m_legacyItem->isValid() && m_legacyItem->isMacroEnabled();
}

void Action::syncFromLegacy(bool force) {
  if (m_matchable && isMatched()) m_legacyItem->syncWidgets(*this, force);
}

void Action::syncMenuFromLegacy() {
  if (m_matchable && isMenuMatched()) m_legacyItem->syncMenu(*this);
}

void Action::syncM2Menu() {
  if (m_widgetType != menu || !m_action || !isMenuMatched()) return;
  const QByteArray t = StringToLegacyText(m_action->text());
  // Written only on a difference, so an unchanged text does not touch the record.
  if (t != m_legacyItem->menuEntryText()) m_legacyItem->setMenuEntryText(t);
}

bool Action::legacyBool(bool& out) const {
  if (!m_legacyItem || !m_legacyItem->isValid() || m_legacyItem->pointerKind() != 5) return false;
  const auto* p = static_cast<const quint8*>(m_legacyItem->valuePointer());
  if (!p) return false;
  bool v = *p != 0;
  // A zero byte on an inverted item reads as true for a checkbox, but as false for a switchButton,
  // which ignores the inversion.
  if (m_legacyItem->isInverted() && m_widgetType != switchButton) v = !v;
  out = v;
  return true;
}

bool Action::legacyReal(double& out) const {
  if (!m_legacyItem || !m_legacyItem->isValid() || m_widgetType != drag) return false;
  const void* p = m_legacyItem->valuePointer();
  if (!p) return false;
  // The kind tells how wide the core's variable is; reading it as another type would give a wrong
  // number.
  switch (m_legacyItem->pointerKind()) {
    case 0: out = *static_cast<const double*>(p); break;
    case 1: out = double(*static_cast<const float*>(p)); break;
    case 2: out = double(*static_cast<const qint32*>(p)); break;
    case 3: out = double(*static_cast<const qint16*>(p)); break;
    default: break;
  }
  return true;
}

bool Action::legacyListIndex(int& out) const {
  if (!m_legacyItem || !m_legacyItem->isValid() || m_widgetType != list) return false;
  const auto* p = static_cast<const quint8*>(m_legacyItem->valuePointer());
  if (!p) return false;
  // One byte, so the index lies between 0 and 255.
  out = *p;
  return true;
}

bool Action::legacyBits(ushort& out) const {
  if (!m_legacyItem || !m_legacyItem->isValid() || m_widgetType != multicheck) return false;
  const auto* p = static_cast<const quint16*>(m_legacyItem->valuePointer());
  if (!p) return false;
  out = *p;
  return true;
}

// ---- debug line

void Action::debugStr(const QString& s) {
  if (!m_action) return;
  // Padding to 26 characters lines up the text after the keys; a longer key is not cut.
  QByteArray line = m_key.leftJustified(26, ' ');
  const QByteArray v = s.toUtf8();
  switch (m_widgetType) {
    case switchButton: case radiobutton: case checkbox:
      if (!v.isEmpty()) line += " toggled " + v;
      break;
    case drag: case list:
      if (!v.isEmpty()) line += " new value: '" + v + "'";
      break;
    case edittext: {
      QLineEdit* e = firstBound<QLineEdit>();
      line += " '" + (e ? e->text().toUtf8() : QByteArray()) + "'";
      break;
    }
    case menu:
      if (m_action->isCheckable()) {
        if (!v.isEmpty()) line += " toggled " + v;
        break;
      }
      line += " triggered ";
      break;
    default:
      line += " triggered ";
      break;
  }
  emit sigDebug(line);
  debugLine(line);
}
