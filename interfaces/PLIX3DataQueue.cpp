#include "interfaces/PLIX3DataQueue.h"

#include <QtCore/QMutexLocker>

#include <algorithm>

void PLIX3StopFlag::set()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
    m_wake.wakeAll();
}

void PLIX3StopFlag::clear()
{
    QMutexLocker lock(&m_mutex);
    m_stop = false;
}

bool PLIX3StopFlag::isSet()
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

bool PLIX3StopFlag::waitFor(int ms)
{
    QMutexLocker lock(&m_mutex);
    if (!m_stop && ms > 0)
        m_wake.wait(&m_mutex, static_cast<unsigned long>(ms));
    return m_stop;
}

CPLIX3DataQueueWatchdog::CPLIX3DataQueueWatchdog(QList<PLIX_Frame>& frames, QMutex& mutex)
    : m_frames(frames), m_mutex(mutex)
{
}

void CPLIX3DataQueueWatchdog::doWork(int delay, int period)
{
    bool stopped = delay > 0 && m_stop.waitFor(delay);
    while (!stopped) {
        int size;
        {
            QMutexLocker lock(&m_mutex);
            size = m_frames.size();
        }
        Q_EMIT updateQueue(size);
        stopped = m_stop.waitFor(period);
    }
    m_stop.clear();
    Q_EMIT workDone();
}

void CPLIX3DataQueueWatchdog::doStop()
{
    m_stop.set();
}

CPLIX3DataQueueDispatcher::CPLIX3DataQueueDispatcher(QList<PLIX_Frame>& frames, QMutex& mutex)
    : m_frames(frames), m_mutex(mutex)
{
}

void CPLIX3DataQueueDispatcher::doWork(int seconds)
{
    bool stopped = m_stop.isSet();
    while (!stopped) {
        bool have = false;
        PLIX_Frame frame;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_frames.isEmpty()) {
                frame = m_frames.takeLast();
                have = true;
            }
        }
        if (have)
            Q_EMIT nextFrame(frame);
        // An empty list with no pause asked for would turn the loop into a spin.
        stopped = m_stop.waitFor(std::max(seconds * 1000, have ? 0 : 1));
    }
    m_stop.clear();
    Q_EMIT workDone();
}

void CPLIX3DataQueueDispatcher::doStop()
{
    m_stop.set();
}

CPLIX3DataQueue::CPLIX3DataQueue(void* user, FrameHandler onFrame, SizeHandler onSize)
    : m_user(user),
      m_onFrame(onFrame),
      m_onSize(onSize),
      m_watchdog(new CPLIX3DataQueueWatchdog(m_frames, m_mutex)),
      m_dispatcher(new CPLIX3DataQueueDispatcher(m_frames, m_mutex))
{
    qRegisterMetaType<PLIX_Frame>("PLIX_Frame");
    m_watchdog->moveToThread(&m_watchdogThread);
    m_dispatcher->moveToThread(&m_dispatcherThread);
    // The queue deletes its workers itself once both threads have ended: a worker deleted by
    // its own thread's end could be deleted while a stop request from here is setting its flag.
    connect(this, &CPLIX3DataQueue::watchdogWork, m_watchdog, &CPLIX3DataQueueWatchdog::doWork);
    // A worker's thread is busy in its work loop, so a stop queued there would never be
    // seen: the request sets the worker's flag from the caller's thread.
    connect(this, &CPLIX3DataQueue::watchdogStop, m_watchdog, &CPLIX3DataQueueWatchdog::doStop,
            Qt::DirectConnection);
    connect(m_watchdog, &CPLIX3DataQueueWatchdog::updateQueue, this, &CPLIX3DataQueue::HandleQueueSize);
    connect(m_watchdog, &CPLIX3DataQueueWatchdog::workDone, this, &CPLIX3DataQueue::HandleWatchdogWorkDone);
    connect(this, &CPLIX3DataQueue::dispatchWork, m_dispatcher, &CPLIX3DataQueueDispatcher::doWork);
    connect(this, &CPLIX3DataQueue::dispatchStop, m_dispatcher, &CPLIX3DataQueueDispatcher::doStop,
            Qt::DirectConnection);
    connect(m_dispatcher, &CPLIX3DataQueueDispatcher::nextFrame, this, &CPLIX3DataQueue::HandleData);
    connect(m_dispatcher, &CPLIX3DataQueueDispatcher::workDone, this,
            &CPLIX3DataQueue::HandleDispatcherWorkDone);
}

CPLIX3DataQueue::~CPLIX3DataQueue()
{
    // Waiting for a thread whose worker still loops would never end.
    Q_EMIT watchdogStop();
    Q_EMIT dispatchStop();
    m_watchdogThread.quit();
    m_dispatcherThread.quit();
    m_watchdogThread.wait();
    m_dispatcherThread.wait();
    delete m_watchdog;
    delete m_dispatcher;
}

void CPLIX3DataQueue::startThreads()
{
    m_watchdogThread.start();
    m_dispatcherThread.start();
}

bool CPLIX3DataQueue::running() const
{
    return m_watchdogThread.isRunning() || m_dispatcherThread.isRunning();
}

void CPLIX3DataQueue::append(const PLIX_Frame& frame)
{
    QMutexLocker lock(&m_mutex);
    m_frames.append(frame);
}

int CPLIX3DataQueue::size()
{
    QMutexLocker lock(&m_mutex);
    return m_frames.size();
}

void CPLIX3DataQueue::HandleQueueSize(int entries)
{
    if (m_onSize)
        m_onSize(m_user, entries);
}

void CPLIX3DataQueue::HandleData(PLIX_Frame)
{
    // The frames' samples reach the program through the frame entries, not from here.
}

void CPLIX3DataQueue::HandleWatchdogWorkDone()
{
    m_watchdogThread.quit();
}

void CPLIX3DataQueue::HandleDispatcherWorkDone()
{
    m_dispatcherThread.quit();
}
