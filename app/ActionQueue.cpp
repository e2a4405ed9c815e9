#include "app/ActionQueue.h"

#include "app/CoreProgram.h"
#include "app/CoreThread.h"
#include "app/EventUtil.h"
#include "base/CoreEntries.h"
#include "base/LinkRegister.h"
#include "base/ModDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMutexLocker>
#include <QResizeEvent>
#include <QTimerEvent>
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

// The queue and its thread as the entries find them. The core thread reads them; they are
// cleared only after that thread has ended (the queue joins it before it goes).
std::atomic<ActionQueue*> gQueue{nullptr};
std::atomic<CoreThread*> gThread{nullptr};
// Held by a wake from another thread while it uses the thread, and by the queue while it
// lets the thread go.
std::mutex gWakeLock;

const QByteArray kSystemWindow = QByteArrayLiteral("SystemEvent Window ");

}  // namespace

ActionQueue::ActionQueue(QObject* parent) : ActionPool(parent), m_thread(new CoreThread(this))
{
    gQueue = this;
    gThread = m_thread;
    connect(this, &ActionQueue::sigPostEvent, this, &ActionQueue::postEvent, Qt::DirectConnection);
}

ActionQueue::~ActionQueue()
{
    shutdownCore();
    disconnect();
    gQueue = nullptr;
    {
        std::lock_guard<std::mutex> g(gWakeLock);
        gThread = nullptr;
    }
    QMutexLocker g(&m_eventMutex);
    m_events.clear();
}

ActionQueue* ActionQueue::instance() { return gQueue.load(); }
CoreThread* ActionQueue::coreThread() { return gThread.load(); }

void ActionQueue::WakeCore()
{
    std::lock_guard<std::mutex> g(gWakeLock);
    if (CoreThread* t = gThread.load())
        t->pumpWithin(0);
}
QG_LINK_SIGNALS("ActionQueue", []() -> QObject* { return ActionQueue::instance(); }, sigProtEvent, sigMacroRec,
                sigWasSynced);

void ActionQueue::InstallEntries()
{
    CoreEntries::Table t = CoreEntries::Get();
    t.keyModifiers = &ActionQueue::KeyModifiers;
    t.processCoreEvents = &ActionQueue::ProcessCoreEvents;
    t.processEvents = &ActionQueue::ProcessEvents;
    t.takeNextEvent = &ActionQueue::TakeNextEvent;
    t.eventDone = &ActionQueue::EventDone;
    CoreEntries::Install(t);
}

int ActionQueue::waitingEvents() const
{
    QMutexLocker g(&m_eventMutex);
    return m_events.size();
}

// ---------------------------------------------------------------------------------------------
// Posting and taking

void ActionQueue::postEvent(const QByteArray& event)
{
    if (event.isEmpty())
        return;
    QMutexLocker order(&m_postOrder);
    {
        QMutexLocker g(&m_eventMutex);
        m_events.append(event);
    }
    // The core's pump takes one event per round: a posted event wakes it at once rather than
    // after the time slice, so that a window's few events between two sweeps do not hold the
    // next sweep for a slice each.
    if (m_thread)
        m_thread->pumpWithin(0);
    emit sigMacroRec(event);
}

bool ActionQueue::take(char* buffer, int32_t size, int32_t* length)
{
    QByteArray text;
    {
        QMutexLocker g(&m_eventMutex);
        if (!m_events.isEmpty())
            text = m_events.takeFirst();
    }
    if (text.isEmpty()) {
        emit sigProtEvent();
        return false;
    }
    if (fireCoreEvent(text) || weUpdate(text)) {
        // The round ends with the event its handler took, before the protocol's tick: the
        // next round follows at once, or a sweep due now would wait for the time slice.
        if (m_thread)
            m_thread->pumpWithin(0);
        return false;
    }
    *length = int32_t(std::min<qsizetype>(text.size(), INT32_MAX));
    const int32_t n = std::min(*length, size - 1);
    std::memcpy(buffer, text.constData(), size_t(n));
    buffer[n] = 0;
    emit sigBackdoorOpen();
    return true;
}


// ---------------------------------------------------------------------------------------------
// Starting and stopping

void ActionQueue::startQueue(bool mCoreEnabled)
{
    m_coreEnabled = mCoreEnabled;
    if (mCoreEnabled)
        m_thread->start(QThread::InheritPriority);
    if (m_timerId == 0)
        m_timerId = startTimer(kSyncSliceMs, Qt::CoarseTimer);
    m_running = true;
}

void ActionQueue::stopQueue(bool mCoreEnabled)
{
    if (!m_running.load())
        return;
    if (m_coreEnabled.load() || mCoreEnabled)
        m_thread->stopProcess();
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
    m_running = false;
    m_coreEnabled = mCoreEnabled;
}

void ActionQueue::shutdownCore()
{
    m_coreEnabled = false;
    stopQueue(false);
    m_thread->stopProcess();
    // A core thread may be blocked in a call it handed to this thread (an alert box, a
    // query): keep delivering those while waiting, or the two threads wait for each other.
    const bool serve = QCoreApplication::instance() && QThread::currentThread() == thread();
    while (!m_thread->wait(serve ? 5 : ULONG_MAX)) {
        if (serve)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    m_coreEnabled = false;
}

// ---------------------------------------------------------------------------------------------
// The core's pump and the timer

void ActionQueue::processQtEvents() { QCoreApplication::sendPostedEvents(); }

void ActionQueue::processCoreEvents()
{
    if (m_coreEnabled.load())
        ModDialog::ProcessEvents();
}

void ActionQueue::timerEvent(QTimerEvent*)
{
    processQtEvents();
    if (!m_coreEnabled.load())
        return;
    synchronize();
    emit sigWasSynced();
    if (m_guiReadyPending) {
        m_guiReadyPending = false;
        emit sigLegacySync();
    }
}

// ---------------------------------------------------------------------------------------------
// Window-system events

void ActionQueue::eventHandler(const QString& windowName, QEvent* event)
{
    if (windowName.isEmpty() || !event)
        return;
    const QByteArray head = kSystemWindow + windowName.toLatin1();
    switch (event->type()) {
    case QEvent::Show: postEvent(head + " Show"); break;
    case QEvent::Close: postEvent(head + " Hide"); break;
    case QEvent::WindowActivate: postEvent(head + " Activate"); break;
    case QEvent::WindowDeactivate: postEvent(head + " Deactivate"); break;
    case QEvent::Resize: postResize(windowName, static_cast<QResizeEvent*>(event)); break;
    default: break;
    }
}

void ActionQueue::eventHandler(const QByteArray& windowName, QEvent* event)
{
    eventHandler(QString::fromLatin1(windowName), event);
}

void ActionQueue::postResize(const QString& windowName, QResizeEvent* event)
{
    if (windowName.isEmpty() || !event)
        return;
    const QSize size = event->size();
    postEvent(kSystemWindow + windowName.toLatin1() + " Resize " + QByteArray::number(size.width()) +
              QByteArray::number(size.height()).rightJustified(6, ' '));
}

// ---------------------------------------------------------------------------------------------
// Entries of the core's entry table

uint8_t ActionQueue::KeyModifiers()
{
    return CoreProgram::instance() ? EventUtil::CoreModifiers() : 0;
}

void ActionQueue::ProcessCoreEvents()
{
    if (ActionQueue* q = gQueue.load())
        q->processCoreEvents();
}

void ActionQueue::ProcessEvents()
{
    ActionQueue* q = gQueue.load();
    if (!q)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    q->processCoreEvents();
}

bool ActionQueue::TakeNextEvent(char* buffer, int32_t size, int32_t* length)
{
    if (length)
        *length = 0;
    ActionQueue* q = gQueue.load();
    if (!q || !buffer || size < 1 || !length)
        return false;
    buffer[0] = 0;
    return q->take(buffer, size, length);
}

void ActionQueue::EventDone(const char* text)
{
    if (ActionQueue* q = gQueue.load())
        emit q->sigDoneEvent(QByteArray(text ? text : ""));
}
