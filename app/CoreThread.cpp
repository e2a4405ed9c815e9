#include "app/CoreThread.h"

#include "base/CoreEntries.h"

#include <QMutexLocker>

CoreThread::CoreThread(QObject* parent) : QThread(parent) {}

CoreThread::~CoreThread()
{
    stopProcess();
    wait();
}

void CoreThread::stopProcess()
{
    QMutexLocker g(&m_stopMutex);
    m_stop = true;
}

void CoreThread::run()
{
    do {
        CoreEntries::Get().processCoreEvents();
        msleep(kTimeSliceMs);
    } while (!m_stop.load());
}
