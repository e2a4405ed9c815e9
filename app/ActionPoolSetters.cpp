// Setters and connections by control key: the windows, the program object
// and the core's bridges reach other windows' controls only this way. An
// unknown key never stops anything: one debug line, and false or nothing.
#include <QtCore/QDebug>

#include "app/ActionPool.h"
#include "app/DragBox.h"

// The result says only that the key was found, not that the control changed. The same holds for
// the setters below down to syncValue.
bool ActionPool::setCheck(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::setCheck failed on [%s]");
  if (a) a->setCheck(on);
  return a;
}

bool ActionPool::syncCheck(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::syncCheck failed on [%s]");
  if (a) a->syncCheck(on);
  return a;
}

bool ActionPool::setCheckable(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::setCheckable failed on [%s]");
  if (a) a->setCheckable(on);
  return a;
}

bool ActionPool::setEnabled(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::ActionPool::setEnabled failed on [%s]");
  if (a) a->setEnabled(on);
  return a;
}

// Off the GUI thread the action hands the call over, so true can come back before the widget has
// changed.
bool ActionPool::setVisible(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::setVisible failed on [%s]");
  if (a) a->setVisible(on);
  return a;
}

// Reports true for a known action of any type, though only a list acts on the setting.
bool ActionPool::setImmediate(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::setImmediate failed on [%s]");
  if (a) a->setImmediate(on);
  return a;
}

bool ActionPool::setMatchable(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::setMatchable failed on [%s]");
  if (a) a->setMatchable(on);
  return a;
}

// What changes depends on the widget type: a caption, a shown value, the selected item of a list
// or the title of a group box. A drag box has no such text and stays as it is, still with true.
bool ActionPool::setText(const QByteArray& key, const QByteArray& text) {
  Action* a = findOrSay(key, "ActionPool::setText failed on [%s]");
  if (a) a->setText(text);
  return a;
}

// The widget type is not checked here; the index goes through the action's general setValue, not
// through listSetIndex.
bool ActionPool::setListIndex(const QByteArray& key, int index) {
  Action* a = findOrSay(key, "ActionPool::setListIndex failed on [%s]");
  if (a) a->setValue(index);
  return a;
}

bool ActionPool::syncValue(const QByteArray& key, const QVariant& value) {
  Action* a = findOrSay(key, "ActionPool::syncValue failed on [%s]");
  if (a) a->syncValue(value);
  return a;
}

void ActionPool::update(const QByteArray& key, const QVariant& value) {
  if (Action* a = findOrSay(key, "ActionPool::update failed on [%s]")) a->update(value);
}

void ActionPool::fastUpdate(const QByteArray& key, const QVariant& value) {
  if (Action* a = findOrSay(key, "ActionPool::update failed on [%s]")) a->fastUpdate(value);
}

// Looks up with find, so an unknown key shows only in the result. True also comes back for an
// action that is no drag box, which ignores the step.
bool ActionPool::dragSetKeyStep(const QByteArray& key, double step, bool multiplicative) {
  Action* a = find(key);
  if (a) a->dragSetKeyStep(step, multiplicative);
  return a;
}

void ActionPool::syncProxy(const QByteArray& key) {
  if (Action* a = findOrSay(key, "ActionPool::syncProxy failed on [%s]")) a->syncProxy();
}

// True means that the action was asked to undo, not that there was something to take back.
bool ActionPool::undo(const QByteArray& key) {
  Action* a = find(key);
  if (!a) {
    qDebug() << "ActionPool::undo failed on" << key;
    return false;
  }
  a->undo();
  return true;
}

// Unlike setCheck, this passes on the action's own answer: false means either an unknown key or an
// action that did not accept the change.
bool ActionPool::toggle(const QByteArray& key, bool on) {
  Action* a = findOrSay(key, "ActionPool::toggle failed on [%s]");
  return a && a->setCheckedIfEnabled(on);
}

// As with toggle, false covers both an unknown key and a refusal by the action.
bool ActionPool::trigger(const QByteArray& key) {
  Action* a = findOrSay(key, "ActionPool::trigger failed on [%s]");
  return a && a->triggerIfEnabled();
}

// Unknown keys are skipped without a debug line and the rest of the list is still handled; this
// and the next two report nothing back.
void ActionPool::setEnabledList(const QList<QByteArray>& keys, bool on) {
  for (const QByteArray& k : keys)
    if (Action* a = find(k)) a->setEnabled(on);
}

void ActionPool::setVisibleList(const QList<QByteArray>& keys, bool on) {
  for (const QByteArray& k : keys)
    if (Action* a = find(k)) a->setVisible(on);
}

void ActionPool::setMatchableList(const QList<QByteArray>& keys, bool on) {
  for (const QByteArray& k : keys)
    if (Action* a = find(k)) a->setMatchable(on);
}

// ---------------------------------------------------------------- connections

bool ActionPool::connectTrigger(const QByteArray& key, const QObject* receiver, const char* slot) {
  Action* a = find(key);
  // Qt refuses a duplicate under Qt::UniqueConnection, so repeating an existing connection also
  // ends in the debug line and false, like an unknown key or a null argument.
  if (a && receiver && slot && connect(a, SIGNAL(sigTrigger()), receiver, slot, Qt::UniqueConnection)) return true;
  qDebug("connectTrigger failed on [%s]", key.constData());
  return false;
}

bool ActionPool::connectToggle(const QByteArray& key, const QObject* receiver, const char* slot, bool on) {
  Action* a = findOrSay(key, "connectToggle failed on [%s]");
  if (!a) return false;
  // The starting state is set before the connection exists, so the new receiver does not hear it
  // as a toggle. It is set even when receiver or slot is null and the result is false.
  a->syncCheck(on);
  return receiver && slot && connect(a, SIGNAL(sigToggle(bool)), receiver, slot, Qt::UniqueConnection);
}

bool ActionPool::connectIndexChange(const QByteArray& key, const QObject* receiver, const char* slot, int index) {
  Action* a = findOrSay(key, "connectIndexChange failed on [%s]");
  if (!a) return false;
  // Same order as in connectToggle: first the index, then the receiver. An action that is no list
  // ignores the index but is still connected.
  a->listSyncIndex(index);
  return receiver && slot && connect(a, SIGNAL(sigIndexChange(int)), receiver, slot, Qt::UniqueConnection);
}

bool ActionPool::connectValueChange(const QByteArray& key, const QObject* receiver, const char* slot) {
  Action* a = findOrSay(key, "connectValueChange failed on [%s]");
  if (!a || !receiver || !slot) return false;
  // The slot's argument must fit the box's number mode: an integer or hexadecimal box needs a slot
  // taking int, all else one taking double. Qt compares the signatures as text, so a slot taking
  // double on an integer box fails to connect. The mode is read now, and an action without a drag
  // box counts as double; bind the box and set its mode first.
  if (a->isIntegerDrag()) return connect(a, SIGNAL(sigIValueChange(int)), receiver, slot, Qt::UniqueConnection);
  return connect(a, SIGNAL(sigRValueChange(double)), receiver, slot, Qt::UniqueConnection);
}

bool ActionPool::connectLegacySync(const QByteArray& key, const QObject* receiver, const char* slot) {
  Action* a = find(key);
  // One debug line covers an unknown key, a null argument and a refused duplicate, as in
  // connectTrigger.
  if (a && receiver && slot && connect(a, SIGNAL(sigItemSync()), receiver, slot, Qt::UniqueConnection)) return true;
  qDebug("connectLegacySync failed on [%s]", key.constData());
  return false;
}

// Chains a foreign signal to the action's own sigTrigger. Whatever listens to that signal runs,
// including trigEvent when events are enabled, and there sender() is this action. The enabled
// state is not asked, unlike in trigger.
bool ActionPool::connectInTrigger(const QByteArray& key, const QObject* sender, const char* signal) {
  Action* a = findOrSay(key, "connectInTrigger failed on [%s]");
  return a && sender && signal && connect(sender, signal, a, SIGNAL(sigTrigger()), Qt::UniqueConnection);
}

bool ActionPool::connectSetEnabled(const QByteArray& key, const QObject* sender, const char* signal, bool on) {
  Action* a = findOrSay(key, "connectSetEnabled failed on [%s]");
  if (!a) return false;
  // Sets the starting state with signals blocked; later changes arrive through setEnabled, which
  // leaves them on. The state is applied even if sender or signal is null.
  a->syncEnabled(on);
  return sender && signal && connect(sender, signal, a, SLOT(setEnabled(bool)), Qt::UniqueConnection);
}

bool ActionPool::connectSetVisible(const QByteArray& key, const QObject* sender, const char* signal, bool on) {
  Action* a = findOrSay(key, "connectSetVisible failed on [%s]");
  if (!a) return false;
  // Same pairing as in connectSetEnabled: a silent start, then the signalling setter for each
  // later change.
  a->syncVisible(on);
  return sender && signal && connect(sender, signal, a, SLOT(setVisible(bool)), Qt::UniqueConnection);
}

bool ActionPool::connectSyncChecked(const QByteArray& key, const QObject* sender, const char* signal, bool on) {
  Action* a = findOrSay(key, "connectSyncChecked failed on [%s]");
  if (!a) return false;
  // Here the start and the later signals both go through syncCheck, where the two functions above
  // switch to the signalling setter.
  a->syncCheck(on);
  return sender && signal && connect(sender, signal, a, SLOT(syncCheck(bool)), Qt::UniqueConnection);
}

// Qt reads nulls as wildcards: a null slot removes every sigToggle connection to the receiver, and
// a null receiver with a null slot removes those to all receivers, the pool's own toggEvent
// included. False also means that nothing matched.
bool ActionPool::disconnectToggle(const QByteArray& key, const QObject* receiver, const char* slot) {
  Action* a = findOrSay(key, "disconnectToggle failed on [%s]");
  return a && disconnect(a, SIGNAL(sigToggle(bool)), receiver, slot);
}

// ---------------------------------------------------------------- proxies

bool ActionPool::connectProxy(const QByteArray& key, const QByteArray& proxyKey) {
  Action* a = findOrSay(key, "connectProxy failed on [%s]");
  if (!a || !a->isBound()) return false;
  if (a->isMatched()) {
    a->unmatch();
    disableEvents(ActionPtr(a));
  }
  Action* b = findOrSay(proxyKey, "connectProxy failed on [%s]");
  if (!b || !b->isBound()) return false;
  // An action already matched keeps its routes and link. The isLinked test keeps linkAction from
  // running again on one that was linked earlier and only unmatched since.
  if (!b->isMatched()) {
    b->match();
    if (b->isMenuMatched()) enableEvents(ActionPtr(b));
    if (!b->isLinked()) linkAction(b);
  }
  // Comes last, when the proxy is matched and linked.
  a->setProxy(b);
  return true;
}

// The reverse of connectProxy: the action under key is matched again and the one under proxyKey
// let go, with the same guards against repeating a step. The proxy pointer is cleared last, and
// only if both keys are known.
bool ActionPool::disconnectProxy(const QByteArray& key, const QByteArray& proxyKey) {
  Action* a = findOrSay(key, "ActionPool::disconnectProxy failed on [%s]");
  if (!a) return false;
  if (!a->isMatched()) {
    a->match();
    if (a->isMenuMatched()) enableEvents(ActionPtr(a));
    if (!a->isLinked()) linkAction(a);
  }
  Action* b = findOrSay(proxyKey, "ActionPool::disconnectProxy failed on [%s]");
  if (!b) return false;
  if (b->isMatched()) {
    b->unmatch();
    disableEvents(ActionPtr(b));
  }
  a->clearProxy();
  return true;
}
