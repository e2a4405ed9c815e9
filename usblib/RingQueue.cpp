#include "usblib/RingQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Items of 1, 2 and 4 bytes go in one access each.
void Copy(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    switch (n) {
    case 1: *dst = *src; break;
    case 2: std::memcpy(dst, src, 2); break;
    case 4: std::memcpy(dst, src, 4); break;
    default: std::memcpy(dst, src, n); break;
    }
}

} // namespace

RingQueue* RingQueue_Create(uint32_t size)
{
    if (size == 0)
        return nullptr;
    auto* q = new (std::nothrow) RingQueue;
    if (!q)
        return nullptr;
    q->start = new (std::nothrow) uint8_t[size];
    if (!q->start) {
        delete q;
        return nullptr;
    }
    q->size = size;
    q->end = q->start + size;
    return q;
}

void RingQueue_Destroy(RingQueue* q)
{
    if (!q)
        return;
    delete[] q->start;
    delete q;
}

void RingQueue_Reset(RingQueue* q)
{
    q->write.store(0, std::memory_order_relaxed);
    q->read.store(0, std::memory_order_relaxed);
    q->pending = RingQueueSplit{};
    q->passStart = RingQueueSplit{};
}

uint32_t RingQueue_Used(const RingQueue* q)
{
    const uint32_t w = q->write.load(std::memory_order_acquire);
    const uint32_t r = q->read.load(std::memory_order_acquire);
    return w >= r ? w - r : q->size - r + w;
}

uint32_t RingQueue_Free(const RingQueue* q) { return q->size - RingQueue_Used(q) - 1; }

uint32_t RingQueue_FillPercent(const RingQueue* q)
{
    return static_cast<uint32_t>(uint64_t(RingQueue_Used(q)) * 100 / q->size);
}

uint32_t RingQueue_Write(RingQueue* q, const void* src, uint32_t length)
{
    const uint8_t* s = static_cast<const uint8_t*>(src);
    const uint32_t r = q->read.load(std::memory_order_acquire);
    uint32_t w = q->write.load(std::memory_order_relaxed);
    uint32_t done = 0;
    while (done < length) {
        if (w == q->size)
            w = 0;
        const uint32_t run = w < r ? r - w - 1 : q->size - w - (r == 0 ? 1 : 0);
        if (run == 0)
            break;
        const uint32_t n = std::min(run, length - done);
        Copy(q->start + w, s + done, n);
        w += n;
        done += n;
    }
    if (w == q->size)
        w = 0;
    q->write.store(w, std::memory_order_release);
    return done;
}

uint32_t RingQueue_Read(RingQueue* q, void* dst, uint32_t length)
{
    uint8_t* d = static_cast<uint8_t*>(dst);
    uint32_t r = q->read.load(std::memory_order_relaxed);
    uint32_t done = 0;
    while (done < length) {
        if (r == q->size)
            r = 0;
        const uint32_t n = std::min(q->size - r, length - done);
        if (d)
            Copy(d + done, q->start + r, n);
        r += n;
        done += n;
    }
    if (r == q->size)
        r = 0;
    q->read.store(r, std::memory_order_release);
    return done;
}

void RingQueue_CommitWrite(RingQueue* q, uint32_t bytes)
{
    uint32_t w = q->write.load(std::memory_order_relaxed) + bytes;
    if (w >= q->size)
        w -= q->size;
    q->write.store(w, std::memory_order_release);
}
