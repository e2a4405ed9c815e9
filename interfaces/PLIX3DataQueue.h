// The PLIX 3 driver's frame queue: a shared list of frames, a watchdog that reports its size
// and a dispatcher that takes frames from it, each worker on its own thread. The driver builds
// it with its handlers and leaves it idle: frames reach the program through the frame entries.
// Whoever starts it starts the threads and then asks for work through the signals.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <cstdint>

// One frame: samples by channel key.
using PLIX_Frame = QMap<qint32, QList<qint16>>;
Q_DECLARE_METATYPE(PLIX_Frame)

// A worker's stop request; its waits end as soon as it is given.
class PLIX3StopFlag {
public:
    void set();
    void clear();
    bool isSet();
    // Waits up to `ms` milliseconds; true when stopped meanwhile (or already).
    bool waitFor(int ms);

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
};

class CPLIX3DataQueueWatchdog : public QObject {
    Q_OBJECT
public:
    CPLIX3DataQueueWatchdog(QList<PLIX_Frame>& frames, QMutex& mutex);
public Q_SLOTS:
    // Waits `delay` ms when positive, then reports the list's size every `period` ms until stopped.
    void doWork(int delay, int period);
    void doStop();
Q_SIGNALS:
    void updateQueue(int size);
    void workDone();

private:
    QList<PLIX_Frame>& m_frames;
    QMutex& m_mutex;
    PLIX3StopFlag m_stop;
};

class CPLIX3DataQueueDispatcher : public QObject {
    Q_OBJECT
public:
    CPLIX3DataQueueDispatcher(QList<PLIX_Frame>& frames, QMutex& mutex);
public Q_SLOTS:
    // Takes the last frame of the list and hands it on, then waits `seconds`, until stopped.
    void doWork(int seconds);
    void doStop();
Q_SIGNALS:
    void nextFrame(PLIX_Frame frame);
    void workDone();

private:
    QList<PLIX_Frame>& m_frames;
    QMutex& m_mutex;
    PLIX3StopFlag m_stop;
};

class CPLIX3DataQueue : public QObject {
    Q_OBJECT
public:
    using FrameHandler = void (*)(void* user, const PLIX_Frame& frame);
    using SizeHandler = void (*)(void* user, int entries);

    CPLIX3DataQueue(void* user, FrameHandler onFrame, SizeHandler onSize);
    // Stops the workers, quits both threads and waits for them.
    ~CPLIX3DataQueue() override;

    // The threads are not started by the queue itself.
    void startThreads();
    bool running() const;
    // Adds a frame to the shared list.
    void append(const PLIX_Frame& frame);
    int size();
    const CPLIX3DataQueueDispatcher* dispatcher() const { return m_dispatcher; }

Q_SIGNALS:
    void watchdogWork(int delay, int period);
    void watchdogStop();
    void dispatchWork(int seconds);
    void dispatchStop();

private Q_SLOTS:
    void HandleQueueSize(int entries);
    void HandleData(PLIX_Frame frame);
    void HandleWatchdogWorkDone();
    void HandleDispatcherWorkDone();

private:
    QThread m_watchdogThread, m_dispatcherThread;
    QMutex m_mutex;
    QList<PLIX_Frame> m_frames;
    void* m_user;
    FrameHandler m_onFrame;
    SizeHandler m_onSize;
    CPLIX3DataQueueWatchdog* m_watchdog;
    CPLIX3DataQueueDispatcher* m_dispatcher;
};
