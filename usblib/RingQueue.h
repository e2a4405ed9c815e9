#pragma once
// Byte ring between one producer thread and one consumer thread, without a
// lock: the producer only moves the write position, the consumer only the
// read position. One byte always stays unused, so write == read means empty.

#include <atomic>
#include <cstdint>

// A sample of a channel that a packet boundary cut: the bytes that arrived so far.
struct RingQueueSplit {
    uint8_t bytes[4] = {};
    uint32_t count = 0;   // 0 = none pending
    uint32_t channel = 0; // position of the channel in the queue's frame
};

struct RingQueue {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    uint32_t size = 0;
    std::atomic<uint32_t> write{0};
    std::atomic<uint32_t> read{0};
    RingQueueSplit pending;   // current split sample (channel blocks)
    RingQueueSplit passStart; // copy taken at the start of each distribution pass
};

RingQueue* RingQueue_Create(uint32_t size); // null for size 0 or when out of memory
void RingQueue_Destroy(RingQueue* q);
void RingQueue_Reset(RingQueue* q);
uint32_t RingQueue_Used(const RingQueue* q);
uint32_t RingQueue_Free(const RingQueue* q);
uint32_t RingQueue_FillPercent(const RingQueue* q);
uint32_t RingQueue_Write(RingQueue* q, const void* src, uint32_t length);
uint32_t RingQueue_Read(RingQueue* q, void* dst, uint32_t length); // null dst skips
void RingQueue_CommitWrite(RingQueue* q, uint32_t bytes);
