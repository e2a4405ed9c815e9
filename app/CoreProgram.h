#pragma once
// The program object's base: at once the control registry, the event queue to the core and
// the owner of the program-wide objects (program state, settings). It starts the program,
// answers every request to quit, keeps the windows' front order and arrangement, and offers
// the program-wide services that windows and the core call: log lines, the logo and about
// box, the help pages, the bug report and the tool-tip switch. The main program class derives
// from it and builds the windows.
#include "app/ActionQueue.h"
#include "app/CoreDialog.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVector>
#include <functional>

class PState;
class QDialog;
class QKeyEvent;
class QLabel;
class QMenu;

// Swallows every mouse button release and key press of the object it watches and hides it
// when it is a dialog; every other event passes.
class EventEater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// What the program object needs of the program settings, which live in a higher folder:
// the main class fills it right after it has built the settings object.
struct ProgramSettings {
    std::function<QString()> file;        // the settings file chosen at start
    std::function<bool()> storeOnQuit;    // "StoreOnQuit_Setup"
    std::function<bool()> verifyQuit;     // "VerifyQuit_Setup"
    std::function<bool()> neverStored;    // the file has never been stored
    std::function<bool()> noADBoard;      // no AD/DA board configured
    std::function<bool()> store;          // writes every setting to the file
};

class CoreProgram : public ActionQueue, public WindowHost {
    Q_OBJECT
public:
    static constexpr const char* kBusyText =
        "Program cannot quit now: busy with some operation (possibly use STOP) !";

    explicit CoreProgram(const QString& applicationName, QObject* parent = nullptr);
    // Waits for the core thread before anything of the program goes.
    ~CoreProgram() override;

    static CoreProgram* instance();
    PState* pstate() const;
    QByteArray appName() const { return m_appName; }
    QString bootTime() const { return m_bootTime; }

    // ---- settings
    void setSettings(const ProgramSettings& settings);
    const ProgramSettings& settings() const { return m_settings; }
    // Keeps every (key, value) of the settings file as it is now, so that "Exit" without saving
    // can put it back; also remembers whether the file existed and could be read.
    void takeSettingsSnapshot();
    // Puts the settings file back as the snapshot found it; false when it could not.
    bool restoreSettingsSnapshot();
    const QList<QPair<QString, QVariant>>& settingsSnapshot() const { return m_snapshot; }

    // ---- log lines for the user: notebook, and error log pane for errors
    static void note(const QString& line);
    static void error(const QString& line);
    static void critical(const QString& line);
    // The notebook lives in a higher folder; the program points these lines at it. Until
    // then they take the core's notebook entries.
    enum class LogKind { Plain, Error, Critical };
    using LogSink = void (*)(LogKind kind, const QString& line);
    static void setLogSink(LogSink sink);
    // The core's bridge for its progress texts.
    static void LogoText(const char* text);

    // ---- WindowHost
    bool isTiledWindow(const QByteArray& name) const override { return m_tiledWindows.contains(name); }
    bool toolTipsShown() const override { return m_toolTipsShown; }
    bool toolTipsBlocked() const override { return m_toolTipsBlocked; }
    bool storeOnQuit() const override { return m_storeOnQuit; }
    void showNextDialog(CoreDialog* current) override;
    // A window opening for the first time goes where it hides no control of the shown
    // arranged windows (over a plot, on empty screen), or the fewest where none such is.
    bool placeFirst(CoreDialog* window) override;
    void frameArrived(CoreDialog* window) override;
    // A window opened over the Control window's start rows (its stimulus and protocol pools)
    // goes where it leaves them free and hides the fewest other controls, smaller where only
    // that finds such a place, its contents scrolling.
    void keepClearOfStart(CoreDialog* window) override;
    // A plain dialog fitted on the screen that lies over the start rows (a picker taller than
    // the screen) goes into the larger room below or beside the Control window, its contents
    // scrolling: a modal one would otherwise hide them until it is closed.
    void keepDialogClearOfStart(QWidget* dialog);
    // A shown window's frame may have changed: where it is one the arrangement placed and its
    // frame is not the size the arrangement took it for, the arrangement is taken again.
    void frameChanged(CoreDialog* window) override;
    // Whether `window`, where it lies, hides no control of the other shown arranged windows
    // and has none of its own (when shown) under their frames.
    bool liesClear(const QWidget* window) const;
    // Keys reach the Actions only through the key bindings editor, which the program class
    // builds; without it no key is taken (WindowHost::handleKey).

    // ---- windows (front order, arrangement, copy and print)
    QPointer<QWidget> findWindow(const QByteArray& name) const;
    const QList<QByteArray>& frontWindows() const { return m_frontWindows; }
    const QList<QByteArray>& hiddenWindows() const { return m_hiddenWindows; }
    QByteArray frontWindow() const { return m_frontWindow; }
    const QList<QByteArray>& tiledWindows() const { return m_tiledWindows; }
    static bool canPrintFront(QWidget** window);
    static void printWindow(QWidget* window);
    QMenu* editMenu() const;
    QWidget* controlWindow() const { return m_control.data(); }

    // ---- logo box (built on first use)
    QDialog* logoBox() const;
    QLabel* logoText() const;

    bool quitQueryOpen() const { return m_quitQuery; }

    // The data file object (it lives in a higher folder; the main class builds it).
    void setBundle(QObject* bundle) { m_bundle = bundle; }
    QObject* bundle() const { return m_bundle.data(); }

    // Links a signal to a slot whose caller must wait for the receiver (a protocol step on
    // the core thread waiting for a window). A blocking queued connection deadlocks when the
    // signal is emitted on the receiver's own thread, so the link calls directly there and
    // waits across threads only.
    template <class Sender, class S, class... SigArgs, class R, class... SlotArgs>
    static QMetaObject::Connection connectBlocking(Sender* sender, void (S::*signal)(SigArgs...), R* receiver,
                                                   void (R::*slot)(SlotArgs...))
    {
        QPointer<R> guard(receiver);
        return QObject::connect(sender, signal, receiver, [guard, slot](SigArgs... args) {
            R* r = guard.data();
            if (!r)
                return;
            if (QThread::currentThread() == r->thread())
                (r->*slot)(args...);
            else
                QMetaObject::invokeMethod(r, [r, slot, args...] { (r->*slot)(args...); },
                                          Qt::BlockingQueuedConnection);
        }, Qt::DirectConnection);
    }

signals:
    void sigStartup();
    void sigGuiReady();
    void sigGuiQuits();
    void sigSaveFiles(bool* cancel);
    void sigTerminate();
    void sigLastKey(QKeyEvent* event);
    void sigToolEvent(QEvent* event, QWidget* window);

public slots:
    bool queryQuit();
    virtual void startup();
    void terminate();
    void activate(Qt::ApplicationState state);
    void about();
    void hideLogo();
    void showLogo(const QString& text);
    void showLogo(const QByteArray& text);
    void openDownloadPage();
    void openSupportPage();
    void reportBug();
    void toggleToolTip(bool on);
    void blockToolTips(bool on);
    void flushLogo(const QString& text);

    // Window arrangement and the Edit menu.
    void listDialog(const QByteArray& name, QEvent* event);
    void raiseAll();
    void showAll();
    void hideAll();
    void showApp();
    virtual void placeDialogs();
    void adjustDialogs();
    void placeDialog(const QByteArray& name, int corner);
    void copyFrontDialog();
    void registerEditMenu();
    void adjustMenus(const QByteArray& name);
    void adjustEditMenu();

    virtual void aboutToQuit() {}
    virtual void setupMenus() {}

public:
    // The quit question itself (after the busy and re-entry checks): true to go on quitting.
    bool askQuit();
    // The mail link of the bug report.
    QString bugReportLink() const;
    static const char* const kSupportPage;
    static const char* const kDownloadPage;
    static const char* const kSupportMail;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    void setControlWindow(QWidget* control) { m_control = control; }
    void setTiledWindows(const QList<QByteArray>& names) { m_tiledWindows = names; }
    // Registers a window with the pool and connects its activation to the Edit menu.
    void registerWindow(QWidget* window, bool legacy);

private slots:
    void bundlePacking(bool packing);

private:
    void resolveArrangement(const QVector<QWidget*>& handled);
    // Takes the arrangement again where a window it placed has since got another frame size,
    // while the user has moved none of them.
    void recheckArrangement();
    // The arrangement once more, after the events already queued (frames that come together).
    void arrangeAgainLater();
    // The user took over the windows: their frames are theirs from now on.
    void endArrangementWatch();
    void buildLogo();
    bool busy() const;

    QPointer<PState> m_state;
    QPointer<QObject> m_bundle;
    ProgramSettings m_settings;
    QList<QByteArray> m_tiledWindows;
    QList<QPointer<QWidget>> m_awaitedFrames;  // windows the last arrangement placed before their frame came
    bool m_arrangeQueued = false;
    // The frame sizes the last arrangement placed its windows by, and where it left them.
    QHash<QWidget*, QSize> m_reliedFrames;
    QHash<QWidget*, QPoint> m_arrangedPlaces;
    int m_rearrangements = 0;
    bool m_rearranging = false;
    QList<QPair<QString, QVariant>> m_snapshot;
    QString m_snapshotFile;
    bool m_snapshotFileExisted = false;
    bool m_snapshotReadable = false;
    bool m_storeOnQuit = true;
    QPointer<QDialog> m_logoBox;
    QPointer<QLabel> m_logoText;
    QPointer<QLabel> m_logoPicture;
    QPointer<QWidget> m_control;
    QPointer<QMenu> m_editMenu;
    QList<QByteArray> m_frontWindows;
    QList<QByteArray> m_hiddenWindows;
    QByteArray m_frontWindow;
    QByteArray m_appName;
    QString m_bootTime;
    bool m_toolTipsShown = true;
    bool m_toolTipsBlocked = false;
    bool m_quitQuery = false;
    bool m_closing = false;
};
