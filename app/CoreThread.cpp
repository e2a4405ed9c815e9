#include "app/CoreThread.h"

#include "base/CoreEntries.h"

#include <QMutexLocker>

#include <algorithm>

CoreThread::CoreThread(QObject* parent) : QThread(parent) {}

CoreThread::~CoreThread()
{
    stopProcess();
    wait();
}

void CoreThread::stopProcess()
{
    {
        QMutexLocker g(&m_stopMutex);
        m_stop = true;
    }
    std::lock_guard<std::mutex> w(m_wakeMutex);
    m_wake.notify_all();
}

void CoreThread::pumpWithin(double seconds)
{
    std::lock_guard<std::mutex> w(m_wakeMutex);
    if (!(seconds > 0)) {
        // At once: a moment asked for later still holds once this pump is over.
        m_wakeNow = true;
        m_wake.notify_all();
        return;
    }
    const Clock::time_point at =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (at < m_wakeAt) {
        m_wakeAt = at;
        m_wake.notify_all();
    }
}

double CoreThread::secondsToWake()
{
    std::lock_guard<std::mutex> w(m_wakeMutex);
    if (m_wakeAt == Clock::time_point::max())
        return -1;
    return std::chrono::duration<double>(m_wakeAt - Clock::now()).count();
}

void CoreThread::run()
{
    do {
        CoreEntries::Get().processCoreEvents();
        std::unique_lock<std::mutex> w(m_wakeMutex);
        const Clock::time_point slice = Clock::now() + std::chrono::milliseconds(kTimeSliceMs);
        // An earlier moment asked for meanwhile (from another thread) cuts the sleep short too.
        while (!m_stop.load() && !m_wakeNow) {
            const Clock::time_point until = std::min(slice, m_wakeAt);
            if (Clock::now() >= until)
                break;
            m_wake.wait_until(w, until);
        }
        // A moment asked for that lies beyond this wake (the slice ended first, a window's
        // posted event woke the pump, or the pump was asked while it ran late) still holds
        // for the next sleep: a sweep's end must not wait for a further slice.
        m_wakeNow = false;
        if (m_wakeAt <= Clock::now())
            m_wakeAt = Clock::time_point::max();
    } while (!m_stop.load());
}
