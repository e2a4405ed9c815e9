/*
 * Splits a stream of fixed-size USB frames into per-channel ring queues, can check the marker and
 * counter in each frame, and can record the raw bytes to a file. CBlock_Init, CBlock_AddQueue and
 * CBlock_AddChannel describe the layout in that order, then DacqStartLoop clears the state and
 * starts the read loop. The loop's OnChannel tests for room with Fits, then Feed passes the bytes
 * through CheckRun and Distribute into the rings. OnBuffer runs ThresholdPass, whose handler can
 * fetch frames with CBlock_ReadFrames. A block's lifeLock and its count of live loops decide who
 * closes the file and frees the block.
 */
#include "usblib/ChannelBlock.h"

#include "usblib/DataPath.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/RingQueue.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Neighbouring channels that share one byte offset. The counters differ only while a run has ended
// inside a frame: if the cut falls between two channels, the first holds 1 and the second 0 until
// the next run evens them out.
struct Range {
    int32_t offset = 0;  // F: first byte offset
    int32_t first = 0;   // D: first channel index
    int32_t count = 0;   // n
    std::vector<uint32_t> counters; // samples written beyond the committed write position
};

// One ring of interleaved samples. `channels` is the sum of the range counts and equals
// lanes.size(). The ring stays null until Rebuild makes it, because its byte size depends on the
// channels added after the queue.
struct Queue {
    RingQueue* ring = nullptr;
    uint32_t sizeFrames = 0;
    std::vector<Range> ranges;
    std::vector<uint32_t> lanes; // byte offset in the stream frame of each channel, in queue order
    uint32_t channels = 0; // C
    uint32_t source = 2;   // bytes per sample in the stream
    uint32_t destination = 2;
    bool sign = false;
};

// A handle given to callers is the index of a slot in DacqBlock::slots. The slowest queue decides
// how many frames the slot has available.
struct Slot {
    uint32_t threshold = 0;
    std::vector<Queue> queues;
    bool used = false;
};

// Mode 2 ends a frame with this word and a 16-bit counter. Mode 4 ends it with this word, the
// counter's high word, its low word and kMarkerEnd. Any trailing words come after that.
constexpr uint32_t kMarker = 0xFEEF;
constexpr uint32_t kMarkerEnd = 0x0110;

} // namespace

// Everything one stream needs: handlers, recording, queue layout and the position inside the
// current frame. The positions are only meaningful for the current frameBytes, checkMode and
// trailing; DacqClearBuffers brings them back in line.
struct DacqBlock {
    // Atomic: a caller may set or clear them while a loop's threads call them.
    std::atomic<void*> user{nullptr};
    std::atomic<CBlockMessageHandler> message{nullptr};
    std::atomic<CBlockDataHandler> data{nullptr};
    std::atomic<CBlockThresholdHandler> threshold{nullptr};
    uint8_t endpoint = 0;
    std::string fileName;
    FILE* file = nullptr;
    // Set at the first short write, after which OnData stops writing, so one failure gives one
    // message.
    bool fileFailed = false;
    std::vector<Slot> slots;
    // Tick count of the last overflow message, or 0 if none is pending. It limits how often Fits
    // reports.
    uint64_t overflowTime = 0;
    uint32_t frameBytes = 0; // W
    // Bytes of the current frame already distributed, from 0 to frameBytes - 1.
    uint32_t framePos = 0;   // R
    uint32_t commonThreshold = 0;
    uint32_t checkMode = 0;
    uint32_t trailing = 0;
    // Word index of the marker within a frame. With 32-byte frames, mode 2 and 1 trailing word it
    // is 16 - 1 - 2 = 13: marker at 13, counter at 14, trailing word at 15.
    int32_t markerPos = 0;
    // Counter the next frame should carry, or -1 before the first one. It is 64 bits wide so that
    // -1 cannot be mistaken for a 32-bit counter value.
    int64_t expected = -1;
    // Start of a frame whose end has not arrived yet. Used only when the frame check is on.
    std::vector<uint8_t> carry;
    uint32_t carryLen = 0;
    // Bytes cut out but not yet reported. CheckRun posts the sum once a whole frame follows, so a
    // long gap gives one message rather than one per run.
    uint32_t removed = 0;
    HalReadLoop* loop = nullptr;

    // A loop whose stop could not wait for its threads keeps the block alive.
    std::mutex lifeLock;
    // Guarded by lifeLock, as is destroyPending. DacqStartLoop raises it before the loop starts
    // and OnLoopGone lowers it.
    int liveLoops = 0;
    bool destroyPending = false;
};

namespace {

std::mutex g_blocksLock;
std::set<DacqBlock*> g_blocks;

// Turns a caller's pointer into a block by looking it up in the registry before anything is read
// through it. A null, unknown or already destroyed block gives nullptr.
DacqBlock* B(void* block)
{
    std::lock_guard<std::mutex> g(g_blocksLock);
    auto* b = static_cast<DacqBlock*>(block);
    return g_blocks.count(b) ? b : nullptr;
}

// The pointer is valid only until `slots` changes: CBlock_AddQueue may move the slots and
// CBlock_Init clears them.
Slot* SlotOf(DacqBlock* b, int handle)
{
    if (!b || handle < 0 || size_t(handle) >= b->slots.size() || !b->slots[size_t(handle)].used)
        return nullptr;
    return &b->slots[size_t(handle)];
}

Queue* QueueOf(DacqBlock* b, int handle, int queue)
{
    Slot* s = SlotOf(b, handle);
    if (!s || queue < 0 || size_t(queue) >= s->queues.size())
        return nullptr;
    return &s->queues[size_t(queue)];
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 3 and its values start at parameter 4.
void Post(DacqBlock* b, int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Post(DacqBlock* b, int code, const char* fmt, ...)
{
    char text[kLoopMessageText];
    va_list ap;
    va_start(ap, fmt);
    // Text longer than the buffer is cut, still with its terminating null.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // While a loop exists the message goes through it; otherwise the handler is called directly.
    // The handler is copied to a local first, so the test and the call see the same pointer even
    // if another thread clears it.
    if (b->loop)
        hal_PostLoopMessage(b->loop, text, code);
    else if (CBlockMessageHandler m = b->message)
        m(b->user, text, code);
}

uint32_t FrameBytesOf(const Queue& q) { return q.channels * q.destination; }

// Counts whole frames only. A queue without a ring or without channels has 0, which also avoids
// dividing by zero.
uint32_t AvailFrames(const Queue& q)
{
    const uint32_t fb = FrameBytesOf(q);
    return q.ring && fb ? RingQueue_Used(q.ring) / fb : 0;
}

// The minimum over the queues, so this many frames can be read from each of them. One queue
// without channels holds the result at 0. A slot with no queues would give 0x7FFFFFFF, which is
// why ThresholdPass skips such slots.
uint32_t AvailFrames(const Slot& s)
{
    uint32_t a = 0x7FFFFFFF;
    for (const Queue& q : s.queues)
        a = std::min(a, AvailFrames(q));
    return a;
}

// Replaces the rings with new ones sized for the current channels, so unread frames are lost. On
// failure it stops at that queue, leaving its ring null; DacqClearBuffers sees the null and tries
// again.
uint32_t Rebuild(Slot& s)
{
    for (Queue& q : s.queues) {
        RingQueue_Destroy(q.ring);
        q.ring = nullptr;
        // Computed in 64 bits, since the product can pass 32 bits. 65536 frames of 16384 two-byte
        // channels need 2147483648 bytes, one more than the limit below.
        const uint64_t bytes = uint64_t(q.sizeFrames) * q.channels * q.destination;
        if (bytes == 0)
            continue; // a queue without channels holds nothing
        if (bytes > 0x7FFFFFFF)
            return usbstatus::kOutOfMemory;
        q.ring = RingQueue_Create(static_cast<uint32_t>(bytes));
        if (!q.ring)
            return usbstatus::kOutOfMemory;
    }
    return 0;
}

void FreeSlots(DacqBlock* b)
{
    for (Slot& s : b->slots)
        for (Queue& q : s.queues)
            RingQueue_Destroy(q.ring);
    b->slots.clear();
}

// The marker block and trailing words must fit in one frame, or markerPos would be negative. With
// a mode other than 2 or 4 the stream is distributed unchecked.
bool CheckOn(const DacqBlock* b)
{
    return (b->checkMode == 2 || b->checkMode == 4) && b->frameBytes &&
           b->checkMode + b->trailing <= b->frameBytes / 2;
}

// ---- frame check ------------------------------------------------------------

uint32_t Word(const uint8_t* run, uint32_t i) { return usbbytes::Le16(run + 2 * i); }

// The caller must ensure that the marker block from word i on lies inside the run, because mode 4
// reads up to word i + 3.
bool IsMarker(const DacqBlock* b, const uint8_t* run, uint32_t i)
{
    return Word(run, i) == kMarker && (b->checkMode != 4 || Word(run, i + 3) == kMarkerEnd);
}

// Checks a run of bytes that starts at a frame boundary: counts the frame
// counters, cuts out damaged frames (the run shrinks: *len). Returns the bytes
// of complete frames at the run's start.
uint32_t CheckRun(DacqBlock* b, uint8_t* run, uint32_t* len)
{
    const uint32_t mode = b->checkMode, tail = mode + b->trailing, half = b->frameBytes / 2;
    uint32_t words = *len / 2;
    // p is where the marker of the current frame should be. It moves on by one frame for each good
    // marker and stays put after a cut, because the following data slides down to the same place.
    uint32_t p = static_cast<uint32_t>(b->markerPos);
    while (p + tail <= words) {
        if (IsMarker(b, run, p)) {
            const uint32_t counter = mode == 2 ? Word(run, p + 1) : (Word(run, p + 1) << 16) | Word(run, p + 2);
            // A counter jump is reported, but the frame is kept and counting resumes from the
            // value found. The first frame after a clear is not compared.
            if (b->expected >= 0 && counter != uint32_t(b->expected))
                Post(b, 4, "Frames lost: Found %d, Expected %d", int(counter), int(b->expected));
            // Mode 2 wraps from 0xFFFF to 0, mode 4 from 0xFFFFFFFF to 0.
            b->expected = mode == 2 ? (counter + 1) & 0xFFFF : uint32_t(counter + 1);
            p += half;
            continue;
        }
        const uint32_t start = p + tail - half; // where the damaged frame began
        // The search starts at the frame's first word, not at p, because lost words make the
        // marker come early. With 8-word frames, mode 2 and 3 words lost, the marker is at word 3
        // instead of 6; the cut then takes 3 + 2 - 0 = 5 words.
        uint32_t found = start;
        while (found + tail <= words && !IsMarker(b, run, found))
            ++found;
        if (found + tail <= words) {
            // Cut the damaged frame and the marker block that ends it; the next frame starts at `start`.
            const uint32_t cut = found + tail - start;
            std::memmove(run + 2 * start, run + 2 * (start + cut), *len - 2 * (start + cut));
            *len -= 2 * cut;
            words -= cut;
            b->removed += 2 * cut;
            continue;
        }
        // No marker: keep only the words that may begin one.
        const uint32_t keep = std::min(tail - 1, words - start);
        // A marker block may be split by the end of the run, so up to tail - 1 words are kept. The
        // move is sized from *len, so an odd last byte moves along with them.
        const uint32_t from = words - keep;
        std::memmove(run + 2 * start, run + 2 * from, *len - 2 * from);
        b->removed += 2 * (from - start);
        *len -= 2 * (from - start);
        break;
    }
    // p is now the marker position of the first incomplete frame, so this is that frame's first
    // word, which equals the number of words in the complete frames before it.
    const uint32_t complete = p + tail - half;
    if (complete > 0 && b->removed > 0) {
        Post(b, 5, "Data lost: Removed %d bytes", int(b->removed));
        b->removed = 0;
    }
    return 2 * complete;
}

// ---- demultiplexing -----------------------------------------------------------

inline void Store(uint8_t* at, uint32_t destination, uint32_t value)
{
    // memcpy is used because a sample's place in the ring need not suit an aligned store.
    if (destination == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(at, &v, 2);
    } else {
        std::memcpy(at, &value, 4);
    }
}

inline uint32_t Convert(const Queue& q, const uint8_t* p)
{
    switch (q.source) {
    case 2: {
        const uint32_t v = usbbytes::Le16(p);
        // Sign extension matters only when the sample widens: 0xFFFE becomes 0xFFFFFFFE in 4
        // bytes, while a 2-byte destination keeps the same 16 bits either way.
        return q.sign && q.destination == 4 ? uint32_t(int32_t(int16_t(v))) : v;
    }
    case 3: {
        uint32_t v = p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16);
        // Bit 23 is the sign of a 3-byte sample: 0xFFFFFF becomes -1 and 0x800000 becomes
        // -8388608.
        if (q.sign && (v & 0x800000))
            v = uint32_t(int32_t(v) - 0x1000000);
        return v;
    }
    default: return usbbytes::Le32(p);
    }
}

// Writes channel `pos` of the queue's frames from one run; returns the samples written.
uint32_t Extract(Queue& q, const uint8_t* run, uint32_t len, int64_t off, uint32_t index, uint32_t pos, uint32_t W)
{
    RingQueue& r = *q.ring;
    const uint32_t s = q.source, stride = q.channels * q.destination;
    // `index` counts samples from the committed write position. It skips what earlier runs already
    // stored for this channel but could not commit. The sum is taken in 64 bits before the wrap.
    uint32_t at = static_cast<uint32_t>((uint64_t(r.write.load(std::memory_order_relaxed)) +
                                         uint64_t(index) * q.destination) % r.size);
    uint32_t written = 0;
    auto put = [&](const uint8_t* sample) {
        Store(r.start + at, q.destination, Convert(q, sample));
        at += stride;
        // One subtraction is enough, because a stride is one frame and the ring holds at least
        // one.
        if (at >= r.size)
            at -= r.size;
        ++written;
    };
    if (off < 0) {
        // The sample began in an earlier run.
        const uint32_t have = static_cast<uint32_t>(-off);
        const RingQueueSplit& saved = r.passStart;
        // The saved bytes are used only if they belong to this channel and their number matches
        // what the position calls for. Otherwise the split sample is dropped and the channel goes
        // on with the next frame.
        if (saved.count == have && saved.channel == pos) {
            uint8_t sample[4];
            std::memcpy(sample, saved.bytes, have);
            const uint32_t rest = s - have;
            // For example, a 4-byte sample with 1 byte saved and a run of 2 bytes is still
            // incomplete, so 3 bytes are carried on.
            if (rest <= len) {
                std::memcpy(sample + have, run, rest);
                put(sample);
            } else { // still not whole: carry it on
                std::memcpy(sample + have, run, len);
                std::memcpy(r.pending.bytes, sample, have + len);
                r.pending.count = have + len;
                r.pending.channel = pos;
                return written;
            }
        }
        // The split sample is dealt with, so move to the same channel in the next frame, which
        // makes the offset positive.
        off += W;
    }
    uint64_t o = static_cast<uint64_t>(off);
    for (; o + s <= len; o += W)
        put(run + o);
    // The run ends inside this sample. Its first len - o bytes wait in `pending` for the next run.
    if (o < len) {
        r.pending.count = static_cast<uint32_t>(len - o);
        std::memcpy(r.pending.bytes, run + o, r.pending.count);
        r.pending.channel = pos;
    }
    return written;
}

// Any run of the stream, cut anywhere: samples split by the run's ends are carried
// over in the queue's pending bytes and the per-channel counters.
void DistributeCut(DacqBlock* b, const uint8_t* run, uint32_t len)
{
    // An empty run must leave here: the steps below would move the pending bytes to passStart and
    // clear them, losing a split sample.
    if (len == 0)
        return;
    const uint32_t W = b->frameBytes, R = b->framePos;
    for (Slot& slot : b->slots) {
        if (!slot.used)
            continue;
        for (Queue& q : slot.queues) {
            if (!q.ring || q.channels == 0)
                continue;
            // The old split is set aside before the channels are visited, since one of them may
            // store a new split in `pending` before another has read the old one.
            q.ring->passStart = q.ring->pending;
            q.ring->pending.count = 0;
            uint32_t m = 0x7FFFFFFF, pos = 0;
            const int64_t s = q.source;
            for (Range& range : q.ranges) {
                for (int32_t j = 0; j < range.count; ++j, ++pos) {
                    const int64_t ch = range.first + j;
                    // Position in the run of the channel's next sample, found through its last
                    // byte so that a sample already begun comes out negative. With W = 8, s = 2, a
                    // sample at bytes 2 and 3 and R = 3, this is (4 + 8 - 3 - 1) % 8 - 1 = -1: one
                    // byte came earlier. With R = 4 it is 7 - 1 = 6, in the next frame.
                    const int64_t off = (range.offset + (ch + 1) * s + W - R - 1) % W - s + 1;
                    uint32_t& counter = range.counters[size_t(j)];
                    counter += Extract(q, run, len, off, counter * q.channels + pos, pos, W);
                    m = std::min(m, counter);
                }
            }
            // Only frames that every channel has reached are committed, so a reader does not get a
            // half-filled frame. Subtracting m below makes the counters relative to the new write
            // position.
            RingQueue_CommitWrite(q.ring, m * q.channels * q.destination);
            for (Range& range : q.ranges)
                for (uint32_t& counter : range.counters)
                    counter -= m;
        }
    }
    b->framePos = static_cast<uint32_t>((uint64_t(R) + len) % W);
}

// Gathers one channel of `frames` whole stream frames into every `step`-th slot of the ring.
template <uint32_t S, uint32_t D, bool Sign>
void Gather(uint8_t* dst, uint32_t step, const uint8_t* src, uint32_t W, uint32_t frames)
{
    // `src` already points at the channel's first sample and `dst` at its place in the first ring
    // frame. The sizes are template constants, so the tests inside the loop can be settled at
    // compile time.
    for (uint32_t f = 0; f < frames; ++f, dst += step, src += W) {
        uint32_t v;
        if (S == 2) {
            v = usbbytes::Le16(src);
            if (Sign && D == 4)
                v = uint32_t(int32_t(int16_t(v)));
        } else if (S == 3) {
            v = src[0] | (src[1] << 8) | (uint32_t(src[2]) << 16);
            // Moves the 24-bit sign to bit 31 and back: 0x800001 becomes 0x80000100, then
            // 0xFF800001.
            if (Sign)
                v = uint32_t(int32_t(v << 8) >> 8);
        } else {
            v = usbbytes::Le32(src);
        }
        if (D == 2) {
            const uint16_t w = uint16_t(v);
            std::memcpy(dst, &w, 2);
        } else {
            std::memcpy(dst, &v, 4);
        }
    }
}

using GatherFn = void (*)(uint8_t*, uint32_t, const uint8_t*, uint32_t, uint32_t);

// Must give the same values as Convert, because one queue can receive samples through both paths.
// The size pairs are those CBlock_AddQueue accepts. The sign makes no difference when the size
// stays the same.
GatherFn GatherFor(const Queue& q)
{
    switch (q.source) {
    case 2:
        if (q.destination == 2)
            return Gather<2, 2, false>;
        return q.sign ? Gather<2, 4, true> : Gather<2, 4, false>;
    case 3: return q.sign ? Gather<3, 4, true> : Gather<3, 4, false>;
    default: return Gather<4, 4, false>;
    }
}

// Whole frames from a frame boundary: every channel gets the same number of samples, so no
// sample is split and no counter moves; each channel is one strided copy per stretch of ring.
void DistributeFrames(DacqBlock* b, const uint8_t* run, uint32_t frames)
{
    const uint32_t W = b->frameBytes;
    for (Slot& slot : b->slots) {
        if (!slot.used)
            continue;
        for (Queue& q : slot.queues) {
            if (!q.ring || q.channels == 0)
                continue;
            RingQueue& r = *q.ring;
            const GatherFn gather = GatherFor(q);
            const uint32_t step = q.channels * q.destination; // ring bytes per frame; the ring holds whole frames
            uint32_t at = r.write.load(std::memory_order_relaxed);
            const uint8_t* src = run;
            for (uint32_t left = frames; left > 0;) {
                // Frames that fit before the ring's end. In a 100-frame ring with the write
                // position at frame 90, 25 frames are stored as 10 and then 15 from the start.
                const uint32_t n = std::min(left, (r.size - at) / step);
                uint8_t* dst = r.start + at;
                for (uint32_t lane : q.lanes) {
                    gather(dst, step, src + lane, W, n);
                    dst += q.destination;
                }
                src += size_t(n) * W;
                left -= n;
                at += n * step;
                if (at >= r.size)
                    at = 0;
            }
            // Committed once, after all channels are stored.
            RingQueue_CommitWrite(q.ring, frames * step);
        }
    }
}

// Uses the slow path only for the partial frames at the ends. With W = 8, framePos = 3 and 23
// bytes: 5 bytes finish the old frame, 16 go as two whole frames, and 2 begin the next, leaving
// framePos = 2.
void Distribute(DacqBlock* b, const uint8_t* run, uint32_t len)
{
    const uint32_t W = b->frameBytes;
    uint32_t pos = 0;
    if (b->framePos != 0) { // finish the frame an earlier run began
        pos = std::min(len, W - b->framePos);
        DistributeCut(b, run, pos);
    }
    const uint32_t frames = (len - pos) / W;
    // framePos is tested again because DistributeCut has changed it; it is 0 only if the begun
    // frame is now complete.
    if (frames > 0 && b->framePos == 0) {
        DistributeFrames(b, run + pos, frames);
        pos += frames * W;
    }
    DistributeCut(b, run + pos, len - pos);
}

// The caller must have had a yes from Fits for this length, since no step below tests for room.
// With the check on, damaged frames are cut out in place, so the caller's buffer may change.
void Feed(DacqBlock* b, uint8_t* data, uint32_t len)
{
    if (b->frameBytes == 0)
        return;
    if (!CheckOn(b)) {
        Distribute(b, data, len);
        return;
    }
    const uint32_t W = b->frameBytes;
    if (b->carry.size() < W)
        b->carry.assign(W, 0);
    uint32_t pos = 0;
    // Fills the carried frame up to one frame length and checks it. If the check cuts something
    // out, the carry is short again and takes more input. Once it is empty, the remaining input is
    // checked where it lies, without a copy.
    while (b->carryLen > 0 && pos < len) {
        const uint32_t take = std::min(len - pos, W - b->carryLen);
        std::memcpy(b->carry.data() + b->carryLen, data + pos, take);
        b->carryLen += take;
        pos += take;
        const uint32_t complete = CheckRun(b, b->carry.data(), &b->carryLen);
        Distribute(b, b->carry.data(), complete);
        std::memmove(b->carry.data(), b->carry.data() + complete, b->carryLen - complete);
        b->carryLen -= complete;
    }
    if (pos < len) {
        uint32_t rest = len - pos;
        const uint32_t complete = CheckRun(b, data + pos, &rest);
        Distribute(b, data + pos, complete);
        uint32_t left = rest - complete;
        if (left > W) { // cannot happen for a checked run; never overrun the carry buffer
            b->removed += left - W;
            left = W;
        }
        std::memcpy(b->carry.data(), data + pos + complete, left);
        b->carryLen = left;
    }
}

// Tells whether every queue can take the run. A run is taken by all queues or by none, which keeps
// their frames in step.
bool Fits(DacqBlock* b, uint32_t len)
{
    bool fits = true;
    // Two extra frames cover the partial ones at both ends: 23 bytes of 8-byte frames count as 2 +
    // 2 = 4.
    const uint32_t frames = len / (b->frameBytes ? b->frameBytes : 1) + 2;
    for (size_t h = 0; h < b->slots.size() && fits; ++h) {
        const Slot& slot = b->slots[h];
        if (!slot.used)
            continue;
        for (const Queue& q : slot.queues) {
            if (!q.ring || q.channels == 0)
                continue;
            if (uint64_t(RingQueue_Free(q.ring)) < uint64_t(frames) * q.channels * q.destination) {
                if (b->overflowTime == 0) {
                    Post(b, 3, "RingQueue overflow: Handle %d, Queue size %d frames", int(h),
                         int(q.ring->size / q.channels / q.destination));
                    b->overflowTime = std::max<uint64_t>(platform::TickCount64(), 1); // 0 means none
                }
                fits = false;
                break;
            }
        }
    }
    // After more than 1000 ticks the mark is dropped, so an overflow that lasts is reported again,
    // but not for each refused run.
    if (b->overflowTime && int64_t(platform::TickCount64() - b->overflowTime) > 1000)
        b->overflowTime = 0;
    return fits;
}

// Calls the handler with the frames available. With a threshold of 100 and a handler that takes
// 100 frames per call, 250 frames give calls with 250 and 150, and 50 remain. `final` lifts the
// threshold, so those 50 are offered too.
void ThresholdPass(DacqBlock* b, bool final)
{
    const CBlockThresholdHandler handler = b->threshold;
    if (!handler)
        return;
    // Calls go on while a block is over its threshold and the consumer takes frames.
    for (;;) {
        bool progressed = false;
        // A common threshold other than 0 replaces the per-slot ones: the handler gets handle -1
        // and the minimum over all used slots.
        if (b->commonThreshold) {
            uint32_t a = 0x7FFFFFFF;
            bool any = false;
            for (const Slot& s : b->slots)
                if (s.used && !s.queues.empty()) {
                    a = std::min(a, AvailFrames(s));
                    any = true;
                }
            if (any && a > 0 && (a >= b->commonThreshold || final)) {
                handler(b->user, -1, a, b->commonThreshold);
                uint32_t after = 0x7FFFFFFF;
                for (const Slot& s : b->slots)
                    if (s.used && !s.queues.empty())
                        after = std::min(after, AvailFrames(s));
                progressed = after < a;
            }
        } else {
            for (size_t h = 0; h < b->slots.size(); ++h) {
                const Slot& s = b->slots[h];
                if (!s.used || s.queues.empty())
                    continue;
                const uint32_t a = AvailFrames(s);
                if (a > 0 && (a >= s.threshold || final)) {
                    handler(b->user, int(h), a, s.threshold);
                    progressed = progressed || AvailFrames(b->slots[h]) < a;
                }
            }
        }
        // A handler that takes nothing ends the pass here; otherwise the loop would call it
        // forever.
        if (!progressed)
            return;
    }
}

// ---- handlers given to the read loop -----------------------------------------------

void OnData(void* user, uint8_t* data, uint32_t length)
{
    auto* b = static_cast<DacqBlock*>(user);
    if (length == 0)
        return;
    if (CBlockDataHandler handler = b->data)
        handler(b->user, data, length);
    if (b->file && !b->fileFailed && std::fwrite(data, 1, length, b->file) != length) {
        // The recording is incomplete from here on: say so once.
        b->fileFailed = true;
        Post(b, 512, "WriteFile: %s (%s)", std::strerror(errno), b->fileName.c_str());
    }
}

// Returns 1 if the queues lack room, and then none of the data has been used.
uint32_t OnChannel(void* user, uint8_t* data, uint16_t length)
{
    auto* b = static_cast<DacqBlock*>(user);
    if (!Fits(b, length))
        return 1;
    Feed(b, data, length);
    return 0;
}

void OnMessage(void* user, const char* text, int code)
{
    auto* b = static_cast<DacqBlock*>(user);
    if (CBlockMessageHandler handler = b->message)
        handler(b->user, text, code);
}

void OnBuffer(void* user, int final)
{
    ThresholdPass(static_cast<DacqBlock*>(user), final != 0);
}

void DeleteBlock(DacqBlock* b)
{
    FreeSlots(b);
    if (b->file)
        std::fclose(b->file);
    delete b;
}

// Called by the read loop when it is done with the block, possibly after DacqStopLoop or
// DacqDestroy has returned.
void OnLoopGone(void* user)
{
    auto* b = static_cast<DacqBlock*>(user);
    bool destroy;
    FILE* orphan = nullptr;
    {
        std::lock_guard<std::mutex> g(b->lifeLock);
        destroy = --b->liveLoops == 0 && b->destroyPending;
        // b->loop is null here once the stop has given the loop up, or if the start failed. The
        // file is taken out of the block under the lock, so only one side closes it.
        if (b->liveLoops == 0 && !b->loop && b->file) {
            orphan = b->file;
            b->file = nullptr;
        }
    }
    if (orphan)
        std::fclose(orphan);
    // The lock must be released first, because deleting the block destroys the mutex.
    if (destroy)
        DeleteBlock(b);
}

} // namespace

// ---- exports ------------------------------------------------------------------

void* DacqCreate()
{
    auto* b = new (std::nothrow) DacqBlock;
    if (!b)
        return nullptr;
    std::lock_guard<std::mutex> g(g_blocksLock);
    g_blocks.insert(b);
    return b;
}

uint32_t DacqDestroy(void* block)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    {
        std::lock_guard<std::mutex> g(g_blocksLock);
        // Taken out of the registry first, so later calls with this pointer are refused even if
        // the block itself has to live on for a while.
        g_blocks.erase(b);
    }
    {
        std::lock_guard<std::mutex> g(b->lifeLock);
        if (b->liveLoops > 0) {
            // A loop thread still uses the block; the last one to leave frees it.
            // The caller's handlers and their data may go now: they are not called again.
            b->threshold = nullptr;
            b->data = nullptr;
            b->message = nullptr;
            b->destroyPending = true;
            return 0;
        }
    }
    DeleteBlock(b);
    return 0;
}

uint32_t DacqInit(void* block, void* user, CBlockThresholdHandler threshold, CBlockDataHandler data,
                  CBlockMessageHandler message)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    // `user` is stored before the handlers, so a thread that picks up a new handler also passes it
    // the new user value.
    b->user = user;
    b->threshold = threshold;
    b->data = data;
    b->message = message;
    return 0;
}

uint32_t DacqSetFilename(void* block, const char* path)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    // Takes effect at the next DacqStartLoop, which overwrites an existing file. A null or empty
    // path means no recording; longer paths are cut to 259 characters.
    b->fileName = path ? std::string(path).substr(0, 259) : std::string();
    return 0;
}

// Puts the stream back at a frame boundary with empty queues. It must run after a change of frame
// size or check mode, because markerPos and the carry size are worked out here. It must not run
// while data is being fed.
uint32_t DacqClearBuffers(void* block)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    uint32_t status = 0;
    for (Slot& s : b->slots) {
        if (!s.used)
            continue;
        bool missing = false;
        for (Queue& q : s.queues) {
            for (Range& r : q.ranges)
                std::fill(r.counters.begin(), r.counters.end(), 0u);
            missing = missing || (!q.ring && q.channels);
        }
        // Makes rings that are still missing, as after CBlock_AddQueue and CBlock_AddChannel. If
        // that fails, the other slots are still cleared and the error is returned at the end.
        if (missing && Rebuild(s) != 0)
            status = usbstatus::kOutOfMemory;
        for (Queue& q : s.queues)
            if (q.ring)
                RingQueue_Reset(q.ring);
    }
    b->overflowTime = 0;
    b->framePos = 0;
    b->markerPos = int32_t(b->frameBytes / 2) - int32_t(b->trailing) - int32_t(b->checkMode);
    b->expected = -1;
    b->carry.assign(b->frameBytes, 0);
    b->carryLen = 0;
    b->removed = 0;
    return status;
}

uint32_t DacqStartLoop(void* block, void* device, int timeoutMs, int outstandingReads, int bufferCount,
                       int packetsPerRead, int stream)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    HalHandle* dev = static_cast<HalHandle*>(device);
    if (!hal_IsObject(dev, kHalDevice))
        return usbstatus::kInvalidParameter;
    {
        std::lock_guard<std::mutex> g(b->lifeLock);
        if (b->loop || b->liveLoops > 0)
            return usbstatus::kInvalidParameter; // one stream per block at a time
    }
    const uint8_t speed = hal_GetDeviceSpeed(dev);
    if (speed == 0xFF)
        return 0xA010000C;
    // -1 selects a default: 150 for the timeout, 30 reads, twice as many buffers as reads, and 128
    // packets.
    const int timeout = timeoutMs == -1 ? 150 : timeoutMs;
    const int f = outstandingReads == -1 ? 30 : outstandingReads;
    const int c = bufferCount == -1 ? 2 * f : bufferCount;
    int g = packetsPerRead == -1 ? 128 : packetsPerRead;
    // The default of 128 becomes 16 at this speed. A request below 8 becomes 0 and is refused by
    // the next test.
    if (speed == 1)
        g /= 8;
    // There must be at least three more buffers than reads: 30 reads need 33 or more.
    if (!(0 < f && f < c - 2 && c > 0 && g > 0 && timeout > 0) || stream < 0)
        return usbstatus::kInvalidParameter;
    if (!b->fileName.empty()) {
        b->file = std::fopen(b->fileName.c_str(), "wb");
        if (!b->file)
            return static_cast<uint32_t>(errno);
        b->fileFailed = false;
    }
    // Common exit for failures after the file is opened. If OnLoopGone has already taken the file,
    // the pointer is null and it is not closed twice.
    auto fail = [&](uint32_t st) {
        if (b->file) {
            std::fclose(b->file);
            b->file = nullptr;
        }
        b->endpoint = 0;
        return st;
    };
    uint32_t st = DacqClearBuffers(b);
    if (st != 0)
        return fail(st);
    uint8_t endpoints[10] = {};
    uint32_t count = 0;
    st = hal_ListEndpoints(dev, 1, 0x80, &count, endpoints, 10);
    if (st != 0)
        return fail(st);
    // Streams 0, 1, 2 and 3 prefer endpoints 0x82, 0x86, 0x84 and 0x88. If the device does not
    // list that one, the stream number is used as an index into its list.
    const uint8_t preferred = static_cast<uint8_t>(0x82 + (stream & 1) * 4 + (stream & 2));
    uint8_t address = 0;
    if (std::find(endpoints, endpoints + count, preferred) != endpoints + count)
        address = preferred;
    else if (uint32_t(stream) < count)
        address = endpoints[stream];
    else
        return fail(0xE01F0005);
    b->endpoint = address;
    uint8_t intf = 0;
    st = hal_FindInterfaceOfEndpoint(dev, address, &intf);
    if (st != 0)
        return fail(st);
    uint32_t alt = 0;
    // A required setting from 1 to 19 must be accepted by the device. In any other case setting 0
    // is requested and its result is ignored.
    if (OvikUsb_GetRequiredAlternateSettings(dev, &alt, stream) == 0 && alt >= 1 && alt <= 19) {
        st = hal_SetAlternateSetting(dev, intf, static_cast<uint8_t>(alt), 0);
        if (st != 0)
            return fail(st);
    } else {
        hal_SetAlternateSetting(dev, intf, 0, 1);
    }
    Cypress_Fiforeset(dev, address & 0x7F);
    HalReadLoopSettings s;
    s.outstanding = uint32_t(f);
    s.buffers = uint32_t(c);
    s.packetsPerBuffer = uint32_t(g);
    s.timeoutMs = uint32_t(timeout);
    // Channel mode is decided once, here, so queues have to be added before the start.
    s.channelMode = std::any_of(b->slots.begin(), b->slots.end(), [](const Slot& x) { return x.used; });
    s.data = OnData;
    s.channel = OnChannel;
    s.message = OnMessage;
    s.buffer = OnBuffer;
    s.gone = OnLoopGone;
    s.user = b;
    {
        std::lock_guard<std::mutex> lg(b->lifeLock);
        // Counted before the start, because OnLoopGone can run before hal_StartReadLoop returns.
        ++b->liveLoops;
    }
    st = hal_StartReadLoop(dev, address, &b->loop, s);
    if (st != 0) {
        // OnLoopGone has already taken the count back.
        uint8_t active = 0;
        if (hal_GetAlternateSetting(dev, intf, &active) == 0 && active != 0)
            hal_SetAlternateSetting(dev, intf, 0, 0);
        return fail(st);
    }
    return 0;
}

// Stops the loop, puts the interface back to setting 0 and closes the recording. The later steps
// run even if the stop reports an error, which is then returned.
uint32_t DacqStopLoop(void* block, void* device)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    const uint32_t st = hal_StopReadLoop(&b->loop);
    HalHandle* dev = static_cast<HalHandle*>(device);
    if (b->endpoint && hal_IsObject(dev, kHalDevice)) {
        uint8_t intf = 0, active = 0;
        if (hal_FindInterfaceOfEndpoint(dev, b->endpoint, &intf) == 0 &&
            hal_GetAlternateSetting(dev, intf, &active) == 0 && active != 0)
            hal_SetAlternateSetting(dev, intf, 0, 0);
    }
    b->endpoint = 0;
    FILE* f = nullptr;
    {
        std::lock_guard<std::mutex> g(b->lifeLock);
        if (b->liveLoops == 0) { // else the loop's last thread closes it
            f = b->file;
            b->file = nullptr;
        }
    }
    if (f)
        std::fclose(f);
    return st;
}

// Sets the frame size and drops all queues, so earlier handles become invalid, even if the new
// size is refused. It has to come before CBlock_AddChannel, which checks channels against the
// frame size.
uint32_t CBlock_Init(void* block, int wordsPerFrame)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    FreeSlots(b);
    if (wordsPerFrame <= 0 || wordsPerFrame > 0x10000)
        return usbstatus::kOutOfRange;
    b->frameBytes = 2 * uint32_t(wordsPerFrame);
    b->framePos = 0;
    return 0;
}

uint32_t CBlock_AddQueue(void* block, int* handle, int queues, int queueSize, int threshold, int sampleType,
                         int destinationSize)
{
    DacqBlock* b = B(block);
    // The low byte is the sample size in bytes and bit 0x100 marks signed samples; other bits are
    // refused. 0x103 means signed 3-byte samples, which need a 4-byte destination.
    const int source = sampleType & 0xFF;
    const bool pairOk = (source == 2 && (destinationSize == 2 || destinationSize == 4)) ||
                        ((source == 3 || source == 4) && destinationSize == 4);
    if (!b || !handle || !pairOk || queues <= 0 || queues > 0x10000 || queueSize <= 0 || threshold < 0 ||
        (sampleType & ~0x1FF) != 0)
        return usbstatus::kBadArgument;
    size_t h = 0;
    while (h < b->slots.size() && b->slots[h].used)
        ++h;
    try {
        if (h == b->slots.size())
            b->slots.resize(b->slots.size() + 2);
        Slot& s = b->slots[h];
        s.queues.assign(size_t(queues), Queue{});
        for (Queue& q : s.queues) {
            q.sizeFrames = uint32_t(queueSize);
            q.source = uint32_t(source);
            q.destination = uint32_t(destinationSize);
            q.sign = (sampleType & 0x100) != 0;
        }
        s.threshold = uint32_t(threshold);
        // Set last, so a slot whose queues could not be allocated stays unused.
        s.used = true;
    } catch (const std::bad_alloc&) {
        *handle = h < b->slots.size() ? int(h) : -1;
        return usbstatus::kOutOfMemory;
    }
    *handle = int(h);
    return 0;
}

// Adds channels behind those already in the queue; this order is the sample order in each frame
// read. If the queue already has a ring, it must be rebuilt afterwards with CBlock_UpdateQueueSize
// or CBlock_SetQueueSize, since its size was worked out for fewer channels.
uint32_t CBlock_AddChannel(void* block, int handle, int queue, int byteOffset, int channel, int count)
{
    DacqBlock* b = B(block);
    Queue* q = QueueOf(b, handle, queue);
    if (!q || byteOffset < 0 || channel < 0 || count <= 0)
        return usbstatus::kBadArgument;
    // Every channel must lie inside the frame.
    if (int64_t(byteOffset) + (int64_t(channel) + count) * q->source > int64_t(b->frameBytes))
        return usbstatus::kBadArgument;
    try {
        Range r;
        r.offset = byteOffset;
        r.first = channel;
        r.count = count;
        r.counters.assign(size_t(count), 0);
        // Whatever can throw comes before the queue's contents change, so a failed call leaves
        // ranges, lanes and the channel count as they were.
        q->lanes.reserve(q->lanes.size() + size_t(count));
        q->ranges.push_back(std::move(r));
        for (int j = 0; j < count; ++j) // cannot throw: reserved above
            q->lanes.push_back(uint32_t(byteOffset) + uint32_t(channel + j) * q->source);
    } catch (const std::bad_alloc&) {
        return usbstatus::kOutOfMemory;
    }
    q->channels += uint32_t(count);
    return 0;
}

uint32_t CBlock_GetChannel(void* block, int handle, int queue, int range, int* channelsInQueue, int* byteOffset,
                           int* channel, int* count)
{
    Queue* q = QueueOf(B(block), handle, queue);
    if (!q || range < 0 || size_t(range) >= q->ranges.size())
        return usbstatus::kBadArgument;
    const Range& r = q->ranges[size_t(range)];
    if (channelsInQueue)
        *channelsInQueue = int(q->channels);
    if (byteOffset)
        *byteOffset = r.offset;
    if (channel)
        *channel = r.first;
    if (count)
        *count = r.count;
    return 0;
}

int CBlock_GetNumberOfQueues(void* block, int handle)
{
    Slot* s = SlotOf(B(block), handle);
    return s ? int(s->queues.size()) : 0;
}

uint32_t CBlock_GetNumberOfAvailFrames(void* block, int handle)
{
    Slot* s = SlotOf(B(block), handle);
    return s ? AvailFrames(*s) : 0;
}

uint32_t CBlock_GetNumberOfAvailFramesQueue(void* block, int handle, int queue)
{
    Queue* q = QueueOf(B(block), handle, queue);
    return q ? AvailFrames(*q) : 0;
}

uint32_t CBlock_ReadFrames(void* block, int handle, int queue, void* destination, uint32_t maximum,
                           uint32_t* framesRead)
{
    Queue* q = QueueOf(B(block), handle, queue);
    if (!q || !framesRead)
        return usbstatus::kBadArgument;
    // Fewer frames than asked for, even 0, is not an error. `destination` needs room for `maximum`
    // frames of channels * destination bytes each.
    const uint32_t n = std::min(AvailFrames(*q), maximum);
    if (n)
        RingQueue_Read(q->ring, destination, n * FrameBytesOf(*q));
    *framesRead = n;
    return 0;
}

uint32_t CBlock_SetQueueSize(void* block, int handle, int queueSize, int threshold)
{
    Slot* s = SlotOf(B(block), handle);
    if (!s || queueSize <= 0 || threshold < 0)
        return usbstatus::kBadArgument;
    s->threshold = uint32_t(threshold);
    for (Queue& q : s->queues)
        q.sizeFrames = uint32_t(queueSize);
    return Rebuild(*s);
}

// Goes on after a failure so that the other slots still get their size, and returns the first
// error.
uint32_t CBlock_SetQueueSizeAll(void* block, int queueSize, int threshold)
{
    DacqBlock* b = B(block);
    if (!b || queueSize <= 0 || threshold < 0)
        return usbstatus::kBadArgument;
    uint32_t status = 0;
    for (size_t h = 0; h < b->slots.size(); ++h)
        if (b->slots[h].used) {
            const uint32_t st = CBlock_SetQueueSize(b, int(h), queueSize, threshold);
            status = status ? status : st;
        }
    return status;
}

uint32_t CBlock_UpdateQueueSize(void* block, int handle)
{
    Slot* s = SlotOf(B(block), handle);
    return s ? Rebuild(*s) : usbstatus::kBadArgument;
}

// Only stores the values. DacqClearBuffers must follow before data is fed, since it works out
// markerPos from them.
uint32_t CBlock_SetCheckChecksum(void* block, uint32_t checkMode, uint32_t trailingWords)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    b->checkMode = checkMode;
    b->trailing = trailingWords;
    return 0;
}

uint32_t CBlock_GetCheckChecksum(void* block)
{
    DacqBlock* b = B(block);
    return b ? b->checkMode : 0;
}

uint32_t CBlock_SetCommonThreshold(void* block, uint32_t frames)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    b->commonThreshold = frames;
    return 0;
}

int dev_DacqGetFillLevel(void* block)
{
    DacqBlock* b = B(block);
    return b ? hal_GetLoopFillLevel(b->loop) : -1;
}

// This function, dev_DacqFeedPacket and dev_DacqThresholdPass skip the registry lookup, so the
// caller must pass a live block.
bool dev_DacqPacketFits(void* block, uint32_t length) { return Fits(static_cast<DacqBlock*>(block), length); }
void dev_DacqFeedPacket(void* block, uint8_t* data, uint32_t length)
{
    Feed(static_cast<DacqBlock*>(block), data, length);
}
void dev_DacqThresholdPass(void* block, bool final) { ThresholdPass(static_cast<DacqBlock*>(block), final); }

// `length` counts bytes although the data comes as words: 100 words are passed as 200. With the
// frame check on, the caller's words may be changed. If there is no room, nothing is taken and the
// caller may try again after frames have been read.
uint32_t DacqPushRawBlock(void* block, uint16_t* words, uint32_t length)
{
    DacqBlock* b = B(block);
    if (!b || (!words && length))
        return usbstatus::kBadArgument;
    if (length == 0 || !dev_DacqHasChannelBlocks(b))
        return 0;
    auto* bytes = reinterpret_cast<uint8_t*>(words);
    if (!Fits(b, length))
        return usbstatus::kOutOfMemory;
    Feed(b, bytes, length);
    return 0;
}

uint32_t DacqNotifyChannelBlocks(void* block, int flag)
{
    DacqBlock* b = B(block);
    if (!b)
        return usbstatus::kBadArgument;
    ThresholdPass(b, flag != 0);
    return 0;
}

// Calls the handler directly, even while a loop exists, unlike Post.
void dev_DacqPostMessage(void* block, const char* text, int code)
{
    if (DacqBlock* b = B(block))
        if (CBlockMessageHandler handler = b->message)
            handler(b->user, text, code);
}

// Reaches the data handler only; unlike OnData it writes nothing to the recording.
void dev_DacqPassData(void* block, uint8_t* data, uint32_t length)
{
    if (DacqBlock* b = B(block))
        if (CBlockDataHandler handler = b->data)
            handler(b->user, data, length);
}

bool dev_DacqHasChannelBlocks(void* block)
{
    DacqBlock* b = B(block);
    return b && std::any_of(b->slots.begin(), b->slots.end(), [](const Slot& s) { return s.used; });
}
