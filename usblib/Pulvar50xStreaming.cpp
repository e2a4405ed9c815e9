/*
 * Streams queued samples to the device over isochronous USB at the pace the device reports.
 * Callers fill a queue per channel; a time-critical thread keeps buffer pairs in flight, and for
 * each finished pair it decodes the rate reports, packs queued samples into a free pair and
 * submits that. A second thread, started when a refill callback is set, asks for data as queues
 * run low. Triggers must be assigned before queued samples can leave, and stopping ends both
 * threads before pipes and buffers are released. The class at the end wraps the C functions and
 * turns status codes into exceptions.
 */
#include "usblib/Pulvar50xStreaming.h"

#include "usblib/LiveObjects.h"

#include "usblib/DataPath.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/Pulvar50xApi.h"
#include "usblib/RingQueue.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>

namespace {

constexpr int kChannels = 8;   // analog channels, sync outputs and triggers alike
constexpr int kPairs = 20;
// Half of the pairs. The refill index starts this far ahead of the completed index, so the pair
// being filled is not one the driver still holds.
constexpr int kInFlight = 10;
// Limits one packet to 1024 samples per channel, the size of the staging rows and of the point
// buffer in FeedDisplay.
constexpr uint32_t kStagingBytes = 2048;
constexpr uint32_t kStagingSamples = kStagingBytes / 2;
constexpr uint32_t kDecimation = 10;
// Both nominal rates mean 55000 samples per second: 55 x 1000 frames, or 6.875 x 8000 microframes.
constexpr uint32_t kNominalFull = 901120;  // 55 samples per 1 ms frame, 14 fractional bits
constexpr uint32_t kNominalHigh = 112640;  // 6.875 samples per 125 us microframe
// Bytes per frame, where one frame carries one sample for each channel. FillPacket shows the
// position of every field.
constexpr uint32_t kFrameFull = 16;
constexpr uint32_t kFrameHigh = 32;
constexpr uint16_t kHighFirstWord = 0x7612;
constexpr uint16_t kHighLastWord = 0xCA7D;
constexpr uint32_t kReportMagic = 0x6A31DE9A;
constexpr uint32_t kFramesPerPair = 50;

// An auto-reset event: Set wakes one waiter, or the next one.
class AutoEvent {
public:
    // The lock is released before notifying, so the woken thread does not run straight into a held
    // mutex. Several calls with no wait between them count as one.
    void Set()
    {
        {
            std::lock_guard<std::mutex> g(m_);
            set_ = true;
        }
        cv_.notify_one();
    }
    // Returns false on timeout. The predicate sees a Set that came before the wait and ignores
    // spurious wakeups; clearing the flag under the same lock means one waiter consumes it.
    bool Wait(int ms)
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return set_; });
        const bool was = set_;
        set_ = false;
        return was;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

// One transfer buffer: a header, one record per packet (offset, length, status), then the payload
// the offsets point to. StartLoop has it built and ReleaseRun frees it.
struct IsoBuffer {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    platform::UsbCompletion done;
};

// The unfinished display point of a channel, carried from packet to packet. Ten samples sum to at
// most 327680 in magnitude, far inside 32 bits.
struct DisplayState {
    uint32_t collected = 0;
    int32_t sum = 0;
};

} // namespace

// Queues, display buffers and trigger assignment live as long as this record; pipes, transfer
// buffers and threads belong to one run between StartLoop and StopLoop.
struct Pulvar50xStreamingLoop {
    std::atomic<PulvarStreamingStoppedCallback> stopped{nullptr};
    std::atomic<PulvarStreamingRefillCallback> refill{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<uint32_t> framesDone{0};
    // Raw values from the device reports; Pulvar50xStreaming_GetFramesBuffered divides them by 16.
    std::atomic<uint32_t> framesBuffered[kChannels] = {};
    uint32_t displayLength = 0;
    int16_t* display[kChannels] = {};
    DisplayState displayState[kChannels];
    std::atomic<void*> userData{nullptr};
    uint32_t decimation = kDecimation;

    HalHandle* device = nullptr;  // the handle of the running start
    HalHandle* outPipe = nullptr;
    HalHandle* inPipe = nullptr;
    uint32_t outPacketSize = 0, inPacketSize = 0;
    IsoBuffer in[kPairs], out[kPairs];
    // All three advance together, modulo kPairs. The pending and completed indexes name the oldest
    // pair in flight, the refill index the next free one.
    int32_t pendingIndex = 0, refillIndex = 0, completedIndex = 0;
    // The stop flag asks both threads to leave; the running flag marks a started loop and blocks a
    // second start until teardown is finished.
    std::atomic<int32_t> stop{0}, running{0};

    uint32_t nominalRate = kNominalFull;
    // Samples per frame or microframe, with 14 fractional bits, indexed by trigger. Atomic because
    // callers may read it while the loopback thread stores new reports.
    std::atomic<uint32_t> currentRate[kChannels] = {};
    uint32_t accumulator[kChannels] = {};
    // Indexed by trigger, each map holding one bit per channel or output. The third mask has no
    // queue behind it here; it serves to mark a trigger as in use.
    uint32_t channelMap[kChannels] = {}, syncMap[kChannels] = {}, thirdMask[kChannels] = {},
             threshold[kChannels] = {}, inUse[kChannels] = {};
    // The maps turned round: the trigger that drives each channel or output, or -1 for none.
    // CreateStreamingLoop sets the -1, as there is no initialiser here.
    int32_t channelTrigger[kChannels], syncTrigger[kChannels];
    // The queues count bytes, so sizes and fill levels are doubled or halved wherever samples are
    // meant.
    RingQueue* dataQueue[kChannels] = {};
    RingQueue* syncQueue[kChannels] = {};
    // Samples of the current packet, one row per channel and one column per frame.
    int16_t dataStaging[kChannels][kStagingSamples];
    uint16_t syncStaging[kChannels][kStagingSamples];
    AutoEvent refillEvent;
    std::atomic<bool> refillFlag{false};  // what the refill event last said, for PulvarStreamTakeRefillEvent
    int32_t inPackets = 0, outPackets = 0;
    int32_t highSpeed = 0;

    platform::Thread* loopback = nullptr;
    platform::Thread* callbackThread = nullptr;
};

namespace {

// Handles from outside are looked up here before use, so a pointer that is not registered is
// turned away instead of dereferenced.
LiveObjects<Pulvar50xStreamingLoop> g_loops;

Pulvar50xStreamingLoop* L(void* loop) { return g_loops.Find(loop); }

// The loop whose thread (loopback or callback) runs here: such a thread cannot wait for its own end.
thread_local const Pulvar50xStreamingLoop* t_ownLoop = nullptr;

void NameThread(const char* name)
{
    // Zero-filled with at most 15 bytes copied, so the name stays terminated.
    char shortName[16] = {};
    std::memcpy(shortName, name, std::min<size_t>(std::strlen(name), 15));  // the system keeps 15 characters
    pthread_setname_np(pthread_self(), shortName);
}

// Raises both signals because they have different consumers: the callback thread uses up the
// event, PulvarStreamTakeRefillEvent the flag.
void SetRefill(Pulvar50xStreamingLoop* loop)
{
    loop->refillFlag.store(true);
    loop->refillEvent.Set();
}

// Full speed: 12 bits of magnitude (the sample's top bits) and a sign bit, high byte first.
void PutFullSpeedSample(uint8_t* at, int16_t sample)
{
    // -32768 has no positive counterpart: its magnitude would wrap to 0 and it would
    // play as zero, so it is sent as -32767.
    const int32_t s = sample == INT16_MIN ? -32767 : sample;
    // Sign and magnitude, not two's complement: -1000 gives 1000 >> 3 = 125, and with the sign bit
    // 0x107D, sent as 10 7D. The largest magnitude, 32767, gives 0xFFF.
    const uint32_t magnitude = (static_cast<uint32_t>(s < 0 ? -s : s) >> 3) & 0xFFF;
    const uint16_t word = static_cast<uint16_t>(magnitude | (s < 0 ? 0x1000u : 0u));
    // The top two bits of the high byte belong to trigger markers and sync outputs, which may
    // already be set in this frame, so they are kept.
    at[0] = static_cast<uint8_t>((at[0] & 0xC0) | (word >> 8));
    at[1] = static_cast<uint8_t>(word);
}

// Scrolls new points in at the end of the channel's display buffer. With 55 samples and a
// decimation of 10, five points are added and five samples wait in the display state for the next
// packet.
void FeedDisplay(Pulvar50xStreamingLoop* loop, int c, const int16_t* samples, uint32_t count)
{
    int16_t* buf = loop->display[c];
    if (!buf || count == 0)
        return;
    // A point is the mean of `decimation` samples; a packet adds at most a few, shifted in at once.
    int16_t points[kStagingSamples];
    uint32_t n = 0;
    DisplayState& st = loop->displayState[c];
    for (uint32_t i = 0; i < count; ++i) {
        st.sum += samples[i];
        if (++st.collected == loop->decimation) {
            points[n++] = static_cast<int16_t>(st.sum / static_cast<int32_t>(loop->decimation));
            st.collected = 0;
            st.sum = 0;
        }
    }
    if (n == 0)
        return;
    const uint32_t len = loop->displayLength;
    // More points than the buffer holds: the newest ones replace it entirely, and the shift below
    // would otherwise compute a negative length.
    if (n >= len) {
        std::memcpy(buf, points + (n - len), len * sizeof(int16_t));
        return;
    }
    std::memmove(buf, buf + n, (len - n) * sizeof(int16_t));
    std::memcpy(buf + (len - n), points, n * sizeof(int16_t));
}

// Ends a run and also cleans up after a start that failed halfway, hence the pipe checks. No
// transfer may still be using the buffers when this is called.
void ReleaseRun(Pulvar50xStreamingLoop* loop)
{
    if (loop->inPipe)
        hal_ClosePipe(&loop->inPipe);
    if (loop->outPipe)
        hal_ClosePipe(&loop->outPipe);
    for (int i = 0; i < kPairs; ++i) {
        hal_FreeIsoBuffer(&loop->in[i].data);
        hal_FreeIsoBuffer(&loop->out[i].data);
    }
    loop->device = nullptr;
}

// Starts the out and in transfers of one pair. A pending status means the transfer is under way
// and counts as success; any other nonzero status goes back and ends the loopback loop.
uint32_t Submit(Pulvar50xStreamingLoop* loop, int pair)
{
    uint32_t st = hal_WritePipe(loop->outPipe, loop->out[pair].data, loop->out[pair].size, &loop->out[pair].done);
    if (st != 0 && st != usbstatus::kPending)
        return st;
    // A local copy, since the call takes the length by address and the buffer's own size is needed
    // again on reuse.
    uint32_t length = loop->in[pair].size;
    st = hal_ReadPipe(loop->inPipe, loop->in[pair].data, &length, &loop->in[pair].done);
    return st == usbstatus::kPending ? 0 : st;
}

void SetHeader(IsoBuffer& b, uint16_t word0, uint32_t word2)
{
    usbbytes::Put16(b.data, word0);
    usbbytes::Put32(b.data + 2, word2);
}

// Runs a whole session: primes the first pairs, then waits for the oldest pair and lets
// ProcessBuffers submit the next one, until a stop request or an error.
void LoopbackThread(void* arg)
{
    auto* loop = L(arg);
    t_ownLoop = loop;
    NameThread("Pulvar50xStreaming_LoopbackThread");
    // The first pair gets header values of its own; the others get those that ProcessBuffers
    // writes again on each reuse.
    for (int i = 0; i < kPairs; ++i) {
        SetHeader(loop->in[i], i == 0 ? 5 : 8, i == 0 ? 0x4000 : 0x8000);
        SetHeader(loop->out[i], i == 0 ? 5 : 8, i == 0 ? 0x4000 : 0x8000);
    }
    uint32_t status = 0;
    // These pairs go out as they were built, without samples; queued data first travels in pair
    // 10, filled once pair 0 has finished. A failed submit skips the main loop and leads to the
    // stopped callback.
    for (int i = 0; i < kInFlight && status == 0; ++i)
        status = Submit(loop, i);
    loop->refillIndex = kInFlight;
    loop->completedIndex = 0;
    loop->pendingIndex = 0;
    loop->framesDone.store(kFramesPerPair);
    while (status == 0) {
        const int p = loop->pendingIndex;
        // Waits without a time limit, so a stop depends on StopLoop cancelling the transfers. Both
        // halves must finish before the pair counts as done.
        hal_WaitIo(loop->outPipe, nullptr, UINT32_MAX, &loop->out[p].done);
        hal_WaitIo(loop->inPipe, nullptr, UINT32_MAX, &loop->in[p].done);
        loop->framesDone.fetch_add(kFramesPerPair);
        // A requested stop leaves here without the stopped callback, which reports just a run that
        // ended through an error.
        if (loop->stop.load())
            return;
        status = Pulvar50xStreaming_ProcessBuffers(loop);
    }
    // Runs on this thread, where StopLoop refuses to work. The loop still counts as running
    // afterwards, so another thread has to call StopLoop before a new start.
    if (PulvarStreamingStoppedCallback cb = loop->stopped.load())
        cb(loop->context.load());
}

void CallbackThread(void* arg)
{
    auto* loop = L(arg);
    t_ownLoop = loop;
    NameThread("Pulvar50xStreaming_CallbackThread");
    while (!loop->stop.load()) {
        // The timeout bounds how long a stop request can go unnoticed when no refill event
        // arrives.
        if (!loop->refillEvent.Wait(100) || loop->stop.load())
            continue;
        PulvarStreamingRefillCallback cb = loop->refill.load();
        if (!cb)
            continue;
        // Each queue is compared with the threshold of the trigger that drives it, as the loopback thread does.
        for (int c = 0; c < kChannels; ++c) {
            // A threshold of 0 turns requests off for that trigger, because no fill level is below
            // it.
            const int t = loop->channelTrigger[c];
            if (t >= 0 && RingQueue_FillPercent(loop->dataQueue[c]) < loop->threshold[t])
                cb(loop->context.load(), static_cast<unsigned int>(c));
        }
    }
}

// The first pipe of the device with this endpoint, with its packet size; false when it cannot be used.
bool OpenPipe(HalHandle* dev, int endpoint, HalHandle** pipe, uint32_t* packetSize)
{
    if (endpoint < 0)
        return false;
    if (hal_OpenPipe(dev, static_cast<uint8_t>(endpoint), pipe) != 0 || !*pipe)
        return false;
    *packetSize = hal_GetPipePacketSize(*pipe);
    // With a packet size of 0 the pipe stays open in the caller's pointer; StartLoop then closes
    // it through ReleaseRun.
    return *packetSize != 0;
}

} // namespace

// Puts every trigger on the nominal rate, which paces the stream until the first device report
// replaces it. Starting with empty accumulators keeps fractions of an earlier run out.
void PulvarStreamResetRates(Pulvar50xStreamingLoop* loop, bool highSpeed)
{
    loop->highSpeed = highSpeed ? 1 : 0;
    loop->nominalRate = highSpeed ? kNominalHigh : kNominalFull;
    for (int t = 0; t < kChannels; ++t) {
        loop->currentRate[t].store(loop->nominalRate);
        loop->accumulator[t] = 0;
        loop->framesBuffered[t].store(0);
    }
}

// Takes in one feedback report; the endpoint's packet size selects the layout. A report of another
// length is dropped and the previous rates stay in force.
void PulvarStreamDecodeReport(Pulvar50xStreamingLoop* loop, const uint8_t* d, uint32_t length, uint32_t packetSize)
{
    if (length != packetSize)
        return;
    // One big-endian word per report: bit 31 picks buffered count or rate, bits 28 to 30 the
    // trigger, the low 24 bits the value. 90 00 03 20 sets the count of trigger 1 to 800.
    if (packetSize == 4) {
        const uint32_t w = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
        const uint32_t t = (w >> 28) & 7;
        const uint32_t value = w & 0xFFFFFF;
        if (w & 0x80000000u)
            loop->framesBuffered[t].store(value);
        else
            loop->currentRate[t].store(value);
    } else if (packetSize == 28) {
        // Four triggers: 3-byte little-endian rates in bytes 0 to 11, then 4-byte counts from byte
        // 12 to the end.
        for (int t = 0; t < 4; ++t) {
            const uint8_t* r = d + 3 * t;
            loop->currentRate[t].store(uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16);
            loop->framesBuffered[t].store(usbbytes::Le32(d + 12 + 4 * t));
        }
    } else if (packetSize == 80) {
        // The marker is checked before anything is stored. Rates for eight triggers follow from
        // byte 4 and counts from byte 36; the bytes from 68 on are not read.
        if (usbbytes::Le32(d) != kReportMagic)
            return;
        for (int t = 0; t < kChannels; ++t) {
            loop->currentRate[t].store(usbbytes::Le32(d + 4 + 4 * t));
            loop->framesBuffered[t].store(usbbytes::Le32(d + 36 + 4 * t));
        }
    }
}

// Builds one out packet and returns its used length, a multiple of the frame size. P must hold at
// least one frame, since even an empty packet writes one; StartLoop refuses smaller endpoints.
uint32_t PulvarStreamFillPacket(Pulvar50xStreamingLoop* loop, uint8_t* payload, uint32_t P)
{
    const bool hs = loop->highSpeed != 0;
    const uint32_t F = hs ? kFrameHigh : kFrameFull;
    // Markers and sync bits are ORed in below and idle channels are not written, so the payload
    // has to start at zero.
    std::memset(payload, 0, P);
    uint32_t want[kChannels];
    for (int t = 0; t < kChannels; ++t) {
        // 64-bit: a report may carry any rate; the carry keeps only the 14 fractional bits.
        const uint64_t acc = uint64_t(loop->accumulator[t] & 0x3FFF) + loop->currentRate[t].load();
        // At 112640 the first packet wants 6 samples and keeps 14336/16384; the next reaches
        // 126976 and wants 7. Eight packets give exactly 55. Whole samples that could not be sent
        // are not carried over, so a shortage is not made up later by a burst.
        loop->accumulator[t] = static_cast<uint32_t>(acc);
        want[t] = static_cast<uint32_t>(std::min<uint64_t>(acc >> 14, UINT32_MAX));
    }

    // What each trigger can send: its rate, the packet's room, and its emptiest queue.
    uint32_t take[kChannels] = {};
    uint32_t m = 0;
    const uint32_t room = std::min(P / F, kStagingSamples);
    for (int t = 0; t < kChannels; ++t) {
        // At full speed the frame has markers for triggers 0-3 only; the others wait.
        if (loop->inUse[t] == 0 || (!hs && t >= 4))
            continue;
        // Stays at the maximum for a trigger with no queue, in use through its third mask alone:
        // it is then limited by rate and room, and its frames carry just the marker.
        uint32_t available = UINT32_MAX;
        for (int c = 0; c < kChannels; ++c) {
            // Channels of one trigger advance in step, so the emptiest queue limits them all: with
            // 40 and 3 samples queued, both give 3.
            if (loop->channelTrigger[c] == t)
                available = std::min(available, RingQueue_Used(loop->dataQueue[c]) / 2);
            if (loop->syncTrigger[c] == t)
                available = std::min(available, RingQueue_Used(loop->syncQueue[c]) / 2);
        }
        take[t] = std::min(std::min(want[t], room), available);
        m = std::max(m, take[t]);
    }

    // Nothing to send still yields one frame without trigger markers, so the packet is not empty,
    // and a refill is requested.
    if (m == 0) {
        if (hs) {
            usbbytes::Put16(payload, kHighFirstWord);
            usbbytes::Put16(payload + 30, kHighLastWord);
        }
        SetRefill(loop);
        return F;
    }

    for (int c = 0; c < kChannels; ++c) {
        const int t = loop->channelTrigger[c];
        if (t < 0 || take[t] == 0)
            continue;
        // The count was limited to what each queue holds, and this thread is their one reader
        // during a run, so the read gets all it asks for.
        RingQueue_Read(loop->dataQueue[c], loop->dataStaging[c], 2 * take[t]);
        // Checked after the read, so the level compared is the one left for the next packet.
        if (RingQueue_FillPercent(loop->dataQueue[c]) < loop->threshold[t])
            SetRefill(loop);
    }
    for (int c = 0; c < kChannels; ++c) {
        const int t = loop->syncTrigger[c];
        if (t < 0 || take[t] == 0)
            continue;
        RingQueue_Read(loop->syncQueue[c], loop->syncStaging[c], 2 * take[t]);
        if (RingQueue_FillPercent(loop->syncQueue[c]) < loop->threshold[t])
            SetRefill(loop);
    }

    // The packet has as many frames as the busiest trigger needs. With 5 samples for trigger 0 and
    // 3 for trigger 1, frames 3 and 4 carry trigger 0 alone.
    for (uint32_t f = 0; f < m; ++f) {
        uint8_t* frame = payload + f * F;
        // High speed layout: first mark at byte 0, channel words from byte 4 to 19, trigger bits
        // at 20, sync bits at 22, last mark at 30.
        if (hs) {
            usbbytes::Put16(frame, kHighFirstWord);
            usbbytes::Put16(frame + 30, kHighLastWord);
        }
        for (int t = 0; t < kChannels; ++t) {
            if (f >= take[t])
                continue;
            // The marker tells which triggers have a sample in this frame. At full speed it sits
            // in the top two bits of bytes 0 and 2: trigger 3 sets 0x80 in byte 2.
            if (hs)
                usbbytes::Put16(frame + 20, static_cast<uint16_t>(usbbytes::Le16(frame + 20) | (1u << t)));
            else
                frame[2 * (t / 2)] |= static_cast<uint8_t>(0x40 << (t % 2));
            for (int c = 0; c < kChannels; ++c) {
                if (loop->channelTrigger[c] == t) {
                    const int16_t s = loop->dataStaging[c][f];
                    if (hs)
                        usbbytes::Put16(frame + 4 + 2 * c, static_cast<uint16_t>(s));
                    else
                        PutFullSpeedSample(frame + 2 * c, s);
                }
                if (loop->syncTrigger[c] == t) {
                    // Only bit 0 of a sync sample counts. At full speed outputs 0 to 3 use the top
                    // two bits of bytes 4 and 6, so output 3 is bit 7 of byte 6.
                    const uint32_t bit = loop->syncStaging[c][f] & 1u;
                    if (hs)
                        usbbytes::Put16(frame + 22, static_cast<uint16_t>(usbbytes::Le16(frame + 22) | (bit << c)));
                    else if (c < 4)
                        frame[4 + 2 * (c / 2)] |= static_cast<uint8_t>(bit << (6 + c % 2));
                }
            }
        }
    }
    // The staging rows still hold this packet's samples, so the display shows what was packed, not
    // what was merely queued.
    for (int c = 0; c < kChannels; ++c) {
        const int t = loop->channelTrigger[c];
        if (t >= 0)
            FeedDisplay(loop, c, loop->dataStaging[c], take[t]);
    }
    return m * F;
}

// Reads and clears in one atomic step, so a request raised at the same moment is either returned
// now or kept for the next call.
bool PulvarStreamTakeRefillEvent(Pulvar50xStreamingLoop* loop) { return loop->refillFlag.exchange(false); }

extern "C" {

// The queue size counts samples per channel and the display length counts points; a display length
// of 0 means no display buffers. Returns null when the size is out of range or an allocation
// fails.
void* Pulvar50xStreaming_CreateStreamingLoop(unsigned int queueSize, unsigned int displayLength,
                                             PulvarStreamingRefillCallback refill,
                                             PulvarStreamingStoppedCallback stopped, void* context)
{
    auto* loop = new (std::nothrow) Pulvar50xStreamingLoop;
    if (!loop)
        return nullptr;
    // The upper limit keeps the byte size, twice the sample count, inside 32 bits: 0x7FFFFFFF
    // becomes 0xFFFFFFFE.
    bool ok = queueSize > 0 && queueSize <= 0x7FFFFFFF;
    loop->displayLength = displayLength;
    for (int c = 0; c < kChannels && ok; ++c) {
        if (displayLength) {
            loop->display[c] = new (std::nothrow) int16_t[displayLength]();
            ok = loop->display[c] != nullptr;
        }
        loop->dataQueue[c] = RingQueue_Create(2 * queueSize);
        loop->syncQueue[c] = RingQueue_Create(2 * queueSize);
        ok = ok && loop->dataQueue[c] && loop->syncQueue[c];
    }
    for (int c = 0; c < kChannels; ++c)
        loop->channelTrigger[c] = loop->syncTrigger[c] = -1;
    loop->refill.store(refill);
    loop->stopped.store(stopped);
    loop->context.store(context);
    // Registered even after a failure, because the destroy call just below finds the record
    // through the registry and would otherwise free nothing.
    g_loops.Add(loop);
    if (!ok) {
        Pulvar50xStreaming_DestroyStreamingLoop(loop);
        return nullptr;
    }
    return loop;
}

// Also cleans up a partly built loop, whose later queues and display buffers are still null. An
// unregistered pointer is ignored, so destroying the same handle again does nothing.
void Pulvar50xStreaming_DestroyStreamingLoop(void* p)
{
    Pulvar50xStreamingLoop* loop = L(p);
    if (!loop)
        return;
    // Its threads must not outlive the record.
    if (loop->running.load())
        Pulvar50xStreaming_StopLoop(loop->device, loop);
    // Taken out of the registry before its parts are freed, so new calls with this handle no
    // longer find it.
    g_loops.Remove(loop);
    for (int c = 0; c < kChannels; ++c) {
        delete[] loop->display[c];
        RingQueue_Destroy(loop->dataQueue[c]);
        RingQueue_Destroy(loop->syncQueue[c]);
    }
    delete loop;
}

// Replaces callbacks and context on an existing loop. The callback thread is created in StartLoop
// only if a refill callback is set by then, so adding the first one during a run takes effect at
// the next start.
void Pulvar50xStreaming_Init(void* p, PulvarStreamingRefillCallback refill, PulvarStreamingStoppedCallback stopped,
                             void* context)
{
    if (Pulvar50xStreamingLoop* loop = L(p)) {
        loop->refill.store(refill);
        loop->stopped.store(stopped);
        loop->context.store(context);
    }
}

// Records which trigger drives which queue, then passes the same maps to the device. Entries past
// the eighth are ignored; a count of 0 needs no arrays and unassigns everything.
uint32_t Pulvar50xStreaming_SetupTrigger(void* h, void* p, unsigned int count, const unsigned int* channelMap,
                                         const unsigned int* syncoutMap, const unsigned int* word3,
                                         const unsigned int* word4, const unsigned int* threshold)
{
    Pulvar50xStreamingLoop* loop = L(p);
    const unsigned int n = count < kChannels ? count : kChannels;
    if (!loop || (n > 0 && (!channelMap || !syncoutMap || !word3 || !word4 || !threshold)))
        return usbstatus::kBadArgument;
    // A channel in two triggers' maps would be read at one pace and played by both: refused.
    unsigned int seenChannels = 0, seenSync = 0;
    // Checked in full before any state changes, so a refused call leaves the old assignment
    // intact. Maps 0x03 and 0x02 collide on channel 1.
    for (unsigned int j = 0; j < n; ++j) {
        if ((channelMap[j] & seenChannels & 0xFF) || (syncoutMap[j] & seenSync & 0xFF))
            return usbstatus::kBadArgument;
        seenChannels |= channelMap[j];
        seenSync |= syncoutMap[j];
    }
    for (int c = 0; c < kChannels; ++c) {
        loop->channelTrigger[c] = loop->syncTrigger[c] = -1;
        for (unsigned int j = 0; j < n; ++j) {
            if (channelMap[j] & (1u << c))
                loop->channelTrigger[c] = static_cast<int32_t>(j);
            if (syncoutMap[j] & (1u << c))
                loop->syncTrigger[c] = static_cast<int32_t>(j);
        }
    }
    // Triggers beyond the given count are cleared too, so nothing from an earlier, longer setup
    // stays in use.
    for (unsigned int j = 0; j < kChannels; ++j) {
        const bool set = j < n;
        loop->channelMap[j] = set ? channelMap[j] : 0;
        loop->syncMap[j] = set ? syncoutMap[j] : 0;
        loop->thirdMask[j] = set ? word3[j] : 0;
        loop->threshold[j] = set ? threshold[j] : 0;
        loop->inUse[j] = loop->channelMap[j] | loop->syncMap[j] | loop->thirdMask[j];
    }
    return PULVAR50x_SetupTrigger(h, 0, n, channelMap, syncoutMap, word3, word4, nullptr);
}

// Opens both pipes, builds the buffers and starts the threads. Returns 1 on success and 0 on
// failure, after releasing what was opened; a loop that is already running also gives 0 and is
// left alone.
unsigned int Pulvar50xStreaming_StartLoop(void* h, void* p)
{
    Pulvar50xStreamingLoop* loop = L(p);
    if (!loop || loop->running.load())
        return 0;
    HalHandle* dev = static_cast<HalHandle*>(h);
    // If the speed cannot be read, full speed is assumed, and with it the smaller frame and the 1
    // ms rate.
    uint8_t hs = 0;
    if (OvikUsb_IsDeviceHighSpeed(h, &hs) != 0)
        hs = 0;
    // Counters, indexes and rates are reset before the threads exist, so no lock is needed for it.
    loop->framesDone.store(0);
    loop->pendingIndex = loop->refillIndex = loop->completedIndex = 0;
    PulvarStreamResetRates(loop, hs != 0);
    const int inEp = PulvarFindIsoInEndpoint(h);
    const int outEp = PulvarFindIsoOutEndpoint(h);
    if (inEp < 0 || outEp < 0)
        return 0;
    loop->device = dev;
    const uint32_t frame = hs ? kFrameHigh : kFrameFull;
    // A packet too small for one frame could carry nothing the device understands.
    if (!OpenPipe(dev, outEp, &loop->outPipe, &loop->outPacketSize) ||
        !OpenPipe(dev, inEp, &loop->inPipe, &loop->inPacketSize) || loop->outPacketSize < frame) {
        ReleaseRun(loop);
        return 0;
    }
    hal_ResetPipe(loop->outPipe);
    hal_ResetPipe(loop->inPipe);
    // An interval of 0 would be read as 1; a long one still leaves one packet per buffer.
    const uint32_t interval = hal_GetPipeInterval(loop->inPipe) ? hal_GetPipeInterval(loop->inPipe) : 1;
    // One buffer covers 8 ms at either speed: 64 microframes or 8 frames. With ten pairs in
    // flight, about 80 ms is already committed ahead of a newly queued sample.
    loop->outPackets = hs ? 64 : 8;
    // At high speed the interval is an exponent: 4 means every 8th microframe, so 64 >> 3 = 8
    // packets. At full speed it divides: 8 / 3 gives 2, and anything above 8 is raised from 0 to
    // 1.
    loop->inPackets = hs ? (interval > 7 ? 1 : 64 >> (interval - 1)) : std::max<uint32_t>(1, 8 / interval);
    for (int i = 0; i < kPairs; ++i) {
        // Completions still carry the result of the previous run; without the reset a wait could
        // return at once.
        loop->in[i].done.Reset();
        loop->out[i].done.Reset();
        if (hal_BuildIsoBuffer(loop->outPipe, uint32_t(loop->outPackets), 0, 4, &loop->out[i].data, &loop->out[i].size,
                               nullptr) != 0 ||
            hal_BuildIsoBuffer(loop->inPipe, uint32_t(loop->inPackets), 0, 4, &loop->in[i].data, &loop->in[i].size,
                               nullptr) != 0) {
            ReleaseRun(loop);
            return 0;
        }
    }
    // Drops a refill flag left from an earlier run.
    PulvarStreamTakeRefillEvent(loop);
    // Must be cleared before the threads start, since both leave as soon as they see it set.
    loop->stop.store(0);
    if (loop->refill.load()) {
        loop->callbackThread = platform::ThreadStart(CallbackThread, loop, platform::ThreadPriority::Normal);
        if (!loop->callbackThread) {
            ReleaseRun(loop);
            return 0;
        }
    }
    loop->loopback = platform::ThreadStart(LoopbackThread, loop, platform::ThreadPriority::TimeCritical);
    if (!loop->loopback) {
        // The callback thread is already running, so it is told to stop before it is closed.
        loop->stop.store(1);
        if (loop->callbackThread)
            platform::ThreadClose(loop->callbackThread);
        loop->callbackThread = nullptr;
        ReleaseRun(loop);
        return 0;
    }
    loop->running.store(1);
    return 1;
}

// Returns 1 after a complete stop and 0 when there was nothing to stop or the call was refused.
// Threads go first, then pipes and buffers, then the device is told to stop.
unsigned int Pulvar50xStreaming_StopLoop(void* h, void* p)
{
    Pulvar50xStreamingLoop* loop = L(p);
    // From a callback the stop would wait for the very thread that asks: refused.
    if (!loop || !loop->running.load() || t_ownLoop == loop)
        return 0;
    loop->stop.store(1);
    if (loop->callbackThread) {
        platform::ThreadClose(loop->callbackThread);  // its wait ends within 100 ms
        loop->callbackThread = nullptr;
    }
    // End the outstanding transfers until the loopback thread has seen the flag and left;
    // only then are its pipes and buffers released.
    while (!platform::ThreadWait(loop->loopback, 20)) {
        // Repeated every 20 ms because the thread may submit one more pair between the flag being
        // set and a cancel; a single cancel could miss that pair.
        hal_CancelIo(loop->inPipe);
        hal_CancelIo(loop->outPipe);
    }
    platform::ThreadClose(loop->loopback);
    loop->loopback = nullptr;
    ReleaseRun(loop);
    for (int c = 0; c < kChannels; ++c)
        RingQueue_Reset(loop->dataQueue[c]);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)PULVAR50x_Stop(h, 1, 0);
    loop->stop.store(0);
    // Cleared last, so a start attempted during the teardown is refused.
    loop->running.store(0);
    return 1;
}

// One step of the loopback thread: reads the reports of the finished in buffer, fills the next
// pair and submits it. Reports come first, so the packets built right after already use the new
// rates.
uint32_t Pulvar50xStreaming_ProcessBuffers(void* p)
{
    Pulvar50xStreamingLoop* loop = L(p);
    if (!loop || !loop->outPipe || !loop->inPipe)
        return usbstatus::kInvalidParameter;
    const int r = loop->refillIndex;
    SetHeader(loop->in[r], 8, 0x8000);
    SetHeader(loop->out[r], 8, 0x8000);

    const IsoBuffer& done = loop->in[loop->completedIndex];
    for (int k = 0; k < loop->inPackets; ++k) {
        const uint8_t* rec = done.data + kIsoHeaderSize + kIsoPacketRecordSize * k;
        // Comparing the length with size minus offset cannot wrap, whereas the sum of two large
        // driver values could overflow and pass.
        const uint32_t offset = usbbytes::Le32(rec), length = usbbytes::Le32(rec + 4), status = usbbytes::Le32(rec + 8);
        // The records come back from the driver: a report outside the buffer is not read.
        if (status == 0 && offset <= done.size && length <= done.size - offset)
            PulvarStreamDecodeReport(loop, done.data + offset, length, loop->inPacketSize);
        // Rearms the packet record of the next in buffer: full length and cleared status, with the
        // offset left as built.
        uint8_t* next = loop->in[r].data + kIsoHeaderSize + kIsoPacketRecordSize * k;
        usbbytes::Put32(next + 4, loop->inPacketSize);
        usbbytes::Put32(next + 8, 0);
    }

    uint8_t* out = loop->out[r].data;
    // Packets differ in length but lie back to back, so each record's offset is the end of the
    // packet before it: 7 high speed frames move the next offset by 224. It must be written before
    // the next round reads it.
    for (int k = 0; k < loop->outPackets; ++k) {
        uint8_t* rec = out + kIsoHeaderSize + kIsoPacketRecordSize * k;
        const uint32_t offset = usbbytes::Le32(rec);
        const uint32_t length = PulvarStreamFillPacket(loop, out + offset, loop->outPacketSize);
        usbbytes::Put32(rec + 4, length);
        usbbytes::Put32(rec + 8, 0);
        if (k + 1 < loop->outPackets)
            usbbytes::Put32(rec + kIsoPacketRecordSize, offset + length);
    }

    const uint32_t st = Submit(loop, r);
    if (st != 0)
        return st;
    // Moved on only after a successful submit, and by the same step, which keeps the distance of
    // ten between filling and completion.
    loop->refillIndex = (loop->refillIndex + 1) % kPairs;
    loop->completedIndex = (loop->completedIndex + 1) % kPairs;
    loop->pendingIndex = (loop->pendingIndex + 1) % kPairs;
    return 0;
}

// Queues as many whole samples as fit and drops the rest, which the caller has to offer again.
// Five samples against 7 free bytes become min(10, 6) = 6 bytes, or three samples. Doubling in 64
// bits keeps a huge count from wrapping.
unsigned int Pulvar50xStreaming_EnqueueData(void* p, unsigned int channel, const short* samples, unsigned int count)
{
    Pulvar50xStreamingLoop* loop = L(p);
    if (!loop || channel >= kChannels || (!samples && count))
        return 0;
    const uint64_t fit = std::min<uint64_t>(uint64_t(count) * 2, RingQueue_Free(loop->dataQueue[channel]) & ~1u);
    return RingQueue_Write(loop->dataQueue[channel], samples, static_cast<uint32_t>(fit));
}

// Works like EnqueueData on the output's own queue. The values take 16 bits each although
// FillPacket sends just the lowest bit.
unsigned int Pulvar50xStreaming_EnqueueSyncout(void* p, unsigned int output, const unsigned short* samples,
                                               unsigned int count)
{
    Pulvar50xStreamingLoop* loop = L(p);
    if (!loop || output >= kChannels || (!samples && count))
        return 0;
    const uint64_t fit = std::min<uint64_t>(uint64_t(count) * 2, RingQueue_Free(loop->syncQueue[output]) & ~1u);
    return RingQueue_Write(loop->syncQueue[output], samples, static_cast<uint32_t>(fit));
}

// In samples, so the result can be used directly as a count for EnqueueData; 0 also stands for an
// unknown loop or channel.
unsigned int Pulvar50xStreaming_GetDataQueueSpace(void* p, unsigned int channel)
{
    Pulvar50xStreamingLoop* loop = L(p);
    return loop && channel < kChannels ? RingQueue_Free(loop->dataQueue[channel]) / 2 : 0;
}

unsigned int Pulvar50xStreaming_GetSyncoutQueueSpace(void* p, unsigned int output)
{
    Pulvar50xStreamingLoop* loop = L(p);
    return loop && output < kChannels ? RingQueue_Free(loop->syncQueue[output]) / 2 : 0;
}

// Fixed point with 14 fractional bits, per frame or microframe: 901120 means 55 samples.
unsigned int Pulvar50xStreaming_GetCurrentRate(void* p, unsigned int trigger)
{
    Pulvar50xStreamingLoop* loop = L(p);
    return loop && trigger < kChannels ? loop->currentRate[trigger].load() : 0;
}

unsigned int Pulvar50xStreaming_GetFramesBuffered(void* p, unsigned int trigger)
{
    Pulvar50xStreamingLoop* loop = L(p);
    return loop && trigger < kChannels ? loop->framesBuffered[trigger].load() / 16 : 0;
}

// Grows by 50 with each finished pair and starts from 50, so it reads 100 after the first one.
unsigned int Pulvar50xStreaming_GetFramesDone(void* p)
{
    Pulvar50xStreamingLoop* loop = L(p);
    return loop ? loop->framesDone.load() : 0;
}

// The buffer stays owned by the loop and is gone once the loop is destroyed. The newest point is
// at the end, and the loopback thread shifts the content during a run. Null when no display length
// was given.
short* Pulvar50xStreaming_GetDisplayBuffer(void* p, unsigned int channel)
{
    Pulvar50xStreamingLoop* loop = L(p);
    return loop && channel < kChannels ? loop->display[channel] : nullptr;
}

void* Pulvar50xStreaming_GetUserData(void* p)
{
    Pulvar50xStreamingLoop* loop = L(p);
    return loop ? loop->userData.load() : nullptr;
}

// Stored for the caller and handed back unchanged; the loop itself does not use it.
void Pulvar50xStreaming_SetUserData(void* p, void* data)
{
    if (Pulvar50xStreamingLoop* loop = L(p))
        loop->userData.store(data);
}

} // extern "C"

// The C function returns an untyped handle, which L converts back to the typed pointer. A failed
// creation throws nothing here.
CPulvar50xStreaming::CPulvar50xStreaming(unsigned int queueSize, unsigned int displayLength,
                                         PulvarStreamingRefillCallback refill, PulvarStreamingStoppedCallback stopped,
                                         void* context)
    : Loop(L(Pulvar50xStreaming_CreateStreamingLoop(queueSize, displayLength, refill, stopped, context)))
{
}

// Stops a running loop as well, since the destroy function does so before freeing it.
CPulvar50xStreaming::~CPulvar50xStreaming() { Pulvar50xStreaming_DestroyStreamingLoop(Loop); }

// Connecting puts the device into streaming mode, and DisconnectAction switches it back to
// download mode.
uint32_t CPulvar50xStreaming::ConnectAction()
{
    EnableStreamingMode();
    return 0;
}

void CPulvar50xStreaming::DisconnectAction() { EnableDownloadMode(); }

void CPulvar50xStreaming::EnableContinousMode()
{
    ThrowCUsbExceptionOnError(PULVAR50x_EnableContinousMode(GetDeviceHandle()));
}

void CPulvar50xStreaming::DisableContinousMode()
{
    ThrowCUsbExceptionOnError(PULVAR50x_DisableContinousMode(GetDeviceHandle()));
}

void CPulvar50xStreaming::GetCapacity(unsigned int count, unsigned int* capacities)
{
    ThrowCUsbExceptionOnError(PULVAR50x_GetStreamingCapacity(GetDeviceHandle(), count, capacities));
}

void CPulvar50xStreaming::SetCapacity(unsigned int count, unsigned int* capacities)
{
    ThrowCUsbExceptionOnError(PULVAR50x_SetStreamingCapacity(GetDeviceHandle(), count, capacities));
}

// Bad or overlapping maps are refused by the C function and surface here as an exception, like a
// device error.
void CPulvar50xStreaming::SetupTrigger(unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap,
                                       unsigned int* word3, unsigned int* word4, unsigned int* threshold)
{
    ThrowCUsbExceptionOnError(Pulvar50xStreaming_SetupTrigger(GetDeviceHandle(), Loop, count, channelMap, syncoutMap,
                                                              word3, word4, threshold));
}

// Asks the device itself rather than the maps recorded in the loop.
void CPulvar50xStreaming::GetTrigger(unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap,
                                     unsigned int* word3, unsigned int* word4)
{
    ThrowCUsbExceptionOnError(
        PULVAR50x_GetTrigger(GetDeviceHandle(), count, channelMap, syncoutMap, word3, word4, nullptr));
}

// Const here and below covers just this object: the loop behind the pointer does change.
void CPulvar50xStreaming::Init(PulvarStreamingRefillCallback refill, PulvarStreamingStoppedCallback stopped,
                               void* context) const
{
    Pulvar50xStreaming_Init(Loop, refill, stopped, context);
}

// Start and stop report success as 1 or 0 and do not throw, so callers have to check the result.
unsigned int CPulvar50xStreaming::StartLoop() const { return Pulvar50xStreaming_StartLoop(GetDeviceHandle(), Loop); }
unsigned int CPulvar50xStreaming::StopLoop() const { return Pulvar50xStreaming_StopLoop(GetDeviceHandle(), Loop); }

unsigned int CPulvar50xStreaming::EnqueueData(unsigned int channel, short* samples, unsigned int count) const
{
    return Pulvar50xStreaming_EnqueueData(Loop, channel, samples, count);
}

unsigned int CPulvar50xStreaming::EnqueueSyncout(unsigned int output, unsigned short* samples,
                                                 unsigned int count) const
{
    return Pulvar50xStreaming_EnqueueSyncout(Loop, output, samples, count);
}

unsigned int CPulvar50xStreaming::GetDataQueueSpace(unsigned int channel) const
{
    return Pulvar50xStreaming_GetDataQueueSpace(Loop, channel);
}

unsigned int CPulvar50xStreaming::GetSyncoutQueueSpace(unsigned int output) const
{
    return Pulvar50xStreaming_GetSyncoutQueueSpace(Loop, output);
}

unsigned int CPulvar50xStreaming::GetCurrentRate(unsigned int trigger) const
{
    return Pulvar50xStreaming_GetCurrentRate(Loop, trigger);
}

unsigned int CPulvar50xStreaming::GetFramesBuffered(unsigned int trigger) const
{
    return Pulvar50xStreaming_GetFramesBuffered(Loop, trigger);
}

short* CPulvar50xStreaming::GetDisplayBuffer(unsigned int channel) const
{
    return Pulvar50xStreaming_GetDisplayBuffer(Loop, channel);
}

unsigned int CPulvar50xStreaming::GetFramesDone() const { return Pulvar50xStreaming_GetFramesDone(Loop); }
void* CPulvar50xStreaming::GetUserData() const { return Pulvar50xStreaming_GetUserData(Loop); }
void CPulvar50xStreaming::SetUserData(void* data) const { Pulvar50xStreaming_SetUserData(Loop, data); }
