#pragma once
// The registry that ties every control key to one Action and every program
// window and menu to its name. The program object is the one pool: windows,
// the core's bridges and the protocols address controls through it by key.
// Filled on the GUI thread while the program starts (functions data base,
// registration of windows and menus, priming); after priming it is only read,
// except for the core-event keys that windows bind later.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QReadWriteLock>
#include <QtCore/QVariant>

#include <memory>
#include <type_traits>

#include "app/Action.h"

class LegacyGlue;
class QApplication;
class QIODevice;
#include <QtWidgets/QMenuBar>

using ActionPtr = QPointer<Action>;
using ActionList = QList<ActionPtr>;
// The member-function forms of the connection operations; slot texts take the other overloads.
template <class F>
using MemberSlot = std::enable_if_t<std::is_member_function_pointer<F>::value>;

// A control without a widget of its own, bound to an Action of widget type abstract.
class AbstractObject : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void sigValueChanged(QVariant& value);
};

class ActionPool : public QObject {
  Q_OBJECT
 public:
  explicit ActionPool(QObject* parent = nullptr);
  ~ActionPool() override;

  // ---- registration
  void registerDialog(QWidget* widget, bool legacy = false);
  void primePool(bool close);
  // Controls a window builds after the pool was primed (a panel that exists only for the
  // amplifier found at start-up) are bound to their keys here: routed to the core, linked,
  // listed with the window's actions and set from the core's items at once.
  void bindAddedControls(QWidget* window, QWidget* added);
  bool isClosed() const { return m_closed; }

  // ---- functions data base
  // Reads the table from the current directory, else from the built-in
  // resource; without a valid table the program stops.
  void loadFunctions(const QByteArray& fileName);
  // The reading itself: false (and nothing registered) for a missing file or
  // a wrong first line.
  bool readFunctions(const QString& path);
  bool readFunctions(QIODevice& device);
  void registerAction(const QByteArray& line, const QByteArray& prefix);
  void applyMenuText(const QByteArray& line);
  void applyShortcut(const QByteArray& line);
  void applyToolTip(const QByteArray& line);

  // ---- menus
  void createMenuBar();
  QMenuBar* menuBar() const { return m_menuBar; }
  void registerMenu(const QByteArray& name, QMenu* menu);
  QPointer<QMenu> menuOf(const QByteArray& name) const;

  // ---- lookups (also from the core thread; read only)
  ActionPtr actionOf(const QByteArray& key) const;
  QPointer<QAction> menuAction(const QByteArray& key) const;
  QVariant value(const QByteArray& key) const;
  QByteArray toolTip(const QByteArray& key) const;
  ActionPtr actionForWidget(const QByteArray& windowName, const QWidget* widget) const;

  // ---- tables (read only)
  const QMap<QByteArray, ActionPtr>& actions() const { return m_actions; }
  const QMap<QByteArray, QPointer<QWidget>>& windows() const { return m_windows; }
  const QMap<QByteArray, QPointer<QWidget>>& legacyWindows() const { return m_legacyWindows; }
  const QMap<QByteArray, QPointer<QObject>>& menus() const { return m_menus; }
  const ActionList* windowActions(const QByteArray& windowName) const;
  const ActionList* menuActions(const QByteArray& menuName) const;
  const ActionList& globalShortcuts() const { return m_globalShortcuts; }
  // The key bindings rebuild the list of application-wide shortcuts when they apply a key set.
  void setGlobalShortcuts(const ActionList& actions) { m_globalShortcuts = actions; }
  // Window name to the Actions of its named controls, and menu name to the menu's Actions,
  // in registration order; names ascend.
  const QMap<QByteArray, ActionList*>& dialogActionLists() const { return m_windowActions; }
  const QMap<QByteArray, ActionList*>& menuActionLists() const { return m_menuActions; }
  LegacyGlue* legacyGlue() const { return m_legacyGlue.get(); }
  bool isCoreEventKey(const QByteArray& key) const;

  // ---- window-wide operations
  void setDialogVisible(const QByteArray& windowName, bool visible);
  void setDialogMatchable(const QByteArray& windowName, bool matchable);
  void showDialog(const QByteArray& windowName, bool show);

  static void applyStyleSheet(QApplication& app);

  // Links one Action: its widget connections and its updates to updtEvent.
  void linkAction(Action* action);

  // ---- setters by key
  bool setCheck(const QByteArray& key, bool on);
  bool syncCheck(const QByteArray& key, bool on);
  bool setCheckable(const QByteArray& key, bool on);
  bool setEnabled(const QByteArray& key, bool on);
  bool setVisible(const QByteArray& key, bool on);
  bool setImmediate(const QByteArray& key, bool on);
  bool setMatchable(const QByteArray& key, bool on);
  bool setText(const QByteArray& key, const QByteArray& text);
  bool setListIndex(const QByteArray& key, int index);
  bool syncValue(const QByteArray& key, const QVariant& value);
  bool dragSetKeyStep(const QByteArray& key, double step, bool multiplicative);
  bool undo(const QByteArray& key);
  bool toggle(const QByteArray& key, bool on);
  bool trigger(const QByteArray& key);
  void setEnabledList(const QList<QByteArray>& keys, bool on);
  void setVisibleList(const QList<QByteArray>& keys, bool on);
  void setMatchableList(const QList<QByteArray>& keys, bool on);

  // ---- connections by key; slot and signal texts as SLOT() and SIGNAL() make them
  bool connectTrigger(const QByteArray& key, const QObject* receiver, const char* slot);
  template <class R, class F, class = MemberSlot<F>>
  bool connectTrigger(const QByteArray& key, const R* receiver, F slot);
  bool connectToggle(const QByteArray& key, const QObject* receiver, const char* slot, bool on);
  template <class R, class F, class = MemberSlot<F>>
  bool connectToggle(const QByteArray& key, const R* receiver, F slot, bool on);
  bool connectIndexChange(const QByteArray& key, const QObject* receiver, const char* slot, int index);
  template <class R, class F, class = MemberSlot<F>>
  bool connectIndexChange(const QByteArray& key, const R* receiver, F slot, int index);
  bool connectValueChange(const QByteArray& key, const QObject* receiver, const char* slot);
  bool connectLegacySync(const QByteArray& key, const QObject* receiver, const char* slot);
  template <class R, class F, class = MemberSlot<F>>
  bool connectLegacySync(const QByteArray& key, const R* receiver, F slot);
  bool connectInTrigger(const QByteArray& key, const QObject* sender, const char* signal);
  bool connectSetEnabled(const QByteArray& key, const QObject* sender, const char* signal, bool on);
  bool connectSetVisible(const QByteArray& key, const QObject* sender, const char* signal, bool on);
  bool connectSyncChecked(const QByteArray& key, const QObject* sender, const char* signal, bool on);
  bool disconnectToggle(const QByteArray& key, const QObject* receiver, const char* slot);
  bool connectProxy(const QByteArray& key, const QByteArray& proxyKey);
  bool disconnectProxy(const QByteArray& key, const QByteArray& proxyKey);

  // ---- event routing
  bool connectCoreEvent(const QByteArray& key, const QObject* receiver, const char* slot);
  template <class R, class F, class = MemberSlot<F>>
  bool connectCoreEvent(const QByteArray& key, const R* receiver, F slot);
  template <class R, class F>
  void disconnectCoreEvent(const QByteArray& key, const R* receiver, F slot);
  // Offered every event the core thread takes; true when a window took it.
  virtual bool fireCoreEvent(const QByteArray& text);
  // "UpdateEvent key value" texts go back silently to the key's Action.
  virtual bool weUpdate(const QByteArray& text);

 public slots:
  // Brings the widgets in line with the core; the event queue calls it on every tick.
  virtual void synchronize();
  void registerLegacyMenu();
  void enableDlgEvents(const QByteArray& windowName, bool enable);
  void enableEvents(const QByteArray& key);
  void enableEvents(ActionPtr action);
  void enableEvents(const QList<QByteArray>& keys);
  void disableEvents(const QByteArray& key);
  void disableEvents(ActionPtr action);
  void disableEvents(const QList<QByteArray>& keys);
  void reenableEvents(ActionPtr action);
  void update(const QByteArray& key, const QVariant& value = QVariant());
  void fastUpdate(const QByteArray& key, const QVariant& value = QVariant());
  void syncProxy(const QByteArray& key);

 signals:
  void sigPostEvent(const QByteArray& text);
  void sigForceQuit();
  void sigQueryQuit();

 private slots:
  void trigEvent();
  void toggEvent(bool on);
  void updtEvent(const QByteArray& text);

 private:
  friend class LegacyGlue;
  Action* find(const QByteArray& key) const;
  Action* findOrSay(const QByteArray& key, const char* what) const;
  void registerPending(QWidget* widget);
  void bindPending(QWidget* widget);
  void registerQMenu(QWidget* widget);
  void scanMenu(QMenu* menu, QByteArray current);
  void groupMenus();
  void insertCoreEvent(const QByteArray& key, Action* action);
  bool removeCoreEvent(const QByteArray& key);

  QPointer<QMenuBar> m_menuBar;
  QMap<QByteArray, ActionPtr> m_actions;
  QMap<QByteArray, ActionPtr> m_coreEvents;
  mutable QReadWriteLock m_coreEventsLock;  // windows bind keys on the GUI thread while the core reads
  QMap<QByteArray, QPointer<QWidget>> m_windows;
  QMap<QByteArray, QPointer<QWidget>> m_legacyWindows;
  QMap<QByteArray, QPointer<QObject>> m_menus;
  QMap<QByteArray, ActionList*> m_windowActions;
  QMap<QByteArray, ActionList*> m_menuActions;
  ActionList m_globalShortcuts;
  QMap<QByteArray, QPointer<QObject>> m_pendingWidgets;
  QMap<QByteArray, QPointer<QObject>> m_pendingObjects;
  bool m_closed = false;
  std::unique_ptr<LegacyGlue> m_legacyGlue;
};

// ---- templates

template <class R, class F, class>
bool ActionPool::connectTrigger(const QByteArray& key, const R* receiver, F slot) {
  Action* a = find(key);
  if (a && receiver && connect(a, &Action::sigTrigger, receiver, slot, Qt::UniqueConnection)) return true;
  qDebug("connectTrigger failed on [%s]", key.constData());
  return false;
}

template <class R, class F, class>
bool ActionPool::connectToggle(const QByteArray& key, const R* receiver, F slot, bool on) {
  Action* a = findOrSay(key, "connectToggle failed on [%s]");
  if (!a) return false;
  a->syncCheck(on);
  return receiver && connect(a, &Action::sigToggle, receiver, slot, Qt::UniqueConnection);
}

template <class R, class F, class>
bool ActionPool::connectIndexChange(const QByteArray& key, const R* receiver, F slot, int index) {
  Action* a = findOrSay(key, "connectIndexChange failed on [%s]");
  if (!a) return false;
  a->listSyncIndex(index);
  return receiver && connect(a, &Action::sigIndexChange, receiver, slot, Qt::UniqueConnection);
}

template <class R, class F, class>
bool ActionPool::connectLegacySync(const QByteArray& key, const R* receiver, F slot) {
  Action* a = find(key);
  if (a && receiver && connect(a, &Action::sigItemSync, receiver, slot, Qt::UniqueConnection)) return true;
  qDebug("connectLegacySync failed on [%s]", key.constData());
  return false;
}

template <class R, class F, class>
bool ActionPool::connectCoreEvent(const QByteArray& key, const R* receiver, F slot) {
  Action* a = findOrSay(key, "connectCoreEvent failed on [%s]");
  if (!a) return false;
  insertCoreEvent(key, a);
  // Direct: the window's slot runs on the core thread inside the pump.
  return receiver && connect(a, &Action::sigFire, receiver, slot, Qt::DirectConnection);
}

template <class R, class F>
void ActionPool::disconnectCoreEvent(const QByteArray& key, const R* receiver, F slot) {
  Action* a = nullptr;
  {
    QReadLocker lock(&m_coreEventsLock);
    a = m_coreEvents.value(key).data();
  }
  if (!a) {
    qDebug("ActionPool::disconnectCoreEvent failed on [%s]", key.constData());
    return;
  }
  removeCoreEvent(key);
  disconnect(a, &Action::sigFire, receiver, slot);
}
