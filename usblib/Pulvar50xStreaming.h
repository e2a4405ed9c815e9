#pragma once
// Streaming mode of the Pulvar50x stimulus generators: the host sends output
// samples continuously over an isochronous OUT pipe at the rate the device asks
// for in its rate reports (isochronous IN). Samples wait in one queue per
// analog channel and per sync output; up to 8 triggers each drive a set of
// channels and sync outputs at their own rate. A time-critical loopback thread
// builds and submits the packets, keeping ten of twenty buffer pairs in flight;
// an optional callback thread tells the application when a queue runs low.

#include "usblib/OvikUsbExport.h"
#include "usblib/Pulvar50x.h"

#include <cstdint>

struct Pulvar50xStreamingLoop;

using PulvarStreamingRefillCallback = void (*)(void* context, unsigned int channel);
using PulvarStreamingStoppedCallback = void (*)(void* context);

extern "C" {
OVIKUSB_API void* Pulvar50xStreaming_CreateStreamingLoop(unsigned int queueSize, unsigned int displayLength,
                                                         PulvarStreamingRefillCallback refill,
                                                         PulvarStreamingStoppedCallback stopped, void* context);
OVIKUSB_API void Pulvar50xStreaming_DestroyStreamingLoop(void* loop);
OVIKUSB_API void Pulvar50xStreaming_Init(void* loop, PulvarStreamingRefillCallback refill,
                                         PulvarStreamingStoppedCallback stopped, void* context);
// Maps naming one channel or sync output in two triggers are refused (22) unsent.
OVIKUSB_API uint32_t Pulvar50xStreaming_SetupTrigger(void* h, void* loop, unsigned int count,
                                                     const unsigned int* channelMap, const unsigned int* syncoutMap,
                                                     const unsigned int* word3, const unsigned int* word4,
                                                     const unsigned int* threshold);
OVIKUSB_API unsigned int Pulvar50xStreaming_StartLoop(void* h, void* loop);
// 1 when a running loop was stopped and released; 0 for a loop not running and
// when called from the loop's own callbacks (which run on its threads).
OVIKUSB_API unsigned int Pulvar50xStreaming_StopLoop(void* h, void* loop);
OVIKUSB_API uint32_t Pulvar50xStreaming_ProcessBuffers(void* loop);
OVIKUSB_API unsigned int Pulvar50xStreaming_EnqueueData(void* loop, unsigned int channel, const short* samples,
                                                        unsigned int count);
OVIKUSB_API unsigned int Pulvar50xStreaming_EnqueueSyncout(void* loop, unsigned int output,
                                                           const unsigned short* samples, unsigned int count);
OVIKUSB_API unsigned int Pulvar50xStreaming_GetDataQueueSpace(void* loop, unsigned int channel);
OVIKUSB_API unsigned int Pulvar50xStreaming_GetSyncoutQueueSpace(void* loop, unsigned int output);
OVIKUSB_API unsigned int Pulvar50xStreaming_GetCurrentRate(void* loop, unsigned int trigger);
OVIKUSB_API unsigned int Pulvar50xStreaming_GetFramesBuffered(void* loop, unsigned int trigger);
OVIKUSB_API unsigned int Pulvar50xStreaming_GetFramesDone(void* loop);
OVIKUSB_API short* Pulvar50xStreaming_GetDisplayBuffer(void* loop, unsigned int channel);
OVIKUSB_API void* Pulvar50xStreaming_GetUserData(void* loop);
OVIKUSB_API void Pulvar50xStreaming_SetUserData(void* loop, void* data);
}

// Inner steps of the loopback thread, reachable for tests of the wire format.
// Rates back to the nominal rate of the speed, accumulators cleared.
void PulvarStreamResetRates(Pulvar50xStreamingLoop* loop, bool highSpeed);
// Applies one IN packet as a rate report of an endpoint with the given packet size.
void PulvarStreamDecodeReport(Pulvar50xStreamingLoop* loop, const uint8_t* data, uint32_t length,
                              uint32_t packetSize);
// Advances the triggers' rate accumulators by one packet and builds the packet
// into `payload` (room for packetSize bytes); returns its length.
uint32_t PulvarStreamFillPacket(Pulvar50xStreamingLoop* loop, uint8_t* payload, uint32_t packetSize);
// True (and cleared) when the refill event was set since the last call.
bool PulvarStreamTakeRefillEvent(Pulvar50xStreamingLoop* loop);

class OVIKUSB_API CPulvar50xStreaming : public CPulvar50xBasic {
public:
    CPulvar50xStreaming(unsigned int queueSize, unsigned int displayLength, PulvarStreamingRefillCallback refill,
                        PulvarStreamingStoppedCallback stopped, void* context);
    // Copies would share one loop and destroy it twice: they are refused.
    CPulvar50xStreaming(const CPulvar50xStreaming&) = delete;
    CPulvar50xStreaming& operator=(const CPulvar50xStreaming&) = delete;
    ~CPulvar50xStreaming() override;

    uint32_t ConnectAction() override;
    void DisconnectAction() override;
    void EnableContinousMode();
    void DisableContinousMode();
    void GetCapacity(unsigned int count, unsigned int* capacities);
    void SetCapacity(unsigned int count, unsigned int* capacities);
    void SetupTrigger(unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap, unsigned int* word3,
                      unsigned int* word4, unsigned int* threshold);
    void GetTrigger(unsigned int count, unsigned int* channelMap, unsigned int* syncoutMap, unsigned int* word3,
                    unsigned int* word4);
    void Init(PulvarStreamingRefillCallback refill, PulvarStreamingStoppedCallback stopped, void* context) const;
    unsigned int StartLoop() const;
    unsigned int StopLoop() const;
    unsigned int EnqueueData(unsigned int channel, short* samples, unsigned int count) const;
    unsigned int EnqueueSyncout(unsigned int output, unsigned short* samples, unsigned int count) const;
    unsigned int GetDataQueueSpace(unsigned int channel) const;
    unsigned int GetSyncoutQueueSpace(unsigned int output) const;
    unsigned int GetCurrentRate(unsigned int trigger) const;
    unsigned int GetFramesBuffered(unsigned int trigger) const;
    short* GetDisplayBuffer(unsigned int channel) const;
    unsigned int GetFramesDone() const;
    void* GetUserData() const;
    void SetUserData(void* data) const;

private:
    Pulvar50xStreamingLoop* Loop;
};
