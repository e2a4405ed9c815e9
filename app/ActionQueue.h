#pragma once
// The road of core events from the Qt layer to the core: a mutexed list of event texts,
// the thread the core runs on, a coarse timer on the GUI thread that synchronises the
// windows with the core, and the plain entries through which the core takes its events.
#include "app/ActionPool.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <cstdint>

class CoreThread;
class QEvent;
class QResizeEvent;

class ActionQueue : public ActionPool {
    Q_OBJECT
public:
    static constexpr int kSyncSliceMs = 5;
    // The core takes a text into a buffer of this size: at most 1023 characters and a NUL.
    static constexpr int32_t kEventBufferSize = 1024;

    explicit ActionQueue(QObject* parent = nullptr);
    // Stops the core thread and waits for it, then discards the waiting events.
    ~ActionQueue() override;

    static ActionQueue* instance();
    static CoreThread* coreThread();
    // From any thread (a board's end of run): the core's next pump at once; nothing once the
    // queue has gone.
    static void WakeCore();

    bool coreEnabled() const { return m_coreEnabled.load(); }
    void setCoreEnabled(bool on) { m_coreEnabled = on; }
    bool running() const { return m_running.load(); }
    int waitingEvents() const;

    // Shutdown: disables the core, stops the queue and waits for the core thread to end,
    // delivering meanwhile the calls it hands to this thread (an alert it waits on), so
    // that nothing the core uses is destroyed under a pump cycle. The core stays disabled.
    void shutdownCore();

    // Fills the core's entry table with the entries below (the other entries are kept).
    static void InstallEntries();
    // Entries of the core's entry table; each does nothing (false, 0) without a queue.
    static uint8_t KeyModifiers();
    static void ProcessCoreEvents();
    static void ProcessEvents();
    static bool TakeNextEvent(char* buffer, int32_t size, int32_t* length);
    static void EventDone(const char* text);

signals:
    void sigLegacySync();
    void sigProtEvent();
    void sigWasSynced();
    void sigMacroRec(const QByteArray& event);
    void sigDoneEvent(const QByteArray& event);
    void sigBackdoorOpen();

public slots:
    void postEvent(const QByteArray& event);
    void startQueue(bool mCoreEnabled = true);
    void stopQueue(bool mCoreEnabled = false);
    void processQtEvents();
    void processCoreEvents();
    void eventHandler(const QString& windowName, QEvent* event);
    // The form the windows' sigCoreEvent reaches.
    void eventHandler(const QByteArray& windowName, QEvent* event);
    void postResize(const QString& windowName, QResizeEvent* event);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool take(char* buffer, int32_t size, int32_t* length);

    std::atomic<bool> m_coreEnabled{false};
    std::atomic<bool> m_running{false};
    int m_timerId = 0;
    bool m_guiReadyPending = true;
    QList<QByteArray> m_events;
    mutable QMutex m_eventMutex;
    // Held from queueing an event to the end of its sigMacroRec, so that recorders see the
    // events in queue order; recursive, so that a direct receiver may post.
    QRecursiveMutex m_postOrder;
    CoreThread* m_thread;
};
