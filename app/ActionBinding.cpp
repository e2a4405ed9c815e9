// Binding an Action to the widgets, menu items and objects of its key, the
// connections that carry a user's change to the Action's event signals, and
// the relays that keep the widgets of one key in step.
#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include "app/ActionInternal.h"
#include "app/DragBox.h"
#include "app/LegacyItem.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"

namespace {
// Makes Qt refuse a second identical connection to a slot. relink() leaves the widgets' own
// connections in place, so without this a button's click would run its slots twice after it.
constexpr auto kUnique = Qt::UniqueConnection;
}  // namespace

// Works by the exact class name, so a subclass of QPushButton with its own meta-object counts as
// abstract, not as a button. The exact match is also what makes the static casts valid.
Action::WidgetType Action::widgetTypeOf(const QWidget* w, const LegacyItem* item) {
  if (!w) return none;
  const QByteArray cls = w->metaObject()->className();
  const bool matched = item && item->isValid();
  if (cls == "QPushButton" || cls == "QToolButton") {
    // A valid record overrides the button's own checkable state.
    if (matched) return WidgetType(item->itemKind());
    return static_cast<const QAbstractButton*>(w)->isCheckable() ? switchButton : button;
  }
  if (cls == "QRadioButton") return radiobutton;
  if (cls == "QCheckBox" || cls == "ToggleButton") return checkbox;
  if (cls == "MultiCheck") return multicheck;
  if (cls == "QLabel") {
    // A frame matters only together with a valid record: kind 5 gives framedbool, 4 or less
    // framednumber. A plain or unmatched label, or a higher kind, stays a label.
    if (matched && static_cast<const QLabel*>(w)->frameShape() != QFrame::NoFrame) {
      if (item->pointerKind() == 5) return framedbool;
      if (item->pointerKind() <= 4) return framednumber;
    }
    return label;
  }
  if (cls == "DragBox") return drag;
  if (cls == "QLineEdit") return edittext;
  if (cls == "ListBox") return list;
  if (cls == "Viewport") return viewport;
  if (cls == "QGroupBox") return expansion;
  if (cls == "QMenu") return menu;
  if (cls == "TreeHandler") return tree;
  return abstract;
}

Action::WidgetType Action::widgetTypeOf(const QWidget* w) const {
  return widgetTypeOf(w, m_legacyItem.get());
}

// The text counts only when the QAction is created here; an existing one keeps its own. The host
// becomes the Qt parent, so the QAction dies with it and m_action then reads null.
void Action::ensureQAction(const QByteArray& text, QWidget* host) {
  if (!m_action) m_action = new QAction(QString::fromUtf8(text), host);
  m_action->setObjectName(QString::fromLatin1(m_key));
}

void Action::addHost(QWidget* host) {
  for (const QPointer<QWidget>& h : m_hosts)
    if (h == host) return;
  m_hosts << QPointer<QWidget>(host);
}

void Action::applyPendingToolTip() {
  if (m_pendingToolTip.isEmpty()) return;
  const QByteArray t = m_pendingToolTip;
  // Cleared before the call, so anything setToolTip() puts there again is not wiped afterwards.
  m_pendingToolTip.clear();
  setToolTip(t);
}

// Adds one widget and connects nothing; link() or relink() must follow. A false return leaves the
// Action as it was.
bool Action::bindWidget(const QByteArray& text, QPointer<QWidget> widget, QPointer<QWidget> host) {
  if (!widget) return false;
  const WidgetType wt = widgetTypeOf(widget);
  if (wt == menu) return false;
  // The first real type wins: none, menu, tree and abstract give way to the new one, while a drag
  // refuses a QLineEdit.
  if (m_widgetType == none || m_widgetType == menu || m_widgetType == tree ||
      m_widgetType == abstract || m_widgetType == wt)
    m_widgetType = wt;
  else
    return false;  // one Action does not mix widgets of different kinds
  ensureQAction(text, host);
  if (ActionDetail::isButtonType(m_widgetType)) m_action->setCheckable(true);
  m_widgets << widget;
  // Comes after the widget is listed, so that a text set before binding can reach it too.
  if (!m_text.isEmpty()) setText(m_text);
  addHost(host);
  applyPendingToolTip();
  m_bound = true;
  return true;
}

// Makes the caller's QAction this Action's own; the destructor deletes it together with the menu.
// A key other than m_key or a null pointer is refused before anything changes.
bool Action::bindMenu(const QByteArray& key, QMenu* menuObject, QAction* action) {
  if (key != m_key || !menuObject || !action) return false;
  m_menu = menuObject;
  m_widgetType = widgetTypeOf(menuObject);
  // An earlier QAction is destroyed, and its connections go with it.
  if (m_action && m_action != action) delete m_action.data();
  m_action = action;
  // A text set before binding wins over the menu entry's; otherwise the entry's text is taken
  // over.
  if (!m_text.isEmpty())
    m_action->setText(QString::fromUtf8(m_text));
  else
    m_text = StringToLegacyText(m_action->text());
  m_action->setObjectName(QString::fromLatin1(m_key));
  applyPendingToolTip();
  m_bound = true;
  return true;
}

// The object is only tested for null and not kept. No widget is added, so isEnabled() stays false
// for an Action bound this way alone, and a trigger has to go through forceTrigger() or the
// QAction.
bool Action::bindAbstract(const QByteArray& text, QObject* object, QPointer<QWidget> host) {
  if (!object || !host) return false;
  m_widgetType = abstract;
  ensureQAction(text, host);
  addHost(host);
  applyPendingToolTip();
  m_bound = true;
  return true;
}

void Action::bindGraphicsWindow(GraphicsWindow* window) {
  if (!window) return;
  m_graphicsWindow = window;
  // The view replaces whatever widgets were bound. If no view can be found, the list stays empty.
  m_widgets.clear();
  if (QWidget* view = ActionDetail::viewOf(window)) m_widgets << QPointer<QWidget>(view);
}

// A window bound directly takes precedence over the one in the legacy record; null when there is
// neither.
GraphicsWindow* Action::graphicsWindow() const {
  if (m_graphicsWindow) return m_graphicsWindow;
  if (m_legacyItem && m_legacyItem->isValid()) return m_legacyItem->graphicsWindow();
  return nullptr;
}

// Connects widgets to the QAction and the QAction to the Action's event signals. An early return
// leaves m_linked false, so link() may be tried again. Widgets added after a successful call need
// relink().
void Action::link() {
  if (!m_action) return;
  if (m_linked) {
    debugLine("excessive 'link' of " + m_key);
    return;
  }
  QAction* qa = m_action;
  if (m_widgetType != none && m_widgetType != button && m_widgetType != viewport && m_widgetType != tree) {
    disconnect(this, &Action::sigUndo, this, &Action::syncValue);  // left by an earlier link
    // Queued, so undo() returns before the old value is shown. The disconnect above keeps a
    // repeated link from applying each undo twice.
    if (!connect(this, &Action::sigUndo, this, &Action::syncValue, Qt::QueuedConnection)) {
      qDebug("link->%s: connect sigUndo() failed!", widgetTypeName(m_widgetType).constData());
      return;
    }
  }
  switch (m_widgetType) {
    case button: {
      // A click takes the route clicked, syncTrigger(), QAction, sigTrigger. Only the QAction
      // feeds sigTrigger here, so one click sends it once and a shortcut on the QAction ends at
      // the same signal.
      connect(qa, &QAction::triggered, this, &Action::animateBut, kUnique);
      connect(qa, &QAction::triggered, this, &Action::sigTrigger, kUnique);
      for (const QPointer<QWidget>& w : m_widgets) {
        auto* b = qobject_cast<QAbstractButton*>(w.data());
        if (!b) {
          qDebug("connect WidgetType::button: clicked() failed in 'link'");
          return;
        }
        connect(b, &QAbstractButton::clicked, this, &Action::syncWidgets, kUnique);
        connect(b, &QAbstractButton::clicked, this, &Action::syncTrigger, kUnique);
      }
      break;
    }
    case switchButton: case radiobutton: case checkbox:
      // The two directions meet here: syncButton() carries a QAction change to the buttons,
      // syncToggle() a button change to the QAction. Each switches off its way back while it
      // works.
      connect(qa, &QAction::toggled, this, &Action::syncButton, kUnique);
      connect(qa, &QAction::toggled, this, &Action::sigToggle, kUnique);
      for (const QPointer<QWidget>& w : m_widgets) {
        auto* b = qobject_cast<QAbstractButton*>(w.data());
        if (!b) {
          qDebug("connect WidgetType::switch: toggled() 3 failed in 'link'");
          return;
        }
        connect(b, &QAbstractButton::toggled, this, &Action::syncWidgets, kUnique);
        connect(b, &QAbstractButton::toggled, this, &Action::syncToggle, kUnique);
      }
      break;
    case multicheck:
      for (MultiCheck* m : bound<MultiCheck>()) {
        // Qt calls slots in the order they were connected, so the other widgets already agree when
        // sigTrigger goes out. The drag case below relies on the same order.
        connect(m, &MultiCheck::sigStateChanged, this, &Action::syncWidgets, kUnique);
        connect(m, &MultiCheck::sigStateChanged, this, &Action::sigTrigger, kUnique);
      }
      break;
    case drag:
      for (DragBox* d : bound<DragBox>()) {
        connect(d, &DragBox::sigIValueChanged, this, &Action::sigIValueChange, kUnique);
        connect(d, &DragBox::sigRValueChanged, this, &Action::sigRValueChange, kUnique);
        connect(d, &DragBox::sigValueChanged, this, &Action::syncWidgets, kUnique);
        connect(d, &DragBox::sigValueChanged, this, &Action::sigTrigger, kUnique);
      }
      break;
    case edittext:
      // One route only: a finished edit triggers the QAction, whose triggered() posts the event.
      connect(qa, &QAction::triggered, this, &Action::sigTrigger, kUnique);
      // Qt sends editingFinished on Return and again when the field loses focus: Return
      // commits, leaving the field commits only an edit not committed yet, so one edit is
      // one event (a second event repeated alerts and lookups the user never asked for).
      for (QLineEdit* e : bound<QLineEdit>()) {
        // The QAction is the context object, so the connection ends when it is destroyed and the
        // captured pointer is not used afterwards.
        connect(e, &QLineEdit::returnPressed, qa, [e, qa] {
          // Cleared before the trigger: Qt sends editingFinished right after returnPressed, and a
          // handler may also take the focus away. Both then find the edit committed.
          e->setModified(false);
          qa->trigger();
        });
        connect(e, &QLineEdit::editingFinished, qa, [e, qa] {
          if (!e->isModified()) return;
          e->setModified(false);
          qa->trigger();
        });
        connect(e, &QLineEdit::textChanged, this, &Action::touchWidgets, kUnique);
      }
      break;
    case list:
      for (ListBox* l : bound<ListBox>()) {
        connect(l, &ListBox::sigIndexChanged, this, &Action::syncWidgets, kUnique);
        connect(l, &ListBox::sigIndexChanged, this, &Action::listIndexChange, kUnique);
        // A hovered row is announced like a chosen one, but syncWidgets() is not called, so it is
        // neither mirrored nor stored.
        connect(l, &ListBox::sigHover, this, &Action::listIndexChange, kUnique);
      }
      break;
    case menu:
      if (!m_menu) {
        qDebug("link->%s: bound menu is gone", widgetTypeName(m_widgetType).constData());
        return;
      }
      // Chosen once, at link time, which is why setCheckable() has to link again.
      if (qa->isCheckable())
        connect(qa, &QAction::toggled, this, &Action::sigToggle, kUnique);
      else
        connect(qa, &QAction::triggered, this, &Action::sigTrigger, kUnique);
      break;
    case tree: case abstract:
      connect(qa, &QAction::triggered, this, &Action::sigTrigger, kUnique);
      break;
    default:
      break;
  }
  m_linked = true;
}

void Action::setCheckable(bool on) {
  if (!m_action || m_action->isCheckable() == on) return;
  m_action->setCheckable(on);
  relink();
}

void Action::relink() {
  if (!m_action || !m_linked) return;
  // Removes every connection from the QAction's signals, so a toggled or triggered route that no
  // longer fits does not remain. m_linked must be cleared next, or link() would report an excess
  // call and return.
  disconnect(m_action.data(), nullptr, nullptr, nullptr);
  m_linked = false;
  link();
}

// ---- relays

void Action::listIndexChange(int index) {
  if (m_widgetType != list) return;
  emit sigIndexTrigger();
  emit sigIndexChange(index);
}

// Carries a button's click to the QAction of each Action in the chain. A disabled one ends the
// walk, so those behind it are not reached.
void Action::syncTrigger() {
  for (Action* a : chain()) {
    if (!a->isEnabled() || !a->m_action) break;
    // A clicked button is already shown pressed: no extra animation.
    disconnect(a->m_action.data(), &QAction::triggered, a, &Action::animateBut);
    a->m_action->activate(QAction::Trigger);
    // The trigger may run code that destroys the QAction, so the pointer is tested again before
    // reconnecting.
    if (a->m_action) connect(a->m_action.data(), &QAction::triggered, a, &Action::animateBut, kUnique);
  }
}

void Action::syncToggle(bool on) {
  for (Action* a : chain()) {
    if (!a->isEnabled() || !a->m_action) break;
    // Already in this state, so nothing is left to pass on; this also stops the call when it comes
    // round again.
    if (a->m_action->isChecked() == on) break;
    // Without this, setChecked() would call syncButton() and set the buttons from within their own
    // change.
    disconnect(a->m_action.data(), &QAction::toggled, a, &Action::syncButton);
    a->m_action->setChecked(on);
    if (a->m_action) connect(a->m_action.data(), &QAction::toggled, a, &Action::syncButton, kUnique);
    a->storeValue(on);
  }
}

void Action::syncButton(bool on) {
  for (Action* a : chain()) {
    a->touchWidgets();
    if (!ActionDetail::isButtonType(a->m_widgetType)) continue;
    for (QAbstractButton* b : a->bound<QAbstractButton>()) {
      if (b->isChecked() == on) continue;
      emit a->sigCheckChanged(on);
      // Blocked so that the button's toggled() does not start syncToggle() and return to the
      // QAction.
      const bool blocked = b->blockSignals(true);
      b->setChecked(on);
      b->blockSignals(blocked);
    }
    a->storeValue(on);
  }
}

// setDown() only changes the look and sends no pressed or released signal. The timer of each
// Action in the chain lifts its buttons again through buttonUp().
void Action::animateBut() {
  for (Action* a : chain()) {
    for (QAbstractButton* b : a->bound<QAbstractButton>()) b->setDown(true);
    a->m_buttonUpTimer->start();
  }
}

void Action::buttonUp() {
  if (m_action) m_action->blockSignals(false);
  if (m_widgetType == button)
    for (QAbstractButton* b : bound<QAbstractButton>()) b->setDown(false);
}

void Action::syncWidgets() {
  touchWidgets();  // a widget changed: by the user or by whoever set it
  // With a single widget there is nothing to mirror, and no value is stored here either; the epoch
  // has moved on all the same.
  if (m_widgets.size() < 2) return;
  // Known only while a signal is being delivered; a direct call stops here after moving the epoch.
  QObject* from = sender();
  if (!from) return;
  switch (m_widgetType) {
    case switchButton: case radiobutton: case checkbox: {
      auto* src = qobject_cast<QAbstractButton*>(from);
      if (!src) return;
      const bool state = src->isChecked();
      for (QAbstractButton* b : bound<QAbstractButton>()) {
        if (b == src || b->isChecked() == state) continue;
        emit sigCheckChanged(state);
        const bool blocked = b->blockSignals(true);
        const bool exclusive = b->autoExclusive();
        // As in setCheckCond(), exclusivity is off so that a checked button can be unchecked and
        // its group is left alone.
        b->setAutoExclusive(false);
        b->setChecked(state);
        storeValue(state);
        b->setAutoExclusive(exclusive);
        b->blockSignals(blocked);
      }
      break;
    }
    case multicheck: {
      auto* src = qobject_cast<MultiCheck*>(from);
      if (!src) return;
      for (MultiCheck* m : bound<MultiCheck>())
        if (m != src) m->setValue(src->value(), true);
      // The type must be exactly ushort: syncValue() ignores any other for a multicheck, and undo
      // would then do nothing.
      storeValue(QVariant::fromValue<ushort>(src->value()));
      break;
    }
    case drag: {
      auto* src = qobject_cast<DragBox*>(from);
      if (!src) return;
      // Mirrored in user units, so that boxes with different GUI factors agree.
      for (DragBox* d : bound<DragBox>()) {
        if (d == src) continue;
        const bool blocked = d->blockSignals(true);
        d->setValue(src->value());
        d->blockSignals(blocked);
      }
      // The qualified call reads the spin box's own number, which need not equal the value()
      // mirrored above.
      storeValue(src->QDoubleSpinBox::value());
      break;
    }
    case list: {
      auto* src = qobject_cast<ListBox*>(from);
      if (!src) return;
      const int row = src->currentRow();
      for (ListBox* l : bound<ListBox>())
        if (l != src) l->syncIndex(row);
      storeValue(row);
      break;
    }
    default:
      break;
  }
}

// True means the key was used. A drag or list lets its first box step and passes on that box's
// answer; any other type is triggered and reports true even if the trigger was refused.
bool Action::handleKey(int key) {
  if (!m_bound || !m_linked || !m_action || !m_action->isEnabled()) return false;
  if (m_widgetType == drag) {
    DragBox* d = bound<DragBox>().value(0, nullptr);
    return d && d->stepByKey(key);
  }
  if (m_widgetType == list) {
    ListBox* l = bound<ListBox>().value(0, nullptr);
    return l && l->stepByKey(m_keys, key);
  }
  triggerIfEnabled();
  return true;
}

// Lists the inner parts of composite controls; for simple types the list is empty. The entries are
// QPointers, so one destroyed later reads as null.
QList<QPointer<QWidget>> Action::subWidgets() const {
  QList<QPointer<QWidget>> list;
  switch (m_widgetType) {
    case multicheck:
      for (MultiCheck* m : bound<MultiCheck>())
        for (QCheckBox* c : m->widgets()) list << QPointer<QWidget>(c);
      break;
    case drag:
      for (DragBox* d : bound<DragBox>())
        for (QWidget* w : d->widgets()) list << QPointer<QWidget>(w);
      break;
    // Qualified because the local variable of the same name hides the enumerator.
    case Action::list:
      for (ListBox* l : bound<ListBox>())
        for (QWidget* w : l->widgets()) list << QPointer<QWidget>(w);
      break;
    case viewport: case tree:
      // In a Qt scroll area the viewport, not the area itself, receives the mouse events.
      if (auto* s = firstBound<QAbstractScrollArea>()) list << QPointer<QWidget>(s->viewport());
      break;
    default:
      break;
  }
  return list;
}

// The title without its spaces serves as the key: "File Tools" gives "FileTools". Other
// characters, such as a mnemonic's ampersand, are not removed here; a null menu gives an empty
// key.
QByteArray Action::menuKey(const QMenu* m) {
  if (!m) return QByteArray();
  QString t = m->title();
  t.remove(QLatin1Char(' '));
  return StringToLegacyText(t);
}
