#pragma once
// The command object behind one control key: it turns a user's change of any
// bound widget into a text event for the core, keeps the value for undo, and
// applies what the core, the protocols and the windows set by key to all of
// its widgets. Widgets are touched on the GUI thread only: setters called
// from another thread hand themselves over, queued.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtGui/QKeySequence>
#include <QtWidgets/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <memory>

#include "app/IndexConvert.h"

class GraphicsWindow;
class LegacyItem;
class QBitArray;
class QTimer;

class Action : public QObject {
  Q_OBJECT
 public:
  // The one widget-type enumeration (app/IndexConvert.h); the short names keep the
  // Action's own code readable.
  using WidgetType = ::WidgetType;
  static constexpr WidgetType none = WidgetType::none, button = WidgetType::button,
      switchButton = WidgetType::switchButton, radiobutton = WidgetType::radiobutton,
      checkbox = WidgetType::checkbox, multicheck = WidgetType::multicheck, label = WidgetType::label,
      framednumber = WidgetType::framednumber, framedbool = WidgetType::framedbool,
      drag = WidgetType::drag, edittext = WidgetType::edittext, list = WidgetType::list,
      viewport = WidgetType::viewport, expansion = WidgetType::expansion, menu = WidgetType::menu,
      tree = WidgetType::tree, abstract = WidgetType::abstract;
  enum ProxyType : qint32 { noProxy = 0, forwarding = 1, isProxy = 2 };
  using NumberType = qint32;
  using ZeroType = qint32;

  // The view widget of a graphics window; filled by the graphics layer at start-up.
  using GraphicsViewOf = QWidget* (*)(GraphicsWindow*);
  static void setGraphicsViewOf(GraphicsViewOf fn);

  explicit Action(const QByteArray& key);
  ~Action() override;

  // ---- fields
  QByteArray key() const { return m_key; }
  QAction* qAction() const { return m_action; }
  Action* proxy() const { return m_proxy; }
  WidgetType widgetType() const { return m_widgetType; }
  ProxyType proxyType() const { return m_proxyType; }
  NumberType numberType() const { return m_numberType; }
  ZeroType zeroType() const { return m_zeroType; }
  QByteArray text() const { return m_text; }
  int accessLevel() const { return m_accessLevel; }
  QByteArray accessFlags() const { return QByteArray(m_accessFlags, 4); }
  bool isBound() const { return m_bound; }
  bool isLinked() const { return m_linked; }
  bool isMatchable() const { return m_matchable; }
  bool isImmediate() const { return m_immediate; }
  bool isCoreEvent() const { return m_coreEvent; }
  QVariant value() const { return m_value; }
  QVariant previousValue() const { return m_previousValue; }
  double guiFactor() const { return m_guiFactor; }
  int keyMask() const { return m_keyMask; }
  QKeySequence keys() const { return m_keys; }
  Qt::ShortcutContext shortcutContext() const { return m_context; }
  QList<QPointer<QWidget>> widgets() const { return m_widgets; }
  QList<QPointer<QWidget>> hosts() const { return m_hosts; }
  QMenu* boundMenu() const { return m_menu; }
  // The first bound widget, without copying the list; null when none or gone.
  QWidget* firstWidget() const { return m_widgets.isEmpty() ? nullptr : m_widgets.first().data(); }
  // Moves on whenever the widgets' shown state may have changed other than by the legacy
  // glue: an edit by the user, a widget signal, a setter. The glue skips a control whose
  // core item still holds what it showed last, while this has not moved since.
  quint32 widgetEpoch() const { return m_widgetEpoch; }
  QByteArray pendingToolTip() const { return m_pendingToolTip; }

  // ---- operations
  QByteArray eventText();
  QByteArray valueText(const QVariant& v) const;
  bool storeValue(const QVariant& v);
  void setCheckCond(bool checked, bool notify);
  bool triggerIfEnabled();
  bool setCheckedIfEnabled(bool on);
  bool forceTrigger();
  bool isCheckable() const;
  bool isChecked() const;
  bool isEnabled() const;
  bool isVisible() const;
  bool hasKey(int key) const;
  void setCoreEvent() { m_coreEvent = true; }
  void clearCoreEvent() { m_coreEvent = false; }
  bool fireIfCoreEvent(const QByteArray& text);
  void setMatchable(bool on);
  void match();
  void unmatch();
  void setLegacyItem(LegacyItem* item);
  LegacyItem* legacyItem() const;
  bool isMatched() const;
  bool isMenuMatched() const;
  bool isMacroEnabled() const;
  void syncFromLegacy(bool force);
  void syncMenuFromLegacy();
  bool legacyBool(bool& out) const;
  bool legacyReal(double& out) const;
  bool legacyListIndex(int& out) const;
  bool legacyBits(ushort& out) const;
  void setProxy(Action* p);
  void clearProxy();

  // ---- binding
  static WidgetType widgetTypeOf(const QWidget* w, const LegacyItem* item);
  WidgetType widgetTypeOf(const QWidget* w) const;
  bool bindWidget(const QByteArray& text, QPointer<QWidget> widget, QPointer<QWidget> host);
  bool bindMenu(const QByteArray& key, QMenu* menu, QAction* action);
  bool bindAbstract(const QByteArray& text, QObject* object, QPointer<QWidget> host);
  void bindGraphicsWindow(GraphicsWindow* window);
  GraphicsWindow* graphicsWindow() const;
  void link();
  // Links again after widgets were added to an action already linked.
  void relink();
  bool handleKey(int key);
  QList<QPointer<QWidget>> subWidgets() const;
  static QByteArray menuKey(const QMenu* menu);

  // ---- queries on the bound widgets
  QByteArray widgetText(int index) const;
  QByteArray listText(const QVariant& value) const;
  QByteArray toolTip() const;
  double dragValue() const;
  int listIndex() const;
  ushort multiCheckValue() const;
  bool isIntegerDrag() const;
  bool isListImmediate() const;
  void multiCheckSet(ushort value, bool silent);

 signals:
  void sigItemSync();
  void sigTrigger();
  void sigToggle(bool on);
  void sigChanged(const QVariant& value);
  void sigIndexChange(int index);
  void sigIndexTrigger();
  void sigIValueChange(int value);
  void sigRValueChange(double value);
  void sigValueChange(ushort value);
  void sigValueChanged(QVariant& value);
  void sigCheckChanged(bool on);
  void sigUndo(const QVariant& value);
  void sigDebug(const QByteArray& line);
  void sigFire(const QByteArray& text);
  void sigUpdate(const QByteArray& text);
  void sigLazyUpdate(const QByteArray& text);
  void sigFastSync(const QVariant& value);
  void sigSyncValue(const QVariant& value);
  void sigEnable(bool on);
  void sigSetCheckCond(bool checked, bool notify);

 public slots:
  void setWidgetType(Action::WidgetType wt) { m_widgetType = wt; }
  void setProxyType(Action::ProxyType pt) { m_proxyType = pt; }
  void setNumberType(Action::NumberType nt) { m_numberType = nt; }
  void setZeroType(Action::ZeroType zt) { m_zeroType = zt; }
  void setKeys(const QKeySequence& keys, Qt::ShortcutContext context);
  void setKeys(const QKeySequence& keys) { setKeys(keys, Qt::WindowShortcut); }
  void setKeys() { setKeys(QKeySequence(), Qt::WindowShortcut); }
  void setTextInverted(bool) {}
  void setEchoMode(QLineEdit::EchoMode) {}
  void setToolTip(const QByteArray& text);
  void setEnabled(bool on);
  void syncEnabled(bool on);
  void setVisible(bool on);
  void syncVisible(bool on);
  void setExecutable(bool) {}
  void setCheck(bool on) { setCheckCond(on, true); }
  void syncCheck(bool on) { setCheckCond(on, false); }
  void setCheckable(bool on);
  void setImmediate(bool on);
  void setUnit(const QByteArray&) {}
  void setText(const QByteArray& text);
  void setMenuText(const QByteArray& text);
  void setGuiFactor(double f) { m_guiFactor = f; }
  void pushValue(const QVariant& v);
  void pushValue() { pushValue(QVariant()); }
  void setValue(double v) { setValueCond(v, true); }
  void setValue(int v) { setValueCond(double(v), true); }
  void setValue(char) {}
  void setValue(bool) {}
  void setValue(const QString&) {}
  void setValue(const QBitArray&) {}
  void undo() { emit sigUndo(m_previousValue); }
  void syncValue(const QVariant& v);
  void setAccess(const QByteArray& code);
  void setKeyMask(int mask) { m_keyMask = mask; }
  void syncProxy();
  void dragSetSuffix(const QByteArray& text);
  void dragSetRange(double lo, double hi);
  void dragSetDigits(int) {}
  void dragSetStepSize(double step);
  void dragSetKeyStep(double step, bool multiplicative);
  void dragSetKeyStep(double step) { dragSetKeyStep(step, false); }
  void dragSetValue(double v);
  void dragSyncValue(double v);
  void listSetIndex(int i);
  void listSyncIndex(int i);
  void lazyUpdate(const QByteArray& text);
  void syncUpdate(const QByteArray& text);
  void update(const QVariant& value);
  void fastUpdate(const QVariant& value);
  void fastUpdate() { fastUpdate(QVariant()); }

 private slots:
  void listIndexChange(int index);
  void syncTrigger();
  void syncToggle(bool on);
  void syncButton(bool on);
  void syncWidgets();
  void animateBut();
  void setValueCond(double x, bool allowSignals);
  void debugStr(const QString& s);
  void debugStr() { debugStr(QString()); }
  void debugMsg(bool on) { debugStr(on ? QStringLiteral("ON") : QStringLiteral("OFF")); }
  void buttonUp();
  void syncM2Menu();

 private:
  friend class ActionTestAccess;
  bool onGuiThread() const;
  // Runs f later on the GUI thread when called from another thread; true then.
  template <class F>
  bool handedOver(F f);
  // This Action and its proxies of the same widget type, each once.
  QList<Action*> chain();
  template <class W>
  QList<W*> bound() const;
  template <class W>
  W* firstBound() const;
  void ensureQAction(const QByteArray& text, QWidget* host);
  void addHost(QWidget* host);
  void applyPendingToolTip();
  void setTextHere(const QByteArray& text);
  void setValueCondHere(double x, bool allowSignals);
  void debugLine(const QByteArray& line);
  void touchWidgets() { ++m_widgetEpoch; }

  QPointer<QAction> m_action;
  QPointer<Action> m_proxy;
  QByteArray m_key;
  QByteArray m_pendingToolTip;
  QList<QPointer<QWidget>> m_widgets;
  QList<QPointer<QWidget>> m_hosts;
  QPointer<QMenu> m_menu;
  QKeySequence m_keys;
  Qt::ShortcutContext m_context = Qt::WindowShortcut;
  WidgetType m_widgetType = none;
  ProxyType m_proxyType = noProxy;
  NumberType m_numberType = 0;
  ZeroType m_zeroType = 0;
  QByteArray m_text;
  int m_accessLevel = 0;
  char m_accessFlags[4] = {0, 0, 0, 0};
  bool m_bound = false;
  bool m_linked = false;
  bool m_matchable = true;
  bool m_immediate = false;
  bool m_coreEvent = false;
  quint32 m_widgetEpoch = 0;
  QVariant m_value;
  QVariant m_previousValue;
  double m_guiFactor = 1.0;
  int m_keyMask = -1;
  QTimer* m_buttonUpTimer = nullptr;
  GraphicsWindow* m_graphicsWindow = nullptr;
  std::unique_ptr<LegacyItem> m_legacyItem;
  QMetaObject::Connection m_proxyActionConnection;
  QMetaObject::Connection m_proxyChangedConnection;
};
