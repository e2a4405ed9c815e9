/*
 * Streams packet reads from a USB pipe through a ring of buffers. The read thread submits buffers,
 * waits for them in ring order and calls the data handler. In channel mode a second thread feeds
 * the same packets to the channel handler and a third runs the buffer handler, while a message
 * thread delivers the texts that the others queue. On a stop the threads wind down in the order
 * read, channel, buffer, message. The record they share is reference counted: the starter's slot
 * holds one reference and each running thread another, and whoever drops the last one frees it.
 */
#include "usblib/DataPath.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

// Auto-reset event.
class Event {
public:
    // Sets do not add up: two of them before a Wait wake it once. A woken thread must therefore
    // take all the work it finds, as Process and DeliverMessages do by running up to an index.
    void Set()
    {
        {
            std::lock_guard<std::mutex> g(m_);
            set_ = true;
        }
        cv_.notify_one();
    }
    // Returns false on a timeout. The predicate makes a Set that came before the Wait count, and
    // it filters out spurious wake-ups.
    bool Wait(uint32_t ms)
    {
        std::unique_lock<std::mutex> g(m_);
        if (!cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return set_; }))
            return false;
        set_ = false;
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

// One slot of the ring. data and overlapped must stay in place while a read is pending, since the
// driver works on both.
struct LoopBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    platform::UsbCompletion overlapped;
};

struct LoopMessage {
    char text[kLoopMessageText];
    int code;
};

// Indexes the thread, running, ended and exitCode arrays. kBuffer and kChannel run only in channel
// mode.
enum Role { kRead, kChannel, kBuffer, kMessage, kRoles };

const char* const kThreadNames[kRoles] = {"_OvikUsb_hal_DacqThread", "_OvikUsb_hal_ChannelThread",
                                          "_OvikUsb_hal_BufferThread", "_OvikUsb_hal_ErrorThread"};

// Exit codes of a thread that gave up waiting for another one (the other is
// left running, never killed).
constexpr uint32_t kChannelGaveUp = static_cast<uint32_t>(-24);
// The waits are nested so that the inner one gives up first: the channel thread waits 5 s for the
// read thread, the buffer thread 6.2 s for the channel thread, and a stop by default 6.5 s.
// Changing one of them means checking the others.
constexpr uint32_t kBufferGaveUp = static_cast<uint32_t>(-13);

// Bounded waits, in 10 ms checks.
std::atomic<int> g_stopChecks{650};
constexpr int kBufferThreadChecks = 620;

// Tell hal_StopReadLoop and FreeLoop whether they run on a thread of the loop itself, which must
// neither wait for nor join itself.
thread_local HalReadLoop* t_loop = nullptr;
thread_local int t_role = -1;

} // namespace

struct HalReadLoop {
    HalReadLoopSettings s;
    HalHandle* device = nullptr;
    HalHandle* pipe = nullptr;
    uint32_t packetSize = 0;
    std::unique_ptr<LoopBuffer[]> buffers;

    std::mutex queueLock;
    LoopMessage messages[kLoopMessageEntries] = {};
    // The ring is empty when both are equal. Posting threads advance writeIndex under queueLock;
    // only the message thread advances readIndex.
    std::atomic<uint32_t> readIndex{0}, writeIndex{0};

    Event channelEvent, bufferEvent, messageEvent;
    std::atomic<bool> started{false}, stop{false}, stopFromOutside{false}, messageStop{false};

    // waitIndex is the buffer whose read completes next, submitIndex the next one to submit,
    // channelIndex the next one for the channel thread, and lastChannelIndex the last one it
    // finished, -1 before the first. The first two are moved by the read thread only, the other
    // two by the channel thread once streaming runs.
    std::atomic<uint32_t> waitIndex{0};
    uint32_t submitIndex = 0;
    std::atomic<uint32_t> channelIndex{0};
    std::atomic<int32_t> lastChannelIndex{-1};
    // Packet at which Process goes on in the current buffer after a refusal. Only the channel
    // thread uses it, so it needs no atomic.
    uint32_t resumePacket = 0;

    std::thread threads[kRoles];
    bool running[kRoles] = {};
    std::atomic<bool> ended[kRoles] = {};
    std::atomic<uint32_t> exitCode[kRoles] = {};
    std::mutex endLock;
    std::condition_variable endCv;

    // Starts at 1 for the reference that the slot holds.
    std::atomic<int> refs{1};
};

namespace {

void Name(int role)
{
    char name[16];
    // The cut is needed because pthread_setname_np refuses longer names. Dropping the leading
    // underscore gains one character: the read thread shows up as "OvikUsb_hal_Dac".
    std::snprintf(name, sizeof name, "%s", kThreadNames[role] + 1); // the system keeps 15 characters
    pthread_setname_np(pthread_self(), name);
}

// Runs once, when the last reference goes. That may be on the stopping thread or, after a stop
// that timed out or came from a handler, on a loop thread.
void FreeLoop(HalReadLoop* loop)
{
    const bool onLoopThread = t_loop == loop;
    for (auto& t : loop->threads) {
        if (!t.joinable())
            continue;
        if (onLoopThread)
            t.detach(); // each has left the record; it only returns now
        else
            t.join();
    }
    hal_ClosePipe(&loop->pipe);
    if (loop->buffers)
        for (uint32_t i = 0; i < loop->s.buffers; ++i)
            hal_FreeIsoBuffer(&loop->buffers[i].data);
    // Copied out because the record is deleted before the call. The handler comes last, so it may
    // release whatever user points to.
    const HalLoopGoneHandler gone = loop->s.gone;
    void* user = loop->s.user;
    delete loop;
    if (gone)
        gone(user);
}

void Release(HalReadLoop* loop)
{
    if (loop->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        FreeLoop(loop);
}

void MarkEnded(HalReadLoop* loop, int role, uint32_t code)
{
    // The code is stored before the flag, so whoever sees ended set reads a valid exit code.
    loop->exitCode[role].store(code);
    {
        // Taking the lock keeps the notification from falling between a waiter's check of the flag
        // and its sleep.
        std::lock_guard<std::mutex> g(loop->endLock);
        loop->ended[role].store(true);
    }
    loop->endCv.notify_all();
}

// Waits up to checks x 10 ms for a thread of the loop to end; true when it has (or never ran).
bool WaitEnded(HalReadLoop* loop, int role, int checks)
{
    if (!loop->running[role])
        return true;
    std::unique_lock<std::mutex> g(loop->endLock);
    return loop->endCv.wait_for(g, std::chrono::milliseconds(10 * checks), [&] { return loop->ended[role].load(); });
}

std::string StatusText(uint32_t status)
{
    char text[200] = {};
    hal_GetErrorText(status, text, sizeof text);
    return text;
}

void Post(HalReadLoop* loop, int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Post(HalReadLoop* loop, int code, const char* fmt, ...)
{
    char text[kLoopMessageText];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    hal_PostLoopMessage(loop, text, code);
}

// Tells a vanished device from an ordinary end, so that the read thread does not submit to it
// again.
bool PipeGone(HalReadLoop* loop)
{
    return !hal_IsObject(loop->pipe, kHalPipe) || loop->pipe->device->removed;
}

// Pending is the normal answer for a read that was queued, so it counts as success.
uint32_t Submit(HalReadLoop* loop, uint32_t index)
{
    LoopBuffer& b = loop->buffers[index];
    uint32_t length = b.size;
    const uint32_t st = hal_ReadPipe(loop->pipe, b.data, &length, &b.overlapped);
    return st == usbstatus::kPending ? 0 : st;
}

uint32_t WaitRead(HalReadLoop* loop, uint32_t index, uint32_t* bytes)
{
    return hal_WaitIo(loop->pipe, bytes, loop->s.timeoutMs, &loop->buffers[index].overlapped);
}

// Runs on the read thread, before the next submit. A slow data handler therefore eats into the
// time that the outstanding reads cover.
void DeliverPackets(HalReadLoop* loop, uint32_t index)
{
    LoopBuffer& b = loop->buffers[index];
    const uint32_t n = loop->s.packetsPerBuffer;
    // The error count sits at offset 6 of the buffer header and is used only in the message text.
    const uint32_t errors = usbbytes::Le32(b.data + 6);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* rec = b.data + kIsoHeaderSize + kIsoPacketRecordSize * i;
        const uint32_t offset = usbbytes::Le32(rec);
        // The driver never reports more than the packet's room; a length beyond it is not followed.
        const uint32_t length = std::min(usbbytes::Le32(rec + 4), loop->packetSize);
        const uint32_t status = usbbytes::Le32(rec + 8);
        if (hal_IsAcceptedPacketStatus(status)) {
            if (loop->s.data)
                loop->s.data(loop->s.user, b.data + offset, length);
        } else {
            Post(loop, 1, "usbACK: %d iPacket: %d ErrorCount: %d Status: %x Length: %d Text: %s",
                 int(index), int(i), int(errors), status, int(length), StatusText(status).c_str());
        }
    }
}

// Gives the buffer back its packet lengths before it goes to the driver again.
void RestoreLengths(HalReadLoop* loop, uint32_t index)
{
    uint8_t* data = loop->buffers[index].data;
    // Clears the error count too, so that the next completion does not report the previous one.
    usbbytes::Put32(data + 6, 0);
    for (uint32_t i = 0; i < loop->s.packetsPerBuffer; ++i)
        usbbytes::Put32(data + kIsoHeaderSize + kIsoPacketRecordSize * i + 4, loop->packetSize);
}

// The first f buffers go out at once; after that each completed read is followed by one submit,
// which keeps f reads with the driver. With c = 8 and f = 3, reads 0 to 2 are submitted first, and
// completing 0 submits 3. Whatever ends the loop, the reads still pending are collected before the
// thread reports its end.
void ReadThread(HalReadLoop* loop)
{
    const uint32_t c = loop->s.buffers, f = loop->s.outstanding;
    uint32_t status = 0;
    loop->waitIndex.store(0);
    loop->submitIndex = f;
    loop->channelIndex.store(0);
    loop->lastChannelIndex.store(-1);
    for (uint32_t i = 0; i < f; ++i) {
        const uint32_t st = Submit(loop, i);
        if (st != 0) {
            Post(loop, 512, "ReadPipe: %s (Status: %x Index: %d)", StatusText(st).c_str(), st, int(i));
            // Only the reads before i were submitted, so the collecting loop below must stop
            // there.
            loop->submitIndex = i;
            status = st;
            break;
        }
    }
    if (status == 0) {
        loop->started.store(true);
        uint32_t bytes = 0;
        uint32_t st = WaitRead(loop, loop->waitIndex, &bytes);
        while (!loop->stop.load()) {
            const uint32_t w = loop->waitIndex.load();
            // A general failure is let through because the packets carry their own status:
            // DeliverPackets then reports the bad ones and still delivers the good ones.
            if (st != 0 && st != platform::kErrGenFailure) {
                Post(loop, 512, "WaitIO: %s (Status: %x Index: %d Bytes: %d)", StatusText(st).c_str(), st, int(w),
                     int(bytes));
                status = st;
                break;
            }
            DeliverPackets(loop, w);
            if (loop->s.channelMode)
                loop->channelEvent.Set();
            if (PipeGone(loop) || loop->stop.load()) {
                // The completed buffer still goes to the channel thread.
                loop->waitIndex.store((w + 1) % c, std::memory_order_release);
                if (loop->s.channelMode)
                    loop->channelEvent.Set();
                if (!loop->stop.load()) {
                    // The consumer must learn that the stream ended without a stop.
                    status = usbstatus::kRemoved;
                    Post(loop, 512, "ReadPipe: %s (Status: %x Index: %d)", StatusText(status).c_str(), status,
                         int(loop->submitIndex));
                }
                break;
            }
            RestoreLengths(loop, loop->submitIndex);
            st = Submit(loop, loop->submitIndex);
            if (st != 0) {
                Post(loop, 512, "ReadPipe: %s (Status: %x Index: %d)", StatusText(st).c_str(), st,
                     int(loop->submitIndex));
                status = st;
                break;
            }
            loop->submitIndex = (loop->submitIndex + 1) % c;
            // Published with release after the buffer's data is complete; the channel thread's
            // acquire load in Process pairs with it.
            loop->waitIndex.store((w + 1) % c, std::memory_order_release);
            if (loop->s.channelMode) {
                const int32_t last = loop->lastChannelIndex.load(std::memory_order_acquire);
                // The ring has caught up with the channel thread when the next buffer to submit is
                // the one it finished last. Before it has finished any, index 0 is the limit,
                // since buffer 0 has not been consumed yet. The stream ends here rather than
                // overwrite unread data.
                if (int32_t(loop->submitIndex) == last || (loop->submitIndex == 0 && last == -1)) {
                    hal_PostLoopMessage(loop, "Channel Buffer Overflow!", 512);
                    status = usbstatus::kOutOfMemory;
                    break;
                }
            }
            st = WaitRead(loop, loop->waitIndex, &bytes);
        }
    }
    // Reads still in the driver: wait for them; once one does not complete in
    // time, cancel the rest and still wait, so that no buffer is freed while
    // the driver may write into it.
    bool cancelled = false;
    // The pending reads are those from waitIndex up to but not including submitIndex, across the
    // wrap: with c = 8, waitIndex 6 and submitIndex 1 they are 6, 7 and 0.
    for (uint32_t i = loop->waitIndex.load(); i != loop->submitIndex; i = (i + 1) % c) {
        uint32_t bytes = 0;
        if (WaitRead(loop, i, &bytes) == usbstatus::kTimeout && !cancelled) {
            hal_CancelIo(loop->pipe);
            cancelled = true;
            WaitRead(loop, i, &bytes);
        }
    }
    hal_CancelIo(loop->pipe);
    MarkEnded(loop, kRead, status);
}

// The consumer is woken once per buffer fed rather than once per packet: at
// thousands of packets a second a wake-up each would cost more than the data.
struct WakeConsumer {
    HalReadLoop* loop;
    bool fed = false; // the channel handler was called
    // The destructor also covers the early return after a refused packet.
    ~WakeConsumer()
    {
        if (fed)
            loop->bufferEvent.Set();
    }
};

// Feeds every completed buffer to the channel handler and catches up however many wake-ups were
// merged. A nonzero answer means that the packet was not taken: Process returns and offers it
// again on the next pass. If packet 5 of 8 is refused, packets 0 to 4 are not delivered twice and
// the buffer stays current.
void Process(HalReadLoop* loop)
{
    const uint32_t c = loop->s.buffers, n = loop->s.packetsPerBuffer;
    WakeConsumer wake{loop};
    while (loop->channelIndex.load() != loop->waitIndex.load(std::memory_order_acquire)) {
        const uint32_t index = loop->channelIndex.load();
        uint8_t* data = loop->buffers[index].data;
        for (uint32_t i = loop->resumePacket; i < n; ++i) {
            const uint8_t* rec = data + kIsoHeaderSize + kIsoPacketRecordSize * i;
            const uint32_t length = std::min(usbbytes::Le32(rec + 4), loop->packetSize);
            // Rejected packets stay out of the channels as they stay out of the data handler.
            if (length == 0 || !hal_IsAcceptedPacketStatus(usbbytes::Le32(rec + 8)))
                continue;
            const uint32_t again =
                loop->s.channel ? loop->s.channel(loop->s.user, data + usbbytes::Le32(rec), uint16_t(length)) : 0;
            wake.fed = true; // a refused packet wakes the consumer too: it is what makes room
            if (again) {
                loop->resumePacket = i;
                return;
            }
        }
        loop->resumePacket = 0;
        loop->channelIndex.store((index + 1) % c);
        // Release pairs with the acquire in the read thread's overflow check, so the buffer counts
        // as free only after its last packet was handled.
        loop->lastChannelIndex.store(int32_t(index), std::memory_order_release);
        if (wake.fed) {
            loop->bufferEvent.Set();
            wake.fed = false;
        }
    }
}

void ChannelThread(HalReadLoop* loop)
{
    while (!loop->stop.load()) {
        // The result is ignored on purpose: Process also runs after a timeout, which retries a
        // refused packet even when no new buffer arrives.
        loop->channelEvent.Wait(100);
        Process(loop);
    }
    uint32_t code = kChannelGaveUp;
    if (WaitEnded(loop, kRead, 500)) {
        // The read thread has ended, so waitIndex is final and this pass picks up the buffers
        // completed during the stop.
        Process(loop);
        // The read status is handed on through the channel thread's exit code to the buffer
        // thread's.
        code = loop->exitCode[kRead].load();
    }
    MarkEnded(loop, kChannel, code);
}

void BufferThread(HalReadLoop* loop)
{
    while (!loop->stop.load())
        if (loop->bufferEvent.Wait(100) && loop->s.buffer)
            loop->s.buffer(loop->s.user, 0);
    uint32_t code = kBufferGaveUp;
    if (WaitEnded(loop, kChannel, kBufferThreadChecks)) {
        // The final pass, flag 1, is run only for a stop from outside or from the message handler,
        // and only once the channel thread has ended and can add nothing more.
        if (loop->stopFromOutside.load() && loop->s.buffer)
            loop->s.buffer(loop->s.user, 1);
        code = loop->exitCode[kChannel].load();
    }
    MarkEnded(loop, kBuffer, code);
}

void DeliverMessages(HalReadLoop* loop)
{
    // Runs to the index seen at entry. A message that a handler posts meanwhile sets the event
    // again and is delivered on the next pass.
    const uint32_t until = loop->writeIndex.load(std::memory_order_acquire);
    uint32_t r = loop->readIndex.load();
    while (r != until) {
        if (loop->s.message)
            loop->s.message(loop->s.user, loop->messages[r].text, loop->messages[r].code);
        r = (r + 1) % kLoopMessageEntries;
        // The slot is given back only after the handler returns, so its text cannot be overwritten
        // while the handler reads it. No lock is held during the call, which lets the handler post
        // messages itself.
        loop->readIndex.store(r, std::memory_order_release);
    }
}

void MessageThread(HalReadLoop* loop)
{
    while (!loop->messageStop.load())
        if (loop->messageEvent.Wait(100))
            DeliverMessages(loop);
    DeliverMessages(loop); // what the other threads said while they wound down
    MarkEnded(loop, kMessage, 0);
}

struct ThreadStart {
    HalReadLoop* loop;
    int role;
};

void RunThread(HalReadLoop* loop, int role)
{
    t_loop = loop;
    t_role = role;
    Name(role);
    switch (role) {
    case kRead: ReadThread(loop); break;
    case kChannel: ChannelThread(loop); break;
    case kBuffer: BufferThread(loop); break;
    default: MessageThread(loop); break;
    }
    // Must come before t_loop is cleared: if this drops the last reference, FreeLoop has to see
    // that it runs on a loop thread and detach instead of joining itself.
    Release(loop);
    t_loop = nullptr;
    t_role = -1;
}

bool Launch(HalReadLoop* loop, int role)
{
    // Taken before the thread exists, because the thread may finish and release its reference
    // before this function returns.
    loop->refs.fetch_add(1);
    try {
        loop->threads[role] = std::thread(RunThread, loop, role);
    } catch (...) {
        loop->refs.fetch_sub(1);
        return false;
    }
    // Stays false for a thread that could not be created, so WaitEnded does not wait for it.
    loop->running[role] = true;
    return true;
}

} // namespace

// Two nonzero codes pass as well, so a check for zero alone would lose packets. DeliverPackets and
// Process share this test and hence agree on which packets count.
bool hal_IsAcceptedPacketStatus(uint32_t status)
{
    return status == 0 || status == 0xC0000011 || status == 0xC0030000;
}

// Allocates one block that holds the header, n packet records and n packet areas. Each record gets
// the offset of its area from the start of the block and the room in it. With packets of 512
// bytes, record 1 points 512 bytes past record 0's area. The caller owns the block and frees it
// with hal_FreeIsoBuffer.
uint32_t hal_BuildIsoBuffer(HalHandle* pipe, uint32_t n, uint16_t word0, uint32_t word2, uint8_t** buffer,
                            uint32_t* size, uint32_t* packetSize)
{
    if (!hal_IsObject(pipe, kHalPipe) || !buffer || n == 0)
        return usbstatus::kInvalidParameter;
    const uint32_t s = hal_GetPipePacketSize(pipe);
    // Computed in 64 bits, so a large n is caught by the limit below instead of wrapping to a
    // small allocation.
    const uint64_t total = uint64_t(n) * (s + kIsoPacketRecordSize) + kIsoHeaderSize;
    if (total > 0x7FFFFFFF)
        return usbstatus::kInvalidParameter;
    auto* b = new (std::nothrow) uint8_t[total]();
    if (!b)
        return usbstatus::kNoMemory;
    usbbytes::Put16(b, word0);
    usbbytes::Put32(b + 2, word2);
    usbbytes::Put32(b + 10, n);
    const uint32_t data = kIsoHeaderSize + kIsoPacketRecordSize * n;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* rec = b + kIsoHeaderSize + kIsoPacketRecordSize * i;
        usbbytes::Put32(rec, data + i * s);
        usbbytes::Put32(rec + 4, s);
    }
    *buffer = b;
    if (size)
        *size = static_cast<uint32_t>(total);
    if (packetSize)
        *packetSize = s;
    return 0;
}

uint32_t hal_FreeIsoBuffer(uint8_t** buffer)
{
    if (buffer) {
        delete[] *buffer;
        *buffer = nullptr;
    }
    return 0;
}

// Callable from any thread. It never waits for room: when the ring is full, the message is
// dropped.
void hal_PostLoopMessage(HalReadLoop* loop, const char* text, int code)
{
    if (!loop)
        return;
    {
        std::lock_guard<std::mutex> g(loop->queueLock);
        const uint32_t r = loop->readIndex.load(std::memory_order_acquire);
        const uint32_t w = loop->writeIndex.load();
        // One entry stays unused to tell full from empty, so the ring holds kLoopMessageEntries -
        // 1 messages.
        if ((w + 1) % kLoopMessageEntries == r)
            return; // full: dropped
        LoopMessage& m = loop->messages[w];
        std::snprintf(m.text, sizeof m.text, "%s", text ? text : "");
        m.code = code;
        if ((w + 2) % kLoopMessageEntries == r) {
            // The last entry that fits says that what follows is lost.
            const size_t len = std::strlen(m.text);
            std::snprintf(m.text + len, sizeof m.text - len, " / Error Queue Full");
            // Marks the code as well as the text: 512 becomes 768.
            m.code |= 0x100;
        }
        loop->writeIndex.store((w + 1) % kLoopMessageEntries, std::memory_order_release);
    }
    loop->messageEvent.Set();
}

int hal_GetLoopFillLevel(const HalReadLoop* loop)
{
    if (!loop)
        return -1;
    const int c = int(loop->s.buffers);
    const int w = int(loop->waitIndex.load());
    const int last = loop->lastChannelIndex.load();
    // Distance from the last finished buffer to the one being waited for, made non-negative
    // because % keeps the sign: with c = 8, w = 2 and last = 5, -3 becomes 5. An idle ring gives
    // 1, not 0.
    return ((w - last) % c + c) % c;
}

uint32_t hal_GetLoopReadStatus(const HalReadLoop* loop)
{
    if (!loop)
        return usbstatus::kInvalidParameter;
    // Pending while the read thread runs, then the status it ended with, 0 after a plain stop.
    return loop->ended[kRead].load() ? loop->exitCode[kRead].load() : usbstatus::kPending;
}

// Applies to all loops of the process, in units of 10 ms. Returns the previous value so that a
// caller can restore it.
int hal_SetLoopStopWait(int checks) { return g_stopChecks.exchange(checks); }

uint32_t hal_StartReadLoop(HalHandle* device, uint8_t endpoint, HalReadLoop** slot, const HalReadLoopSettings& s)
{
    // For failures before the record exists. Later ones go through FreeLoop, so the gone handler
    // is called for a failed start too and can release user.
    auto refuse = [&](uint32_t st) {
        if (s.gone)
            s.gone(s.user);
        return st;
    };
    // Fewer reads than buffers may be outstanding, so that at least one buffer is left for the
    // consumer.
    if (!slot || !hal_IsObject(device, kHalDevice) || s.buffers == 0 || s.outstanding == 0 ||
        s.outstanding >= s.buffers || s.packetsPerBuffer == 0)
        return refuse(usbstatus::kInvalidParameter);
    auto* loop = new (std::nothrow) HalReadLoop;
    if (!loop)
        return refuse(usbstatus::kNoMemory);
    loop->s = s;
    loop->device = device;
    *slot = loop;
    auto fail = [&](uint32_t st) {
        // No thread runs yet, so this drops the only reference and frees the pipe and the buffers
        // built so far.
        Release(loop);
        *slot = nullptr;
        return st;
    };
    uint8_t major = 0, minor = 0;
    uint32_t st = hal_GetDriverVersion(device, &major, &minor);
    if (st != 0)
        return fail(st);
    // Major and minor form one number for the comparison: 1.2 gives 258.
    if (major * 256u + minor < kMinStreamingDriverVersion)
        return fail(0xE01F0005);
    st = hal_OpenPipe(device, endpoint, &loop->pipe);
    if (st != 0)
        return fail(st);
    hal_ResetPipe(loop->pipe);
    loop->buffers.reset(new (std::nothrow) LoopBuffer[s.buffers]);
    if (!loop->buffers)
        return fail(usbstatus::kNoMemory);
    for (uint32_t i = 0; i < s.buffers; ++i) {
        st = hal_BuildIsoBuffer(loop->pipe, s.packetsPerBuffer, 0, 0x8000, &loop->buffers[i].data,
                                &loop->buffers[i].size, &loop->packetSize);
        if (st != 0)
            return fail(st);
    }
    // The start holds the record while it waits: a handler may stop the loop meanwhile.
    loop->refs.fetch_add(1);
    struct Hold {
        HalReadLoop* loop;
        ~Hold() { Release(loop); }
    } hold{loop};
    // The message thread starts first so that the others can report, and the consumers start
    // before the read thread, which submits at once. If one fails, the later ones are not started
    // and the stop winds down those that run.
    if (!Launch(loop, kMessage) || (s.channelMode && (!Launch(loop, kBuffer) || !Launch(loop, kChannel))) ||
        !Launch(loop, kRead)) {
        hal_StopReadLoop(slot);
        return usbstatus::kNoMemory;
    }
    sched_param sp{};
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(loop->threads[kRead].native_handle(), SCHED_FIFO, &sp) != 0 && s.message)
        s.message(s.user, "SetThreadPriority failed", 1);
    while (!loop->started.load() && !loop->ended[kRead].load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!loop->started.load()) {
        // The first reads could not be submitted; the ReadPipe message says why.
        const uint32_t code = loop->exitCode[kRead].load();
        hal_StopReadLoop(slot);
        return code ? code : usbstatus::kInvalidParameter;
    }
    return 0;
}

// Safe to repeat for the same slot, which is cleared first. From outside it waits twice, for the
// last data thread and for the message thread, so with the default limit it can take up to 13 s. A
// timeout is returned when a thread has not ended by then; the record then lives on until that
// thread leaves.
uint32_t hal_StopReadLoop(HalReadLoop** slot)
{
    if (!slot || !*slot)
        return 0;
    HalReadLoop* loop = *slot;
    *slot = nullptr;
    loop->stop.store(true);
    bool allEnded = true;
    const bool own = t_loop == loop;
    // A handler that stops its own loop waits only for the thread upstream of its own. Waiting for
    // itself, or for a thread that waits for it, could only end in a timeout.
    if (own && t_role == kRead) {
        hal_CancelIo(loop->pipe);
    } else if (own && t_role == kBuffer) {
        allEnded = WaitEnded(loop, kChannel, g_stopChecks.load());
    } else if (own && t_role == kChannel) {
        allEnded = WaitEnded(loop, kRead, g_stopChecks.load());
    } else {
        // From outside the loop, or from its message handler: the consumer gets its final pass.
        loop->stopFromOutside.store(true);
        loop->channelEvent.Set();
        loop->bufferEvent.Set();
        // Without channel mode there is no buffer thread, and the read thread is the last one that
        // handles data.
        allEnded = WaitEnded(loop, loop->running[kBuffer] ? kBuffer : kRead, g_stopChecks.load());
    }
    // Ends the message thread after the data threads, so that their last messages still get
    // delivered.
    loop->messageStop.store(true);
    loop->messageEvent.Set();
    if (!(own && t_role == kMessage))
        allEnded = WaitEnded(loop, kMessage, g_stopChecks.load()) && allEnded;
    if (!own) {
        // A thread still running keeps the record (it frees it when it leaves).
        // Threads that ended are joined, so that the record, its pipe and its
        // buffers are freed here, before the caller may close the device.
        for (int r = 0; r < kRoles; ++r)
            allEnded = allEnded && (!loop->running[r] || loop->ended[r].load());
        if (allEnded)
            for (auto& t : loop->threads)
                if (t.joinable())
                    t.join();
    }
    // Drops the slot's reference. When a loop thread called, its own reference keeps the record
    // valid until RunThread releases it.
    Release(loop);
    return allEnded ? 0 : usbstatus::kTimeout;
}
