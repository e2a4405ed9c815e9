// The pool's tables: registration of windows, menus and their named controls,
// priming, lookups and the operations on all controls of one window.
#include "app/ActionPool.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>

#include "app/CoreDialog.h"
#include "app/LegacyGlue.h"

namespace {

// Object names made only of punctuation or blanks are layout leftovers, not controls.
bool isControlName(const QString& name) {
  // An empty name never enters the loop and returns false, so unnamed children are not registered.
  for (const QChar c : name)
    if (c.isLetterOrNumber() || c == QLatin1Char('_')) return true;
  return false;
}

// One entry per pair of child name and registering widget; the control key is
// the text up to the first blank.
QByteArray pendingKey(const QByteArray& childName, const QByteArray& widgetName) {
  // Padding only lengthens short names; longer ones stay whole. An 8-character name gets 18 blanks
  // plus the two fixed ones, so the widget name starts at offset 28. The blanks are what
  // keyOfPending cuts at.
  QByteArray k = childName;
  if (k.size() < 26) k += QByteArray(26 - k.size(), ' ');
  return k + "  " + widgetName;
}

QByteArray keyOfPending(const QByteArray& pending) {
  const int blank = pending.indexOf(' ');
  return blank < 0 ? pending : pending.left(blank);
}

QByteArray windowOfKey(const QByteArray& key) {
  // Only the first underscore counts: "Pan_gain_fine" belongs to window "Pan", and a key without
  // an underscore is its own window name.
  const int u = key.indexOf('_');
  return u < 0 ? key : key.left(u);
}

// The kind of a registered widget: its direct base class, or its own class
// when that base is QWidget.
QByteArray kindOf(const QWidget* w) {
  const QMetaObject* mo = w->metaObject();
  const QMetaObject* base = mo->superClass();
  // Only one level is looked at. A class derived directly from CoreDialog gives "CoreDialog", but
  // one derived from that class gives the name of the class in between, which registerDialog does
  // not treat as a window.
  if (!base || QByteArray(base->className()) == "QWidget") return mo->className();
  return base->className();
}

template <class T>
T* firstDescendant(QWidget* parent, const QString& name) {
  return parent->findChild<T*>(name, Qt::FindChildrenRecursively);
}

}  // namespace

ActionPool::ActionPool(QObject* parent) : QObject(parent) {
  m_legacyGlue.reset(new LegacyGlue(this));
}

ActionPool::~ActionPool() {
  // The menu bar has no parent window: the pool that made it ends it.
  delete m_menuBar.data();
  // The Actions are deleted once, through this table. The window and menu lists below refer to
  // them by QPointer, so there only the list objects themselves are freed.
  for (const ActionPtr& a : qAsConst(m_actions)) delete a.data();
  m_actions.clear();
  qDeleteAll(m_windowActions);
  m_windowActions.clear();
  qDeleteAll(m_menuActions);
  m_menuActions.clear();
  m_legacyGlue.reset();
}

// ---------------------------------------------------------------- registration

void ActionPool::registerDialog(QWidget* widget, bool legacy) {
  if (m_closed) {
    QMessageBox::critical(widget, QStringLiteral("ActionPool Registration"),
                          QStringLiteral("ActionPool has been closed by calling 'ActionPool::primePool', "
                                         "no more registration accepted!"),
                          QMessageBox::Abort);
    emit sigForceQuit();
    return;
  }
  if (!widget) return;
  const QByteArray kind = kindOf(widget);
  const QByteArray name = widget->objectName().toLatin1();
  // Fills the pending tables that bindPending reads further down, so it has to come first.
  registerPending(widget);
  if (kind == "CoreDialog" || kind == "QDialog") {
    // The first window registered under a name keeps it; a nameless window or a second one of the
    // same name leaves here without being bound.
    if (name.isEmpty() || m_windows.contains(name)) return;
    m_windows.insert(name, widget);
    if (legacy) m_legacyWindows.insert(name, widget);
  } else if (kind == "QMenu") {
    registerQMenu(widget);
    if (!qobject_cast<QMenu*>(widget)) return;
  }
  bindPending(widget);
  // Hidden until the window shows the controls it uses.
  for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively)) {
    if (Action* a = find(child->objectName().toLatin1())) a->setVisible(false);
  }
}

// Records named descendants at any depth. Two children with the same name under one widget share
// an entry, and the later one replaces the earlier.
void ActionPool::registerPending(QWidget* widget) {
  const QByteArray name = widget->objectName().toLatin1();
  for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively)) {
    if (isControlName(child->objectName()))
      m_pendingWidgets.insert(pendingKey(child->objectName().toLatin1(), name), child);
  }
  for (AbstractObject* child : widget->findChildren<AbstractObject*>(QString(), Qt::FindChildrenRecursively)) {
    if (isControlName(child->objectName()))
      m_pendingObjects.insert(pendingKey(child->objectName().toLatin1(), name), child);
  }
}

void ActionPool::bindPending(QWidget* widget) {
  const QByteArray name = widget->objectName().toLatin1();
  // keys() returns a copy, so entries can be removed from the map inside the loop.
  const QList<QByteArray> widgetKeys = m_pendingWidgets.keys();
  for (const QByteArray& pk : widgetKeys) {
    const QByteArray key = keyOfPending(pk);
    Action* a = find(key);
    if (!a) continue;
    // The table also holds entries of other registered widgets, so the control is looked up below
    // this widget. Only this widget's own entry is removed; names without an Action stay pending.
    QWidget* w = firstDescendant<QWidget>(widget, QString::fromLatin1(key));
    if (w && a->bindWidget(key, w, widget)) m_pendingWidgets.remove(pendingKey(key, name));
  }
  const QList<QByteArray> objectKeys = m_pendingObjects.keys();
  for (const QByteArray& pk : objectKeys) {
    const QByteArray key = keyOfPending(pk);
    Action* a = find(key);
    if (!a) continue;
    AbstractObject* o = widget->findChild<AbstractObject*>(QString::fromLatin1(key), Qt::FindChildrenRecursively);
    if (o && a->bindAbstract(key, o, widget)) m_pendingObjects.remove(pendingKey(key, name));
  }
}

void ActionPool::bindAddedControls(QWidget* window, QWidget* added) {
  if (!window || !added) return;
  for (QWidget* child : added->findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively)) {
    if (!isControlName(child->objectName())) continue;
    const QByteArray key = child->objectName().toLatin1();
    Action* a = find(key);
    if (!a) continue;
    // The route to the core follows the widget kind, which the binding may change.
    disableEvents(ActionPtr(a));
    const bool bound = a->bindWidget(key, child, window);
    if (m_legacyGlue) m_legacyGlue->matchAdded(a);
    // Done before the test of bound, so that a matched Action gets its events back even when the
    // binding failed.
    if (a->isMatched()) enableEvents(ActionPtr(a));
    if (!bound) continue;
    // primePool links an Action and lists it in the same pass, so a linked one is only relinked
    // here; appending it again would list it twice.
    if (a->isLinked()) {
      a->relink();
    } else {
      linkAction(a);
      // The reference points into the map, where a new window name starts with a null pointer; the
      // list made next is thereby stored in the map, and the destructor frees it.
      ActionList*& list = m_windowActions[windowOfKey(key)];
      if (!list) list = new ActionList;
      list->append(ActionPtr(a));
    }
    a->syncFromLegacy(true);
  }
}

void ActionPool::linkAction(Action* action) {
  if (!action) return;
  action->link();
  // Queued, so updtEvent runs from the event loop of the pool's thread even if the signal comes
  // from another one. Unique, so linking the same Action twice does not deliver each update twice.
  connect(action, &Action::sigUpdate, this, &ActionPool::updtEvent,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// Walks the Actions in ascending key order, which becomes the order within each window's list.
// Menu Actions are left out here and grouped by groupMenus.
void ActionPool::primePool(bool close) {
  for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
    Action* a = it.value();
    if (!a || a->widgetType() == Action::none || a->widgetType() == Action::menu) continue;
    const QByteArray window = windowOfKey(it.key());
    ActionList*& list = m_windowActions[window];
    if (!list) list = new ActionList;
    linkAction(a);
    list->append(a);
  }
  m_legacyGlue->matchAll();
  groupMenus();
  // With close set, a later registerDialog shows an error and asks the program to quit;
  // bindAddedControls does not look at this flag and keeps working.
  m_closed = close;
}

void ActionPool::synchronize() { m_legacyGlue->synchronize(); }

// ---------------------------------------------------------------- lookups

Action* ActionPool::find(const QByteArray& key) const { return m_actions.value(key).data(); }

// The text in what serves as the printf format, so it must contain exactly one %s, which receives
// the key.
Action* ActionPool::findOrSay(const QByteArray& key, const char* what) const {
  Action* a = find(key);
  if (!a) qDebug(what, key.constData());
  return a;
}

ActionPtr ActionPool::actionOf(const QByteArray& key) const { return m_actions.value(key); }

QPointer<QAction> ActionPool::menuAction(const QByteArray& key) const {
  Action* a = find(key);
  return a ? QPointer<QAction>(a->qAction()) : QPointer<QAction>();
}

QVariant ActionPool::value(const QByteArray& key) const {
  Action* a = find(key);
  return a ? a->value() : QVariant();
}

QByteArray ActionPool::toolTip(const QByteArray& key) const {
  Action* a = find(key);
  return a ? a->toolTip() : QByteArray();
}

// The list stays the pool's property, and bindAddedControls may append to it later. Null means no
// Action has been listed for that window.
const ActionList* ActionPool::windowActions(const QByteArray& windowName) const {
  return m_windowActions.value(windowName, nullptr);
}

const ActionList* ActionPool::menuActions(const QByteArray& menuName) const {
  return m_menuActions.value(menuName, nullptr);
}

ActionPtr ActionPool::actionForWidget(const QByteArray& windowName, const QWidget* widget) const {
  const ActionList* list = windowActions(windowName);
  if (!widget || !list) return ActionPtr();
  // A widget one level inside a control also counts, such as the line edit of a spin box; deeper
  // nesting is not followed.
  const QWidget* parent = widget->parentWidget();
  for (const ActionPtr& a : *list) {
    // Hidden Actions are passed over, and the first visible match in list order wins.
    if (!a || !a->isVisible()) continue;
    const Action::WidgetType wt = a->widgetType();
    const bool inner = wt == Action::multicheck || wt == Action::drag || wt == Action::list ||
                       wt == Action::viewport || wt == Action::tree;
    const QList<QPointer<QWidget>> covered = inner ? a->subWidgets() : a->widgets();
    // The null test on w is needed: a deleted widget reads as null and would otherwise equal the
    // null parent of a top-level widget.
    for (const QPointer<QWidget>& w : covered)
      if (w && (w.data() == widget || w.data() == parent)) return a;
  }
  return ActionPtr();
}

// ---------------------------------------------------------------- window-wide operations

void ActionPool::enableDlgEvents(const QByteArray& windowName, bool enable) {
  const ActionList* list = windowActions(windowName);
  // Lists come into being in primePool or bindAddedControls, so a call made before that only logs
  // and changes nothing.
  if (!list) {
    qDebug().noquote() << "enableDlgEvents: ActionList " + QString::fromLatin1(windowName) + " not yet existing!!!";
    return;
  }
  for (const ActionPtr& a : *list) enable ? enableEvents(a) : disableEvents(a);
}

void ActionPool::setDialogVisible(const QByteArray& windowName, bool visible) {
  const ActionList* list = windowActions(windowName);
  if (!list) {
    qDebug().noquote() << "setDialogVisible: ActionList " + QString::fromLatin1(windowName) + " not yet existing!!!";
    return;
  }
  for (const ActionPtr& a : *list)
    if (a) a->setVisible(visible);
}

void ActionPool::setDialogMatchable(const QByteArray& windowName, bool matchable) {
  const ActionList* list = windowActions(windowName);
  if (!list) {
    qDebug().noquote() << "setDialogMatchable: ActionList " + QString::fromLatin1(windowName) +
                              " not yet existing!!!";
    return;
  }
  for (const ActionPtr& a : *list)
    if (a) a->setMatchable(matchable);
}

void ActionPool::showDialog(const QByteArray& windowName, bool show) {
  QWidget* w = m_windows.value(windowName).data();
  // Unknown names and registered windows that are not a CoreDialog both end as null here and are
  // ignored.
  auto* dlg = qobject_cast<CoreDialog*>(w);
  if (!dlg) return;
  if (show)
    dlg->showFront();
  else
    dlg->close();
}

void ActionPool::applyStyleSheet(QApplication& app) {
  QFile f(QStringLiteral(":/YELM.css"));
  // Without the resource the application keeps the style it has.
  if (!f.open(QIODevice::ReadOnly)) return;
  QByteArray css = f.readAll();
  // Cuts the data at the first NUL byte, so that only the text before it reaches the style sheet
  // parser.
  const int zero = css.indexOf('\0');
  if (zero >= 0) css.truncate(zero);
  app.setStyleSheet(QString::fromLatin1(css));
}
