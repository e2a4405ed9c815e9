// Routing of the Actions' signals to core events, and the two ways an event
// text comes back to a window instead of the core: keys bound as core
// events, and "UpdateEvent " texts.
#include <QtCore/QDebug>

#include "app/ActionPool.h"

namespace {

// The trailing blank belongs to the prefix, so "UpdateEvents x" does not match; weUpdate strips
// exactly these 12 characters.
const QByteArray kUpdatePrefix("UpdateEvent ");

// Picks the signal enableEvents connects. For a menu the answer depends on its QAction at the time
// of the call, so it can differ between two calls for the same action.
bool routesToggle(const Action* a) {
  switch (a->widgetType()) {
    case Action::switchButton: case Action::radiobutton: case Action::checkbox:
      return true;
    case Action::menu:
      return a->qAction() && a->qAction()->isCheckable();
    default:
      return false;
  }
}

}  // namespace

void ActionPool::enableEvents(const QByteArray& key) { enableEvents(actionOf(key)); }

void ActionPool::enableEvents(const QList<QByteArray>& keys) {
  for (const QByteArray& k : keys) enableEvents(actionOf(k));
}

// Each call makes one route, chosen by widget type. Qt::UniqueConnection lets a repeated call pass
// without a second connection, which would post the event twice per click.
void ActionPool::enableEvents(ActionPtr action) {
  Action* a = action.data();
  if (!a) return;
  if (a->widgetType() == Action::list)
    connect(a, &Action::sigIndexTrigger, this, &ActionPool::trigEvent, Qt::UniqueConnection);
  else if (routesToggle(a))
    connect(a, &Action::sigToggle, this, &ActionPool::toggEvent, Qt::UniqueConnection);
  else
    connect(a, &Action::sigTrigger, this, &ActionPool::trigEvent, Qt::UniqueConnection);
}

void ActionPool::disableEvents(const QByteArray& key) { disableEvents(actionOf(key)); }

void ActionPool::disableEvents(const QList<QByteArray>& keys) {
  for (const QByteArray& k : keys) disableEvents(actionOf(k));
}

void ActionPool::disableEvents(ActionPtr action) {
  Action* a = action.data();
  if (!a) return;
  switch (a->widgetType()) {
    case Action::list:
      disconnect(a, &Action::sigIndexTrigger, this, &ActionPool::trigEvent);
      break;
    case Action::switchButton: case Action::radiobutton: case Action::checkbox:
      disconnect(a, &Action::sigToggle, this, &ActionPool::toggEvent);
      break;
    case Action::menu:
      // The checkability may have changed since the route was made: remove both.
      disconnect(a, &Action::sigToggle, this, &ActionPool::toggEvent);
      disconnect(a, &Action::sigTrigger, this, &ActionPool::trigEvent);
      break;
    default:
      disconnect(a, &Action::sigTrigger, this, &ActionPool::trigEvent);
      break;
  }
}

void ActionPool::reenableEvents(ActionPtr action) {
  // The old route must go first: a menu that has become checkable would otherwise keep its
  // sigTrigger route beside the new sigToggle one.
  disableEvents(action);
  enableEvents(action);
}

// One slot serves all routed actions: sender() tells which one fired, and its text is read at that
// moment, not when the route was made. An empty text posts nothing.
void ActionPool::trigEvent() {
  auto* a = qobject_cast<Action*>(sender());
  if (!a) return;
  const QByteArray text = a->eventText();
  if (!text.isEmpty()) emit sigPostEvent(text);
}

// The state is dropped because the action supplies its own text. The plain call stays inside the
// running slot, so sender() still names the action.
void ActionPool::toggEvent(bool) { trigEvent(); }

void ActionPool::updtEvent(const QByteArray& text) {
  if (qobject_cast<Action*>(sender()) && !text.isEmpty()) emit sigPostEvent(text);
}

// ---------------------------------------------------------------- core-event keys

void ActionPool::insertCoreEvent(const QByteArray& key, Action* a) {
  // Marking and routing come before the table entry, so a thread that finds the key under the lock
  // gets an action already set up.
  a->setCoreEvent();
  a->setVisible(true);
  a->setMatchable(false);
  enableEvents(ActionPtr(a));
  QWriteLocker lock(&m_coreEventsLock);
  m_coreEvents.insert(key, a);
}

bool ActionPool::removeCoreEvent(const QByteArray& key) {
  ActionPtr a;
  {
    // The lock covers only the table; the action's flags and connections change after its release.
    // A missing key gives a null pointer and false.
    QWriteLocker lock(&m_coreEventsLock);
    a = m_coreEvents.take(key);
  }
  if (!a) return false;
  a->clearCoreEvent();
  disableEvents(a);
  return true;
}

bool ActionPool::isCoreEventKey(const QByteArray& key) const {
  QReadLocker lock(&m_coreEventsLock);
  return m_coreEvents.contains(key);
}

bool ActionPool::connectCoreEvent(const QByteArray& key, const QObject* receiver, const char* slot) {
  Action* a = findOrSay(key, "connectCoreEvent failed on [%s]");
  if (!a) return false;
  // The key becomes a core event even if receiver or slot is null and the result is false.
  insertCoreEvent(key, a);
  return receiver && slot &&
         connect(a, SIGNAL(sigFire(QByteArray)), receiver, slot, Qt::DirectConnection);
}

bool ActionPool::fireCoreEvent(const QByteArray& text) {
  if (text.isEmpty()) return false;
  const int blank = text.indexOf(' ');
  // For "Zoom 5" the key is "Zoom", while the action gets the whole text. A leading blank gives an
  // empty key and is refused.
  const QByteArray key = blank < 0 ? text : text.left(blank);
  if (key.isEmpty()) return false;
  ActionPtr a;
  {
    // The pointer is copied and the lock released before firing: the slot runs directly in this
    // thread, and one that adds or removes a core event needs the write lock.
    QReadLocker lock(&m_coreEventsLock);
    a = m_coreEvents.value(key);
  }
  return a && a->fireIfCoreEvent(text);
}

// ActionQueue::take asks this after fireCoreEvent has declined; true means the core never sees the
// text. "UpdateEvent Zoom 5" looks up "Zoom" and passes "Zoom 5", key included, to lazyUpdate.
bool ActionPool::weUpdate(const QByteArray& text) {
  if (!text.startsWith(kUpdatePrefix)) return false;
  // Only the prefix goes: the value may itself hold the words "UpdateEvent ".
  const QByteArray rest = text.mid(kUpdatePrefix.size());
  const int blank = rest.indexOf(' ');
  const QByteArray key = blank < 0 ? rest : rest.left(blank);
  if (key.isEmpty()) return false;
  if (Action* a = find(key)) {
    a->lazyUpdate(rest);
    return true;
  }
  qDebug("ActionPool::weUpdate failed on [%s]", key.constData());
  return false;
}
