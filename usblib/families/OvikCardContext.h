#pragma once
// The card context, shared by the card's driver interface (OvikCard.cpp) and
// its data path (OvikCardDataPath.cpp). The worker threads read the stop flag,
// the parameter block, the trigger fields and the segment index without a
// lock, so these are atomics; they read nothing else of the context but the
// acquisition record and the driver handle, both fixed while they run.

#include "usblib/families/OvikCard.h"

#include "platform/CardDriver.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ovikcard {

// One worker thread. `done` is set by the thread itself as its last act on
// the context, so that a closer can wait for it with a time limit.
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    bool Started() const { return thread.joinable(); }
};

platform::CardDriver& Driver();
void Report(OvikCardContext* card, const char* text, int level);
bool Io(OvikCardContext* card, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen);
// Writes the parameter block; true when the driver took it.
bool WriteParameters(OvikCardContext* card);

// Data path (OvikCardDataPath.cpp)
void StartWorkers(OvikCardContext* card);   // data-available and buffer threads
void StartErrorWorker(OvikCardContext* card);
// Ends the threads (skipping the calling one), closes the events.
void StopWorkers(OvikCardContext* card);
// Frees the context once no worker thread uses it any more.
void Release(OvikCardContext* card);

} // namespace ovikcard

struct OvikCardContext {
    std::atomic<void*> record{nullptr};
    bool ownsRecord = false;
    std::atomic<platform::CardDriver::File> driver{platform::CardDriver::kInvalidFile};
    ovikcard::Worker dataWorker, errorWorker, bufferWorker;
    std::atomic<platform::EventHandle> dataEvent{0}, errorEvent{0}, bufferEvent{0};
    std::atomic<uint32_t> stop{0};
    // The buffer thread stops only after the data-available thread has ended,
    // so that its last pass comes after the last push.
    std::atomic<uint32_t> bufferStop{0};
    // parameter block
    std::atomic<uint32_t> rate{50000}, channelCode{6}, rangeIndex{0}, digitalIn{0}, fifth{1};
    std::unique_ptr<tag_MemInit> layout;
    std::atomic<uint32_t> segmentIndex{0};
    std::atomic<uint32_t> channelCount{0};
    uint32_t major = 0, minor = 0;
    uint16_t resolution = 0;
    char deviceName[ovikcard::kDeviceNameSize] = "\\\\.\\Ovik_CardDevice0";
    std::atomic<uint32_t> triggerPeriod{0}, triggerMask{0}, triggerValue{0};
    // Frames of the current trigger sweep still to deliver; wider than the
    // period so that a period above 2^31 cannot turn it negative.
    std::atomic<int64_t> framesDue{0};

    // Worker threads alive (also those left to end on their own) and closes
    // under way; the last of them to leave frees a context destroyed meanwhile.
    std::mutex lifeLock;
    std::condition_variable workerLeft;
    int liveWorkers = 0;
    bool destroyPending = false;
    // One close at a time; a worker thread that finds another close under way leaves it to that one.
    std::mutex closeLock;
};
