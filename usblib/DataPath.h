#pragma once
// Host side of an isochronous acquisition stream: a ring of isochronous reads
// kept outstanding on the endpoint's pipe by a time-critical read thread, a
// channel thread that feeds completed packets to the consumer's converter, a
// buffer thread that wakes the consumer, and a message thread that delivers
// the loop's problems. Stopping is cooperative: the loop's threads are never
// killed, and the record lives until the last of them has left it.

#include "usblib/UsbTransport.h"

#include <cstdint>

struct HalReadLoop;

using HalDataHandler = void (*)(void* user, uint8_t* data, uint32_t length);
using HalChannelHandler = uint32_t (*)(void* user, uint8_t* data, uint16_t length); // non-zero: offer again
using HalMessageHandler = void (*)(void* user, const char* text, int code);
using HalBufferHandler = void (*)(void* user, int final);
// Called once per start, when nothing of the loop uses the handlers' user data
// any more (also when the start failed); on the thread that let go last.
using HalLoopGoneHandler = void (*)(void* user);

struct HalReadLoopSettings {
    uint32_t outstanding = 30;     // f
    uint32_t buffers = 60;         // c
    uint32_t packetsPerBuffer = 128; // n
    uint32_t timeoutMs = 150;
    bool channelMode = false;
    HalDataHandler data = nullptr;
    HalChannelHandler channel = nullptr;
    HalMessageHandler message = nullptr;
    HalBufferHandler buffer = nullptr;
    HalLoopGoneHandler gone = nullptr;
    void* user = nullptr;
};

enum : uint32_t {
    kIsoPacketRecordSize = 12,
    kIsoHeaderSize = 14,
    kLoopMessageEntries = 20,
    kLoopMessageText = 256,
    // Driver versions below 3.18 cannot stream.
    kMinStreamingDriverVersion = 0x0312,
};

// Packet statuses of the system's USB stack that still carry usable data.
bool hal_IsAcceptedPacketStatus(uint32_t status);

// Builds the driver's isochronous transfer record for n packets of the pipe's
// packet size: {u16 word0, u32 word2, u32 error count, u32 n, n x {u32 offset,
// u32 length, u32 status}, data}. 0xE0100300 when `pipe` is not a pipe.
uint32_t hal_BuildIsoBuffer(HalHandle* pipe, uint32_t n, uint16_t word0, uint32_t word2, uint8_t** buffer,
                            uint32_t* size, uint32_t* packetSize);
uint32_t hal_FreeIsoBuffer(uint8_t** buffer);

// Starts a loop on `endpoint`; returns when its reads are outstanding (or the
// read thread ended at once: then the status of the failed submission).
uint32_t hal_StartReadLoop(HalHandle* device, uint8_t endpoint, HalReadLoop** slot, const HalReadLoopSettings& s);
// Stops the loop in the slot and nulls the slot; callable from any thread,
// handlers included. 0, or 0xE01F0007 when a thread did not end within the
// bounded wait: the record is then left to that thread, which frees it.
uint32_t hal_StopReadLoop(HalReadLoop** slot);
void hal_PostLoopMessage(HalReadLoop* loop, const char* text, int code);
int hal_GetLoopFillLevel(const HalReadLoop* loop); // -1 for no loop
// How long a stop waits for a thread of the loop, in 10 ms checks (650 unless
// changed; tests shorten it); returns the previous value.
int hal_SetLoopStopWait(int checks);
// Status the read thread ended with, or 0xE01F0006 while it runs (tests, diagnostics).
uint32_t hal_GetLoopReadStatus(const HalReadLoop* loop);
