#pragma once
// The seam between the USB device library's PCI card family and the card's
// own kernel driver: open a card device by name, send buffered I/O control
// requests, and the auto-reset events through which the driver signals filled
// memory segments and hardware errors. Linux has no such driver;
// CardDriverSim stands in for it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// An auto-reset event: Set wakes one waiter (or the next one to wait) and the
// event returns to unsignalled when that wait ends.
class AutoResetEvent {
public:
    void Set();
    // Waits up to timeoutMs (UINT32_MAX: no limit); true when signalled.
    bool Wait(uint32_t timeoutMs);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// Events are passed to the driver as 8-byte handles. A handle names its event
// until closed; whoever took the object (a driver that registered it, a thread
// that waits on it) keeps it alive past the close, as the system's kernel does.
using EventHandle = uint64_t; // 0 = no event
EventHandle EventCreate();    // unsignalled; 0 when out of resources
std::shared_ptr<AutoResetEvent> EventObject(EventHandle handle); // null for an unknown handle
bool EventSet(EventHandle handle);
void EventClose(EventHandle handle);

class CardDriver {
public:
    using File = int64_t;
    static constexpr File kInvalidFile = -1;

    virtual ~CardDriver() = default;
    // kInvalidFile when no device of that name can be opened.
    virtual File Open(const std::string& name) = 0;
    virtual void Close(File file) = 0;
    // True when the driver carried out the request (bytes written to `out` in *returned).
    virtual bool IoControl(File file, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                           uint32_t* returned) = 0;
    // The events the card's driver is given come from the system; a stand-in
    // may refuse some to show what a machine out of resources does.
    virtual EventHandle CreateEvent() { return EventCreate(); }
};

// What a machine without the card's driver has: no device opens.
class CardDriverNone : public CardDriver {
public:
    File Open(const std::string&) override { return kInvalidFile; }
    void Close(File) override {}
    bool IoControl(File, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t* returned) override
    {
        if (returned)
            *returned = 0;
        return false;
    }
};

// Names the calling thread for debuggers and system tools; names longer than
// the system allows (15 characters) are cut.
void NameThreadForDebugger(const char* name);

} // namespace platform
