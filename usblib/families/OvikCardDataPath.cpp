// The card's data path: the data-available thread hands each filled segment
// (or, with the digital trigger armed, its triggered part) to the channel
// blocks and the data callback, in place in the driver's segment memory; the
// hardware-error thread turns the driver's error signals into texts; the
// buffer thread lets the channel blocks call their consumer.
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikCardContext.h"

#include "usblib/UsbBytes.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <vector>

namespace ovikcard {

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kForever = UINT32_MAX;

// The ring as the driver laid it out at the load; the thread keeps its own
// copy so that a later layout query cannot change it under the thread.
struct Ring {
    uint32_t count = 0;
    std::vector<uint16_t*> segments;
};

void Deliver(OvikCardContext* card, const std::shared_ptr<platform::AutoResetEvent>& buffer, uint16_t* words,
             uint32_t count)
{
    const uint32_t bytes = count * 2;
    if (bytes && dev_DacqHasChannelBlocks(card->record)) {
        DacqPushRawBlock(card->record, words, bytes); // a refused block is lost for the channel blocks only
        if (buffer)
            buffer->Set(); // their consumer hears of the frames while sampling runs, not only at the close
    }
    dev_DacqPassData(card->record, reinterpret_cast<uint8_t*>(words), bytes);
}

void ProcessSegment(OvikCardContext* card, const Ring& ring, const std::shared_ptr<platform::AutoResetEvent>& buffer)
{
    uint32_t index = card->segmentIndex;
    if (index >= ring.count)
        index = 0;
    uint16_t* segment = ring.segments[index];
    card->segmentIndex = index + 1;
    const uint32_t c = 1u << (card->channelCode & 31);
    const uint32_t w = c * (card->rate / 10);
    const uint32_t f = w / c;
    const uint32_t mask = card->triggerMask;
    if (mask == 0) {
        Deliver(card, buffer, segment, w);
        return;
    }
    const int64_t due = card->framesDue;
    if (due > int64_t(f)) {
        card->framesDue = due - f;
        Deliver(card, buffer, segment, w);
        return;
    }
    if (due > 0) {
        card->framesDue = 0;
        Deliver(card, buffer, segment, uint32_t(due) * c); // the rest of this segment is not searched
        return;
    }
    const uint32_t value = card->triggerValue;
    for (uint32_t k = 0; k < f; ++k) {
        if ((segment[k * c + c - 1] & mask) != value)
            continue;
        const uint32_t left = f - k;
        const uint32_t period = card->triggerPeriod;
        uint32_t frames = period;
        if (period > left) {
            frames = left;
            card->framesDue = int64_t(period) - left;
        } else {
            card->framesDue = 0;
        }
        Deliver(card, buffer, segment + size_t(k) * c, frames * c);
        return;
    }
}

// The thread's last act on the context: after it, a destroyed context may be freed.
void Leave(OvikCardContext* card, const std::shared_ptr<std::atomic<bool>>& done)
{
    bool free = false;
    {
        std::lock_guard<std::mutex> g(card->lifeLock);
        done->store(true);
        free = --card->liveWorkers == 0 && card->destroyPending;
        card->workerLeft.notify_all();
    }
    if (free)
        delete card;
}

void DataAvailableThread(OvikCardContext* card, std::shared_ptr<platform::AutoResetEvent> event,
                         std::shared_ptr<platform::AutoResetEvent> buffer, Ring ring,
                         std::shared_ptr<std::atomic<bool>> done)
{
    platform::NameThreadForDebugger("DataAvailableThread");
    while (!card->stop) {
        event->Wait(kForever);
        if (card->stop)
            break;
        ProcessSegment(card, ring, buffer);
    }
    Leave(card, done);
}

void BufferThread(OvikCardContext* card, std::shared_ptr<platform::AutoResetEvent> event,
                  std::shared_ptr<std::atomic<bool>> done)
{
    platform::NameThreadForDebugger("BufferThread");
    while (!card->bufferStop) {
        if (event->Wait(100))
            DacqNotifyChannelBlocks(card->record, 0);
    }
    // What the data-available thread pushed before it ended reaches the
    // consumer, also when the stop fell into a pass.
    DacqNotifyChannelBlocks(card->record, 0);
    Leave(card, done);
}

void HardwareErrorThread(OvikCardContext* card, std::shared_ptr<platform::AutoResetEvent> event,
                         std::shared_ptr<std::atomic<bool>> done)
{
    platform::NameThreadForDebugger("HardwareErrorThread");
    while (!card->stop) {
        event->Wait(kForever);
        if (card->stop)
            break;
        uint8_t raw[4] = {};
        const bool read = Io(card, kGetErrorCode, nullptr, 0, raw, sizeof raw);
        const uint32_t code = read ? usbbytes::Le32(raw) : 0;
        char text[64];
        if (!read)
            std::snprintf(text, sizeof text, "Failed to get Error Code on Hardware Error.");
        else if (code == 2)
            std::snprintf(text, sizeof text, "Hardware initialization failed.");
        else
            std::snprintf(text, sizeof text, "Hardware Error #%lu occured.", static_cast<unsigned long>(code));
        Report(card, text, int(100 + code));
    }
    Leave(card, done);
}

template <typename Body>
bool Start(OvikCardContext* card, Worker& w, Body body)
{
    w.done = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> g(card->lifeLock);
        ++card->liveWorkers;
    }
    try {
        w.thread = std::thread(body, w.done);
        return true;
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> g(card->lifeLock);
        --card->liveWorkers;
        w.done.reset();
        return false;
    }
}

void Stop(OvikCardContext* card, Worker& w, platform::EventHandle event)
{
    if (!w.Started())
        return;
    if (w.thread.get_id() == std::this_thread::get_id()) {
        // The close runs in a callback of this thread: it ends when it returns
        // to its loop and finds the stop flag, and frees nothing on its way out
        // but what Leave allows.
        w.thread.detach();
        w.done.reset();
        return;
    }
    std::unique_lock<std::mutex> l(card->lifeLock);
    while (!w.done->load()) {
        l.unlock();
        platform::EventSet(event);
        l.lock();
        card->workerLeft.wait_for(l, std::chrono::milliseconds(100), [&] { return w.done->load(); });
    }
    l.unlock();
    w.thread.join();
    w.done.reset();
}

} // namespace

void StartWorkers(OvikCardContext* card)
{
    Ring ring;
    ring.count = card->layout ? card->layout->SegmentCount : 0;
    for (uint32_t i = 0; i < ring.count; ++i)
        ring.segments.push_back(reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(card->layout->SegmentAddress[i])));
    std::shared_ptr<platform::AutoResetEvent> data = platform::EventObject(card->dataEvent);
    std::shared_ptr<platform::AutoResetEvent> buffer = platform::EventObject(card->bufferEvent);
    const bool dataStarted =
        data && Start(card, card->dataWorker, [card, data, buffer, ring](std::shared_ptr<std::atomic<bool>> done) {
            DataAvailableThread(card, data, buffer, ring, std::move(done));
        });
    if (!dataStarted)
        Report(card, "Cannot create DataAvailableThread", 2);
    const bool bufferStarted =
        buffer && Start(card, card->bufferWorker, [card, buffer](std::shared_ptr<std::atomic<bool>> done) {
            BufferThread(card, buffer, std::move(done));
        });
    if (!bufferStarted)
        Report(card, "Cannot create BufferThread", 2);
}

void StartErrorWorker(OvikCardContext* card)
{
    std::shared_ptr<platform::AutoResetEvent> error = platform::EventObject(card->errorEvent);
    const bool started =
        error && Start(card, card->errorWorker, [card, error](std::shared_ptr<std::atomic<bool>> done) {
            HardwareErrorThread(card, error, std::move(done));
        });
    if (!started)
        Report(card, "Cannot create HardwareErrorThread", 2);
}

void StopWorkers(OvikCardContext* card)
{
    card->stop = 1;
    Stop(card, card->dataWorker, card->dataEvent);
    Stop(card, card->errorWorker, card->errorEvent);
    card->bufferStop = 1;
    Stop(card, card->bufferWorker, card->bufferEvent);
    for (std::atomic<platform::EventHandle>* e : {&card->dataEvent, &card->errorEvent, &card->bufferEvent})
        platform::EventClose(e->exchange(0));
}

void Release(OvikCardContext* card)
{
    {
        std::lock_guard<std::mutex> g(card->lifeLock);
        if (card->liveWorkers > 0) {
            card->destroyPending = true; // the last worker to leave frees it
            return;
        }
    }
    delete card;
}

} // namespace ovikcard

using namespace ovikcard;

uint32_t Ovik_Card_SendStart(OvikCardContext* card)
{
    if (!card)
        return 1;
    card->framesDue = 0;
    card->segmentIndex = 0;
    Ovik_Card_SendStop(card);
    family::SleepMs(50);
    DacqClearBuffers(card->record);
    // The data path frames the segments by the context's rate and channel
    // code, so the card must have been given them before it samples.
    if (!WriteParameters(card) || !Io(card, kStart, nullptr, 0, nullptr, 0)) {
        Report(card, "Failed to start sampling.", 1);
        return 1;
    }
    if (card->triggerMask != 0)
        family::SleepMs(50);
    return 0;
}

uint32_t Ovik_Card_SendStop(OvikCardContext* card)
{
    if (card && !Io(card, kStop, nullptr, 0, nullptr, 0))
        Report(card, "Failed to stop sampling.", 1);
    return 0;
}

uint32_t Ovik_Card_SetDigitalOut(OvikCardContext* card, uint32_t value, uint32_t second)
{
    if (!card)
        return 1;
    uint8_t in[8] = {};
    usbbytes::Put16(in, uint16_t(value));
    usbbytes::Put32(in + 4, second);
    if (!Io(card, kSetDigitalOut, in, sizeof in, nullptr, 0)) {
        Report(card, "Failed to set digital output value.", 2);
        return 1;
    }
    return 0;
}
