#pragma once
// The base of every program window: its name (the prefix of its control keys,
// its settings group and its Windows menu entry), its geometry, visibility and
// corner in the settings file, its window events for the core, tool tips from
// the functions data base, and the keys it does not use itself.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

class ActionPool;
class CoreDialog;
class QKeyEvent;
class QScrollArea;

// What a window needs of the program object. The program object implements it
// next to being the pool; without it a window keeps the defaults below.
class WindowHost {
 public:
  virtual ~WindowHost();
  virtual bool isTiledWindow(const QByteArray& name) const { return false; }
  virtual bool toolTipsShown() const { return true; }
  virtual bool toolTipsBlocked() const { return false; }
  virtual bool storeOnQuit() const { return true; }
  virtual void showNextDialog(CoreDialog* current) {}
  // The first place of a window shown for the first time with no place of its own (none
  // stored, none chosen by the program); true when the host placed it, else it is centred.
  virtual bool placeFirst(CoreDialog* window) { return false; }
  // The window manager has framed `window` for the first time.
  virtual void frameArrived(CoreDialog* window) {}
  // `window`, not one of the arranged windows, is being shown where it would lie over a
  // start row of the window the user starts recordings in: the host may move it off them.
  virtual void keepClearOfStart(CoreDialog* window) {}
  // The shown `window` looked at its place: its frame or size may have changed.
  virtual void frameChanged(CoreDialog* window) {}
  // The key bindings decide; true when the key was used. An empty window name
  // stands for a key caught by a window's key filter.
  virtual bool handleKey(QKeyEvent* event, const QByteArray& windowName) { return false; }
};

class CoreDialog : public QDialog {
  Q_OBJECT
 public:
  // The program object: the pool, with the signals sigGuiReady() and
  // sigGuiQuits() and the slots eventHandler(QByteArray,QEvent*) and
  // listDialog(QByteArray,QEvent*) where it has them.
  explicit CoreDialog(ActionPool* program);
  ~CoreDialog() override;

  static constexpr const char* kClassName = "CoreDialog";
  static const char* delimiter() { return ": "; }

  // The settings file the windows keep their groups in; the program object
  // points this at the chosen settings file.
  using SettingsFileOf = QString (*)();
  static void setSettingsFileOf(SettingsFileOf fn);
  static QString settingsFile();

  void setName(const QByteArray& name);
  QByteArray name() const { return m_name; }
  int corner() const { return m_corner; }
  bool isShown() const { return m_shown; }
  bool isQuitting() const { return m_quitting; }
  bool settingsKnown() const { return m_settingsKnown; }
  ActionPool* program() const { return m_program; }

  void disconnectCoreEvents();
  void center();
  void placeAtCorner(int corner);
  void makeModal();
  // A window that may be taller than a small screen: shown there, its contents scroll inside
  // it rather than reaching past the screen's edge.
  void setScrollsWhenTall(bool on) { m_mayScroll = on; }
  // Lets the window shrink to `room` for its client part, its contents scrolling where they
  // need more: for a place beside windows that must stay free.
  void scrollToRoom(const QSize& room);
  // Closed for want of room on the screen, while the program starts or arranges its windows:
  // hidden, and stored as closed at the quit, without a close for the core (no user closed it). The next
  // showFront places the window where it hides the fewest controls of the others (the host's
  // placeFirst).
  void putAway();
  void setPutAway(bool on) { m_putAway = on; }
  bool isPutAway() const { return m_putAway; }

  virtual void relayout() {}
  virtual bool canPrint() { return false; }
  virtual void print() {}
  virtual bool canCopy() { return false; }
  virtual void copy() {}

 public slots:
  virtual void showFront();
  // Moves (and if need be shrinks) the window onto its screen's available area.
  void placeOnScreen();
  // A first place chosen by the program: the first show keeps it instead of centring.
  void placeAt(const QPoint& topLeft);
  virtual void toggleShow(bool show);
  virtual void readSettings();
  virtual void writeSettings();
  virtual void initGUI();
  virtual void opened(const QByteArray& windowName) {}
  virtual void closed(const QByteArray& windowName) {}
  void weQuit() { m_quitting = true; }

 signals:
  void sigCoreEvent(const QByteArray& windowName, QEvent* event);
  void sigActivated(const QByteArray& windowName);
  void sigDeactivated(const QByteArray& windowName);
  void sigDlgOpened(const QByteArray& windowName);
  void sigDlgClosed(const QByteArray& windowName);
  void sigAppShow();
  void sigWriteSettings();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  WindowHost* host() const;

 private:
  void showToolTip(QEvent* e);
  void scrollWithin(const QSize& room);
  void fitScrolled();
  int scrollBarWidth() const;

  ActionPool* m_program;
  QByteArray m_name;
  int m_corner = -1;
  bool m_shown = false;
  bool m_quitting = false;
  bool m_settingsKnown = false;
  bool m_firstShow = true;
  bool m_placed = false;
  bool m_mayScroll = false;
  bool m_putAway = false;
  bool m_framed = false;
  QScrollArea* m_scroll = nullptr;
  bool m_scrollFixed = false;
  QSize m_room;
};
