#include "platform/CardDriver.h"

#include <pthread.h>

#include <cstring>
#include <map>
#include <new>

namespace platform {

void AutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> g(m_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool AutoResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> l(m_);
    auto ready = [this] { return signalled_; };
    if (timeoutMs == UINT32_MAX)
        cv_.wait(l, ready);
    else if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    signalled_ = false;
    return true;
}

namespace {

std::mutex g_eventsLock;
std::map<EventHandle, std::shared_ptr<AutoResetEvent>>& Events()
{
    static auto* events = new std::map<EventHandle, std::shared_ptr<AutoResetEvent>>; // threads may outlive exit
    return *events;
}
EventHandle g_nextEvent = 0x100;

} // namespace

EventHandle EventCreate()
{
    std::shared_ptr<AutoResetEvent> e(new (std::nothrow) AutoResetEvent);
    if (!e)
        return 0;
    std::lock_guard<std::mutex> g(g_eventsLock);
    const EventHandle h = g_nextEvent;
    g_nextEvent += 4;
    Events()[h] = std::move(e);
    return h;
}

std::shared_ptr<AutoResetEvent> EventObject(EventHandle handle)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    auto it = Events().find(handle);
    return it == Events().end() ? nullptr : it->second;
}

bool EventSet(EventHandle handle)
{
    std::shared_ptr<AutoResetEvent> e = EventObject(handle);
    if (!e)
        return false;
    e->Set();
    return true;
}

void EventClose(EventHandle handle)
{
    std::shared_ptr<AutoResetEvent> last;
    {
        std::lock_guard<std::mutex> g(g_eventsLock);
        auto it = Events().find(handle);
        if (it == Events().end())
            return;
        last = std::move(it->second); // freed outside the lock
        Events().erase(it);
    }
}

void NameThreadForDebugger(const char* name)
{
    if (!name)
        return;
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}

} // namespace platform
